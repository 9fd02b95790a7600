/*
 * Tests LoginDialogState against an in-process FakeBackend. The validation tests call its static
 * helpers directly: the email and password checks, the mapping of backend error texts to
 * translation keys, and the cutting of the terms text at its link placeholders. The fixture tests
 * drive each flow through submitTask or resetTask, await it to completion, then check the state's
 * fields, its signals and how many HTTP requests reached the backend. No translator is installed,
 * so each expected text is a translation key, with raw backend text joined below it by a newline.
 */
#include "login_dialog_state.h"

#include "app_setting.h"
#include "auth_error.h"
#include "auth_service.h"
#include "await_task.h"
#include "fake_backend.h"
#include "relay_identity.h"
#include "temp_home.h"

#include <QSignalSpy>

using Reply = FakeHttpServer::Reply;

// Each test gets a temporary home from TempHomeTest, a fixed device id, and a backend holding one
// confirmed and one unconfirmed account, both with password secret1.
class LoginDialogStateTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // Pins the device id for the test. TearDown clears it again with an empty function so it
        // cannot leak into later tests.
        RelayIdentity::setDeviceIdSource([] { return QStringLiteral("device-1"); });
        backend.addAccount("ada@example.org", "secret1");
        backend.addAccount("new@example.org", "secret1", /*confirmed=*/false);
        // The session store lives in memory, and initialize is awaited before open(), so the
        // dialog starts against a ready service.
        auth = std::make_unique<AuthService>(std::make_unique<MemorySessionStore>(),
                                             AuthConfig{backend.baseUrl(), FakeBackend::kAnonKey});
        awaitTask(auth->initialize());
        state.setAuthService(auth.get());
        state.open();
    }
    void TearDown() override {
        RelayIdentity::setDeviceIdSource({});
        TempHomeTest::TearDown();
    }
    // Counts every request the backend has recorded. Tests use it to show that a refused form sent
    // nothing.
    size_t sent() const { return backend.http.requests().size(); }

    FakeBackend backend;
    std::unique_ptr<AuthService> auth;
    LoginDialogState state;
};

TEST(LoginDialogValidation, FieldsAndEmailSyntax) {
    EXPECT_EQ(LoginDialogState::validateEmail(""), "auth.login.validation.email_required");
    EXPECT_EQ(LoginDialogState::validatePassword(""), "auth.login.validation.password_required");
    // "12345" (five characters) is refused and "123456" passes, so six is the minimum; an empty
    // result means valid.
    EXPECT_EQ(LoginDialogState::validatePassword("12345"), "auth.login.validation.password_length");
    EXPECT_EQ(LoginDialogState::validatePassword("123456"), "");
    for (const char *good : {"a@b.co", "first.last+tag@mail.example.org", "x_y@sub-domain.io"})
        EXPECT_TRUE(LoginDialogState::isValidEmail(good)) << good;
    // The bad addresses cover: no dot in the domain, a doubled @, inner and leading spaces, a
    // doubled dot, a leading dot, a domain starting with a hyphen, and a trailing dot.
    for (const char *bad : {"plain", "a@b", "a@@b.com", "a b@c.com", " a@b.com", "a@b..com",
                            ".a@b.com", "a@-b.com", "a@b.com."})
        EXPECT_EQ(LoginDialogState::validateEmail(bad), "auth.login.validation.email_invalid")
            << bad;
}

TEST(LoginDialogValidation, BackendMessagesMapInOrder) {
    // Without a translator installed, a translated text reads as its key.
    const struct {
        // Matching ignores case ("INVALID CREDENTIALS given"). When a message holds two known
        // phrases, the list order shows which one wins. Unmatched text shows under the summary,
        // and an empty message shows the summary alone.
        QString message, shown;
    } cases[] = {
        {"Email not confirmed", "auth.errors.email_not_confirmed"},
        // "invalid login credentials" does not contain "invalid credentials".
        {"Invalid login credentials", "auth.errors.signin_failed\nInvalid login credentials"},
        {"INVALID CREDENTIALS given", "auth.errors.invalid_credentials"},
        {"User not found", "auth.errors.user_not_found"},
        {"Weak password: too short", "auth.errors.weak_password"},
        {"Email already exists", "auth.errors.email_already_exists"},
        {"User is not active", "auth.errors.account_disabled"},
        {"Account disabled by admin", "auth.errors.account_disabled"},
        {"email not confirmed, user not found", "auth.errors.email_not_confirmed"},
        {"Something Else", "auth.errors.signin_failed\nSomething Else"},
        {"", "auth.errors.signin_failed"},
    };
    // The second argument is the summary used when no known phrase matches.
    for (const auto &c : cases)
        EXPECT_EQ(LoginDialogState::localizedErrorMessage(AuthError(c.message),
                                                          "auth.errors.signin_failed"),
                  c.shown)
            << c.message.toStdString();
    // Not an authentication error: the summary over its own text, whatever it says.
    EXPECT_EQ(LoginDialogState::localizedErrorMessage(AppError("Invalid credentials here"),
                                                      "auth.errors.reset_failed"),
              "auth.errors.reset_failed\nInvalid credentials here");
}

TEST(LoginDialogValidation, TermsTextIsCutAtItsLinks) {
    // Only the text before each {{...}} placeholder is kept, so the trailing " now" after the last
    // link is not among the pieces.
    EXPECT_EQ(LoginDialogState::termsPieces("I agree to the {{terms}} and the {{privacy}} now"),
              (QStringList{"I agree to the ", " and the "}));
}

// Both field errors come from a single submit, and the zero request count shows that validation
// stopped it before any network call.
TEST_F(LoginDialogStateTest, InvalidFieldsSendNothing) {
    state.setEmail("not-an-address");
    state.setPassword("12345");
    awaitTask(state.submitTask());
    EXPECT_EQ(state.emailError(), "auth.login.validation.email_invalid");
    EXPECT_EQ(state.passwordError(), "auth.login.validation.password_length");
    EXPECT_EQ(sent(), 0u);
}

TEST_F(LoginDialogStateTest, SignInClosesAndTheEmailIsOfferedNextTime) {
    QSignalSpy signedIn(&state, &LoginDialogState::signedIn);
    state.setEmail("ada@example.org");
    state.setPassword("secret1");
    // The loading spy is attached after the fields are set, so its two signals come from the
    // submit alone.
    QSignalSpy loading(&state, &LoginDialogState::loadingChanged);
    awaitTask(state.submitTask());
    EXPECT_EQ(signedIn.size(), 1);
    EXPECT_EQ(loading.size(), 2); // on, then off
    EXPECT_TRUE(auth->isAuthenticated());

    // A new dialog on the same service offers the signed-in email and starts in sign-in mode.
    LoginDialogState next;
    next.setAuthService(auth.get());
    next.open();
    EXPECT_EQ(next.email(), "ada@example.org");
    EXPECT_TRUE(next.isSignInMode());
}

TEST_F(LoginDialogStateTest, RefusedSignInShowsTheMappedMessageAndKeepsTheFields) {
    state.setEmail("new@example.org");
    state.setPassword("secret1");
    awaitTask(state.submitTask());
    // The unconfirmed account maps to its own key with no summary, and the fields stay filled so
    // the user can try again.
    EXPECT_EQ(state.errorMessage(), "auth.errors.email_not_confirmed");
    EXPECT_FALSE(state.isLoading());
    EXPECT_EQ(state.email(), "new@example.org");

    state.setEmail("ada@example.org");
    state.setPassword("wrong-1");
    awaitTask(state.submitTask());
    // The backend's "Invalid login credentials" matches no known phrase, so the raw text shows
    // under the summary.
    EXPECT_EQ(state.errorMessage(), "auth.errors.signin_failed\nInvalid login credentials");

    // Answering the status request with an inactive account makes even the right password fail.
    backend.set(backend.statusReply, Reply::json(R"({"is_active":false})"));
    state.setPassword("secret1");
    awaitTask(state.submitTask());
    // The service's own (translated) reason, under the summary.
    EXPECT_EQ(state.errorMessage(), "auth.errors.signin_failed\nauth.errors.account_disabled");
}

TEST_F(LoginDialogStateTest, SignUpNeedsTheTermsAndEndsInSignInMode) {
    QSignalSpy snackbar(&state, &LoginDialogState::snackbar);
    QSignalSpy succeeded(&state, &LoginDialogState::signUpSucceeded);
    state.switchMode();
    EXPECT_FALSE(state.isSignInMode());
    state.setEmail("bob@");
    state.setPassword("abcdef");
    // Sign-up checks the email before the terms, so the terms refusal only appears once the
    // address is valid.
    awaitTask(state.submitTask());
    EXPECT_EQ(state.emailError(), "auth.login.validation.email_invalid");
    // Editing the field clears the error about it; a pasted address loses its padding.
    state.setEmail("  bob@example.org\n");
    EXPECT_TRUE(state.emailError().isEmpty());
    // The padded address is trimmed and passes, so only the missing terms stop it. That refusal
    // comes as a snackbar whose third argument is true, and nothing is sent.
    awaitTask(state.submitTask());
    EXPECT_TRUE(state.emailError().isEmpty());
    ASSERT_EQ(snackbar.size(), 1);
    EXPECT_EQ(snackbar[0][1], "auth.signup.terms_required");
    EXPECT_TRUE(snackbar[0][2].toBool());
    EXPECT_EQ(sent(), 0u);

    state.setTermsAccepted(true);
    awaitTask(state.submitTask());
    EXPECT_EQ(succeeded.size(), 1);
    // The request body carries the trimmed address.
    EXPECT_NE(backend.http.requests().back().body.find(R"("email":"bob@example.org")"),
              std::string::npos);
    EXPECT_TRUE(state.errorMessage().isEmpty());
    // Acknowledging the sign-up switches to sign-in mode and keeps the email.
    state.acknowledgeSignUp();
    EXPECT_TRUE(state.isSignInMode());
    EXPECT_EQ(state.email(), "bob@example.org");
}

TEST_F(LoginDialogStateTest, SignUpAnsweredWithNothingIsAFailure) {
    FakeHttpServer empty;
    // A separate server answers sign-up with an empty JSON object, which the state must treat as a
    // failure.
    empty.on("/auth/v1/signup", Reply::json("{}"));
    AuthService other(std::make_unique<MemorySessionStore>(),
                      AuthConfig{empty.baseUrl(), FakeBackend::kAnonKey});
    awaitTask(other.initialize());
    // setAuthService can swap in another service after open(), and later submits use the new one.
    state.setAuthService(&other);
    state.switchMode();
    state.setTermsAccepted(true);
    state.setEmail("bob@example.org");
    state.setPassword("abcdef");
    awaitTask(state.submitTask());
    EXPECT_EQ(state.errorMessage(), "auth.errors.signup_failed");
}

TEST_F(LoginDialogStateTest, PasswordReset) {
    QSignalSpy confirm(&state, &LoginDialogState::resetConfirmationRequested);
    QSignalSpy snackbar(&state, &LoginDialogState::snackbar);
    state.setEmail("");
    // With an empty email, a reset request sets an error and emits no confirmation request. With
    // an email it only asks for confirmation, and resetTask does the sending.
    state.askForResetPassword();
    EXPECT_EQ(state.errorMessage(), "auth.login.reset_password.email_required");
    EXPECT_EQ(confirm.size(), 0);

    state.setEmail("ada@example.org");
    state.askForResetPassword();
    EXPECT_EQ(confirm.size(), 1);
    awaitTask(state.resetTask());
    ASSERT_EQ(snackbar.size(), 1);
    EXPECT_EQ(snackbar[0][1], "auth.login.reset_password.success");
    // The success snackbar's third argument is false, unlike the terms refusal.
    EXPECT_FALSE(snackbar[0][2].toBool());

    // Failures show the backend's text under the summary.
    backend.set(backend.recoverReply,
                Reply::json(R"({"code":429,"msg":"Email rate limit exceeded"})", 429));
    awaitTask(state.resetTask());
    EXPECT_EQ(state.errorMessage(), "auth.errors.reset_failed\nEmail rate limit exceeded");
    EXPECT_FALSE(state.isLoading());
}

TEST_F(LoginDialogStateTest, WithoutABackendNothingIsSent) {
    // An empty base URL makes the service unavailable, so a submit with valid fields sets
    // auth.not_available and sends nothing.
    AuthService none(std::make_unique<MemorySessionStore>(), AuthConfig{"", "invalid_key"});
    state.setAuthService(&none);
    EXPECT_FALSE(state.isAvailable());
    state.setEmail("ada@example.org");
    state.setPassword("secret1");
    awaitTask(state.submitTask());
    EXPECT_EQ(state.errorMessage(), "auth.not_available");
    EXPECT_EQ(sent(), 0u);
}
