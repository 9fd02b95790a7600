/*
 * Tests UserProfileState: its static validators for the email and password forms, and, through a
 * fixture, how it follows an AuthService that talks to a FakeBackend. The fixture fixes the device
 * id, adds one account, initializes the service before handing it to the state, and spies on the
 * snackbar signal so each test can read the messages in order. The signed-out test checks that the
 * change and delete tasks send no request. The signed-in tests check the progress texts, the
 * snackbar arguments and the return to start after a deletion.
 */
#include "user_profile_state.h"

#include "auth_service.h"
#include "await_task.h"
#include "fake_backend.h"
#include "relay_identity.h"
#include "temp_home.h"

#include <QSignalSpy>

using Reply = FakeHttpServer::Reply;

// In these cases the pattern accepts endings such as .co, .org and .info but rejects a one-letter
// ending (.c), a long one (.museum), a host with no dot, a plus sign in the name, and an empty
// name.
TEST(UserProfileValidation, NewEmailPattern) {
    const struct {
        const char *email;
        bool passes;
    } cases[] = {
        {"ada@example.org", true},      {"a.b-c_d@mail.example.info", true},
        {"ada@example.co", true},       {"ada@localhost", false},
        {"ada@example.museum", false},  {"ada@example.c", false},
        {"ada+tag@example.org", false}, {"@example.org", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UserProfileState::matchesEmailPattern(c.email), c.passes) << c.email;

    // Every field comes back as a key, with an empty string meaning no error. An empty email is
    // reported as required rather than as invalid.
    EXPECT_EQ(UserProfileState::validateChangeEmail("", ""),
              (QVariantMap{{"password", "settings.userpage.password_required"},
                           {"email", "settings.userpage.email_required"}}));
    EXPECT_EQ(UserProfileState::validateChangeEmail("pw", "ada@example.museum"),
              (QVariantMap{{"password", ""}, {"email", "settings.userpage.invalid_email"}}));
}

TEST(UserProfileValidation, ChangePasswordFields) {
    EXPECT_EQ(UserProfileState::validateChangePassword("", "", ""),
              (QVariantMap{{"current", "settings.userpage.password_required"},
                           {"new", "settings.userpage.password_required"},
                           {"confirm", "settings.userpage.password_required"}}));
    // Five characters is too short while six passes. A mismatch is reported on "confirm" alone,
    // leaving "new" without an error.
    EXPECT_EQ(UserProfileState::validateChangePassword("old", "12345", "12345"),
              (QVariantMap{{"current", ""},
                           {"new", "settings.userpage.password_too_short"},
                           {"confirm", ""}}));
    EXPECT_EQ(UserProfileState::validateChangePassword("old", "123456", "123457"),
              (QVariantMap{{"current", ""},
                           {"new", ""},
                           {"confirm", "settings.userpage.passwords_do_not_match"}}));
}

class UserProfileStateTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // A fixed device id keeps the identity the same on every run. TearDown resets it to an
        // empty source so that later tests do not inherit it.
        RelayIdentity::setDeviceIdSource([] { return QStringLiteral("device-1"); });
        backend.addAccount("ada@example.org", "secret1");
        auth = std::make_unique<AuthService>(std::make_unique<MemorySessionStore>(),
                                             AuthConfig{backend.baseUrl(), FakeBackend::kAnonKey});
        // The service is initialized before the state receives it, so the state starts from a
        // settled, signed-out session.
        awaitTask(auth->initialize());
        state.setAuthService(auth.get());
    }
    void TearDown() override {
        RelayIdentity::setDeviceIdSource({});
        TempHomeTest::TearDown();
    }
    void signIn() { awaitTask(auth->signInWithPassword("ada@example.org", "secret1")); }

    FakeBackend backend;
    std::unique_ptr<AuthService> auth;
    UserProfileState state;
    // Each emission is recorded as a title, a message and an error flag, which is true for
    // failures, as the tests below read them.
    QSignalSpy snackbar{&state, &UserProfileState::snackbar};
};

TEST_F(UserProfileStateTest, SignedOutPageAsksNothingOfTheBackend) {
    EXPECT_TRUE(state.isAvailable());
    EXPECT_FALSE(state.isSignedIn());
    EXPECT_EQ(state.email(), "");
    // Comparing the request count before and after shows that none of the three tasks reached the
    // backend while signed out, and none of them raised a snackbar.
    const size_t before = backend.http.requests().size();
    awaitTask(state.changeEmailTask("b@example.org", "secret1"));
    awaitTask(state.changePasswordTask("secret1", "secret2"));
    awaitTask(state.deleteAccountTask("secret1"));
    EXPECT_EQ(backend.http.requests().size(), before);
    EXPECT_TRUE(snackbar.isEmpty());
}

TEST_F(UserProfileStateTest, FollowsTheServiceAndSignsOut) {
    QSignalSpy changed(&state, &UserProfileState::accountChanged);
    signIn();
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(state.isSignedIn());
    EXPECT_EQ(state.email(), "ada@example.org");
    awaitTask(state.signOutTask());
    EXPECT_FALSE(state.isSignedIn());
}

TEST_F(UserProfileStateTest, ChangesReportTheirOutcome) {
    signIn();
    QStringList progress;
    QObject::connect(&state, &UserProfileState::progressTextChanged,
                     [&] { progress << state.progressText(); });
    // Each task sets the progress text and clears it when it ends, even on failure, so the eight
    // entries come in pairs. A wrong password on the email change gives a bare failure message,
    // while the password change appends the server's text after a newline.
    awaitTask(state.changeEmailTask("b@example.org", "wrong-1"));
    awaitTask(state.changeEmailTask("b@example.org", "secret1"));
    awaitTask(state.changePasswordTask("wrong-1", "secret2"));
    awaitTask(state.changePasswordTask("secret1", "secret2"));
    EXPECT_EQ(progress, (QStringList{"settings.userpage.updating_email", "",
                                     "settings.userpage.updating_email", "",
                                     "settings.userpage.updating_password", "",
                                     "settings.userpage.updating_password", ""}));
    ASSERT_EQ(snackbar.size(), 4);
    EXPECT_EQ(snackbar[0], (QVariantList{"common.status.failed",
                                         "settings.userpage.email_update_failed", true}));
    EXPECT_EQ(snackbar[1],
              (QVariantList{"common.status.success", "settings.userpage.email_updated", false}));
    EXPECT_EQ(snackbar[2], (QVariantList{"common.status.failed",
                                         "settings.userpage.password_update_failed\n"
                                         "Failed to update password: "
                                         "Current password is incorrect",
                                         true}));
    EXPECT_EQ(snackbar[3],
              (QVariantList{"common.status.success", "settings.userpage.password_updated", false}));
}

TEST_F(UserProfileStateTest, DeleteAccount) {
    signIn();
    QSignalSpy returned(&state, &UserProfileState::returnToStart);
    awaitTask(state.deleteAccountTask("wrong-1"));
    ASSERT_EQ(snackbar.size(), 1);
    EXPECT_EQ(
        snackbar[0],
        (QVariantList{"common.status.failed",
                      "settings.userpage.account_delete_failed\nInvalid email or password", true}));
    EXPECT_TRUE(state.isSignedIn());
    EXPECT_TRUE(returned.isEmpty());

    // The removal reply is replaced, so even the correct password fails with the reply's error
    // text and the session stays open.
    backend.set(backend.removeReply, Reply::json(R"({"status":"error","error":"token expired"})"));
    awaitTask(state.deleteAccountTask("secret1"));
    ASSERT_EQ(snackbar.size(), 2);
    EXPECT_EQ(snackbar[1],
              (QVariantList{"common.status.failed",
                            "settings.userpage.account_delete_failed\ntoken expired", true}));
    EXPECT_TRUE(state.isSignedIn());

    // Only a success reply signs out and emits returnToStart, and it does so exactly once.
    backend.set(backend.removeReply, Reply::json(R"({"status":"success"})"));
    awaitTask(state.deleteAccountTask("secret1"));
    ASSERT_EQ(snackbar.size(), 3);
    EXPECT_EQ(snackbar[2],
              (QVariantList{"common.status.success", "settings.userpage.account_deleted", false}));
    EXPECT_EQ(returned.size(), 1);
    EXPECT_FALSE(state.isSignedIn());
}
