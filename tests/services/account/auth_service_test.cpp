/*
 * Tests AuthService against FakeBackend, which serves the auth and rpc endpoints and records each
 * request so tests can check paths, headers and JSON bodies. A separate FakeHttpServer answers the
 * public-IP lookup whose address goes into device records. Sessions go to a MemorySessionStore,
 * with or without a keychain, and RelayIdentity's device id is fixed so clientToken values can be
 * recomputed. The tests cover sign-in with its status check and device record, sign-up, sign-out,
 * session restore and refresh, account changes, password reset, the shared instance, and that no
 * secret is logged.
 */
#include "auth_service.h"

#include "app_setting.h"
#include "auth_error.h"
#include "await_task.h"
#include "fake_backend.h"
#include "log_capture.h"
#include "relay_identity.h"
#include "temp_home.h"

#include <QRegularExpression>

using Json = nlohmann::ordered_json;
using Reply = FakeHttpServer::Reply;

namespace {
const char *kEmail = "ada@example.org";
const char *kPassword = "s3cret-Pa55";
const QString kDevice = QStringLiteral("device-0f9e");

// The failure text of a task that must fail.
template <typename T> QString failureOf(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const AppError &e) {
        return e.message();
    }
    ADD_FAILURE() << "the task did not fail";
    return QString();
}
} // namespace

class AuthServiceTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // A fixed device id makes device records and clientToken values predictable.
        RelayIdentity::setDeviceIdSource([] { return kDevice; });
        AppSetting::setUserStringConfig("getipurlsimple", ip.baseUrl() + "/json");
        AppSetting::setUserStringConfig("getipurldefault", ip.baseUrl() + "/geoip");
        ip.on("/json", Reply::json(R"({"ip":"203.0.113.7"})"));
        backend.addAccount(kEmail, kPassword);
    }
    void TearDown() override {
        // Clearing the source keeps the fixed id out of later tests.
        RelayIdentity::setDeviceIdSource({});
        TempHomeTest::TearDown();
    }

    // A service on the fake backend whose session store the test keeps an eye on.
    std::unique_ptr<AuthService> makeService(bool keychain = true) {
        // The service owns the store, so lastStore stays valid only while that service lives.
        auto store = std::make_unique<MemorySessionStore>(keychain);
        lastStore = store.get();
        auto service = std::make_unique<AuthService>(
            std::move(store), AuthConfig{backend.baseUrl(), FakeBackend::kAnonKey});
        // initialize runs before any use, since restoring a stored session happens there.
        awaitTask(service->initialize());
        return service;
    }
    std::unique_ptr<AuthService> signedIn() {
        auto service = makeService();
        awaitTask(service->signInWithPassword(kEmail, kPassword));
        return service;
    }

    FakeBackend backend;
    FakeHttpServer ip;
    MemorySessionStore *lastStore = nullptr;
};

TEST_F(AuthServiceTest, SignInChecksStatusRecordsTheDeviceAndRemembers) {
    auto service = makeService();
    EXPECT_TRUE(service->isAvailable());
    EXPECT_FALSE(service->isAuthenticated());
    // Before sign-in RelayIdentity reports the user id "0".
    EXPECT_EQ(RelayIdentity::getUserId(), "0");

    const AuthResponse response = awaitTask(service->signInWithPassword(kEmail, kPassword));
    const QString id = QString::fromStdString(backend.idOf(kEmail));
    ASSERT_TRUE(response.session && response.user);
    EXPECT_TRUE(service->isAuthenticated());
    EXPECT_EQ(service->currentEmail(), kEmail);
    EXPECT_EQ(service->getUserId(), id);
    // Relayed requests now name the account.
    EXPECT_EQ(RelayIdentity::getUserId(), id);

    // The status check sends only the email; the password goes later, in the single token request.
    const auto status = backend.requestsTo("/rest/v1/rpc/check_user_status");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(FakeBackend::body(status[0]), (Json{{"p_user_email", kEmail}}));
    const auto token = backend.requestsTo("/auth/v1/token");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0].target, "/auth/v1/token?grant_type=password");

    const auto records = backend.requestsTo("/rest/v1/rpc/record_user_device_login");
    ASSERT_EQ(records.size(), 1u);
    const Json params = FakeBackend::body(records[0]);
    EXPECT_EQ(params.at("p_device_id"), kDevice.toStdString());
    EXPECT_EQ(params.at("p_user_id"), id.toStdString());
    EXPECT_EQ(params.at("p_login_ip"), "203.0.113.7");
    // clientToken is rebuilt here with the current time, so the check assumes its time part does
    // not change between the service's call and this one.
    EXPECT_EQ(
        params.at("p_token"),
        RelayIdentity::clientToken(id, kDevice, QDateTime::currentDateTimeUtc()).toStdString());
    // The record is made as the signed-in account.
    EXPECT_EQ(records[0].header("authorization"), "Bearer " + backend.issuedTokens().at(0));

    EXPECT_EQ(AppSetting::getUserStringConfig("last_login_email", ""), kEmail);
    EXPECT_TRUE(AppSetting::getUserBoolConfig("kUserLogin", false));
    EXPECT_TRUE(service->isSessionRemembered());
    ASSERT_TRUE(lastStore->stored());
    // The settings file never holds the session.
    for (const std::string &secret : backend.issuedTokens())
        EXPECT_FALSE(readSettingsFile().contains(QByteArray::fromStdString(secret)));
}

TEST_F(AuthServiceTest, StatusCheckFailuresNeverBlockASignIn) {
    // Each answer is a failed or odd status reply: a 503, a 404 for an unknown function, the
    // string "false" rather than a boolean, an empty array and non-JSON. Each of them counts as
    // active.
    const std::vector<Reply> answers = {
        Reply::json(R"({"message":"upstream timeout"})", 503),
        // A renamed parameter: the backend answers 404, not a result holding "error".
        Reply::json(R"({"code":"PGRST202","message":"Could not find the function"})", 404),
        Reply::json(R"({"is_active":"false"})"),
        Reply::json("[]"),
        Reply::json("not json"),
    };
    auto service = makeService();
    for (const Reply &answer : answers) {
        backend.set(backend.statusReply, answer);
        // answer.pieces[0] names the failing case in the output.
        EXPECT_TRUE(awaitTask(service->checkUserStatus(kEmail))) << answer.pieces[0];
    }
    // An unreachable backend, too.
    AuthService offline(std::make_unique<MemorySessionStore>(),
                        AuthConfig{"http://127.0.0.1:9", FakeBackend::kAnonKey});
    awaitTask(offline.initialize());
    LogCapture log;
    EXPECT_TRUE(awaitTask(offline.checkUserStatus(kEmail)));
    EXPECT_TRUE(log.contains("Error checking user status: "));

    // Even a 500 from the status check lets the sign-in finish.
    backend.set(backend.statusReply, Reply::json("{}", 500));
    awaitTask(service->signInWithPassword(kEmail, kPassword));
    EXPECT_TRUE(service->isAuthenticated());
}

TEST_F(AuthServiceTest, DisabledAccountStopsBeforeTheBackendIsAsked) {
    // Only a real boolean false disables the account, unlike the string "false" above.
    backend.set(backend.statusReply, Reply::json(R"({"is_active":false})"));
    auto service = makeService();
    LogCapture log;
    EXPECT_EQ(failureOf(service->signInWithPassword(kEmail, kPassword)),
              "auth.errors.account_disabled");
    // With no token request, the password is never sent for a disabled account.
    EXPECT_TRUE(backend.requestsTo("/auth/v1/token").empty());
    EXPECT_FALSE(service->isAuthenticated());
    EXPECT_TRUE(log.contains("Error signing in: auth.errors.account_disabled"));
}

TEST_F(AuthServiceTest, RefusedSignInsKeepTheBackendsWordsAndCode) {
    // An unconfirmed account draws the email_not_confirmed answer.
    backend.addAccount("new@example.org", "pending1", /*confirmed=*/false);
    struct Case {
        const char *email, *password;
        QString message, code;
        int status;
    } cases[] = {
        {kEmail, "wrong-pass", "Invalid login credentials", "invalid_credentials", 400},
        {"new@example.org", "pending1", "Email not confirmed", "email_not_confirmed", 400},
    };
    auto service = makeService();
    for (const Case &c : cases) {
        try {
            awaitTask(service->signInWithPassword(c.email, c.password));
            ADD_FAILURE() << c.email;
        } catch (const AuthError &e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.status(), c.status);
        }
        EXPECT_FALSE(service->isAuthenticated());
    }
    // Refused sign-ins leave no device record and no remembered email.
    EXPECT_TRUE(backend.requestsTo("/rest/v1/rpc/record_user_device_login").empty());
    EXPECT_EQ(AppSetting::getUserStringConfig("last_login_email", "none"), "none");

    // A wrong key is refused by the gateway, which speaks of "message".
    AuthService badKey(std::make_unique<MemorySessionStore>(),
                       AuthConfig{backend.baseUrl(), "invalid_key"});
    awaitTask(badKey.initialize());
    // With a wrong key the error text comes from the gateway's message field.
    EXPECT_EQ(failureOf(badKey.signInWithPassword(kEmail, kPassword)), "Invalid API key");
}

TEST_F(AuthServiceTest, FailedSignInRecordFailsTheSignIn) {
    backend.set(backend.loginRecordReply, Reply::json(R"({"message":"boom"})", 500));
    auto service = makeService();
    // The device record fails after the token was granted. The service therefore holds a session,
    // but kUserLogin and last_login_email are never written.
    EXPECT_EQ(failureOf(service->signInWithPassword(kEmail, kPassword)), "boom");
    // The backend session is there; the sign-in was not completed.
    EXPECT_TRUE(service->isAuthenticated());
    EXPECT_FALSE(AppSetting::isConfigExist("kUserLogin"));
    EXPECT_FALSE(AppSetting::isConfigExist("last_login_email"));

    // A record answered with "error" is logged and the sign-in goes on.
    backend.set(backend.loginRecordReply, Reply::json(R"({"error":"device limit"})"));
    LogCapture log;
    awaitTask(service->signInWithPassword(kEmail, kPassword));
    EXPECT_TRUE(log.contains("Error from record_user_device_login: \"device limit\""));
    EXPECT_TRUE(AppSetting::getUserBoolConfig("kUserLogin", false));
}

TEST_F(AuthServiceTest, SignUpSendsTheConfirmationAddressAndMayGiveNoSession) {
    AppSetting::setUserStringConfig("emailVerifyUrl", "https://verify.example.org");
    auto service = makeService();
    const AuthResponse pending = awaitTask(service->signUp("bob@example.org", "abcdef"));
    EXPECT_TRUE(pending.user);
    EXPECT_FALSE(pending.session);
    EXPECT_FALSE(service->isAuthenticated());
    const auto signups = backend.requestsTo("/auth/v1/signup");
    ASSERT_EQ(signups.size(), 1u);
    // redirect_to is the configured emailVerifyUrl with /confirm/ appended.
    EXPECT_EQ(signups[0].query.find("redirect_to")->second, "https://verify.example.org/confirm/");

    EXPECT_EQ(failureOf(service->signUp("bob@example.org", "abcdef")), "User already registered");

    // With confirmation off, the backend returns a session at once and the service is signed in.
    backend.setConfirmEmail(false);
    const AuthResponse instant = awaitTask(service->signUp("eve@example.org", "abcdef"));
    EXPECT_TRUE(instant.session);
    EXPECT_TRUE(service->isAuthenticated());
}

TEST_F(AuthServiceTest, SignOut) {
    auto signedOut = makeService();
    // Signing out with no session fails before any request is made.
    EXPECT_EQ(failureOf(signedOut->signOut()), "User not authenticated");
    EXPECT_TRUE(backend.requestsTo("/rest/v1/rpc/record_user_device_login").empty());
    EXPECT_TRUE(backend.requestsTo("/auth/v1/logout").empty());

    auto service = signedIn();
    const std::string access = backend.issuedTokens().at(0);
    awaitTask(service->signOut());
    const auto records = backend.requestsTo("/rest/v1/rpc/record_user_device_login");
    // Record 0 came from the sign-in. Record 1 is the sign-out, sent with the fixed user id and
    // loopback address below instead of the account's id and looked-up IP.
    ASSERT_EQ(records.size(), 2u);
    const Json params = FakeBackend::body(records[1]);
    EXPECT_EQ(params.at("p_user_id"), "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(params.at("p_login_ip"), "127.0.0.1");
    EXPECT_EQ(params.at("p_token"),
              RelayIdentity::clientToken("00000000-0000-4000-8000-000000000000", kDevice,
                                         QDateTime::currentDateTimeUtc())
                  .toStdString());
    const auto logout = backend.requestsTo("/auth/v1/logout");
    ASSERT_EQ(logout.size(), 1u);
    // The logout request uses the access token issued at sign-in.
    EXPECT_EQ(logout[0].header("authorization"), "Bearer " + access);
    EXPECT_FALSE(service->isAuthenticated());
    EXPECT_FALSE(lastStore->stored());
    EXPECT_FALSE(AppSetting::getUserBoolConfig("kUserLogin", true));
    EXPECT_EQ(RelayIdentity::getUserId(), "0");
}

TEST_F(AuthServiceTest, FailedSignOutRecordKeepsTheAccountSignedIn) {
    auto service = signedIn();
    // A failing sign-out record stops the sign-out before the logout request, so the session and
    // the stored copy stay.
    backend.set(backend.loginRecordReply, Reply::json("{}", 500));
    EXPECT_FALSE(failureOf(service->signOut()).isEmpty());
    EXPECT_TRUE(service->isAuthenticated());
    EXPECT_TRUE(backend.requestsTo("/auth/v1/logout").empty());
    EXPECT_TRUE(lastStore->stored());
}

TEST_F(AuthServiceTest, SessionSurvivesARestartAndIsRefreshedWhenExpired) {
    QByteArray kept;
    {
        auto service = signedIn();
        // The stored bytes are copied out before the service and its store are destroyed at the
        // end of the block.
        kept = *lastStore->stored();
    }
    auto restore = [&](const QByteArray &session) {
        auto store = std::make_unique<MemorySessionStore>();
        awaitTask(store->save(session));
        lastStore = store.get();
        auto service = std::make_unique<AuthService>(
            std::move(store), AuthConfig{backend.baseUrl(), FakeBackend::kAnonKey});
        awaitTask(service->initialize());
        return service;
    };
    auto fresh = restore(kept);
    EXPECT_TRUE(fresh->isAuthenticated());
    EXPECT_EQ(fresh->currentEmail(), kEmail);
    // Only the sign-in token request exists, so an unexpired session is used as stored.
    EXPECT_TRUE(backend.requestsTo("/auth/v1/token").size() == 1); // no refresh needed
    fresh.reset();

    // An expired session is refreshed at start and the new tokens are kept.
    Json expired = Json::parse(kept.toStdString());
    // An expires_at ten seconds in the past makes initialize refresh the session.
    expired["expires_at"] = QDateTime::currentSecsSinceEpoch() - 10;
    auto renewed = restore(QByteArray::fromStdString(expired.dump()));
    EXPECT_TRUE(renewed->isAuthenticated());
    const auto refresh = backend.requestsTo("/auth/v1/token");
    ASSERT_EQ(refresh.size(), 2u);
    EXPECT_EQ(refresh[1].target, "/auth/v1/token?grant_type=refresh_token");
    // The stored access token is the one issued by the refresh, so the renewed session was written
    // back to the store.
    EXPECT_EQ(Json::parse(lastStore->stored()->toStdString()).at("access_token"),
              backend.issuedTokens().at(2));
    renewed.reset();

    // The old refresh token was used up: the backend refuses it and the session ends.
    auto refused = restore(QByteArray::fromStdString(expired.dump()));
    EXPECT_FALSE(refused->isAuthenticated());
    EXPECT_FALSE(lastStore->stored());

    // A damaged entry is dropped.
    auto damaged = restore("{\"access_token\":");
    EXPECT_FALSE(damaged->isAuthenticated());
    EXPECT_FALSE(lastStore->stored());
}

TEST_F(AuthServiceTest, OfflineStartKeepsAnExpiredSession) {
    auto store = std::make_unique<MemorySessionStore>();
    // The session expired five seconds ago and the backend cannot be reached, so no refresh runs
    // and the session is still used.
    AccountSession session{
        "acc-old", "ref-old", QDateTime::currentSecsSinceEpoch() - 5, {"uid-1", kEmail, {}}};
    awaitTask(store->save(session.toJson()));
    AuthService service(std::move(store), AuthConfig{"http://127.0.0.1:9", FakeBackend::kAnonKey});
    awaitTask(service.initialize());
    EXPECT_TRUE(service.isAuthenticated());
    EXPECT_EQ(service.getUserId(), "uid-1");
}

TEST_F(AuthServiceTest, ExpiringTokenIsRefreshedBeforeUse) {
    // A 30-second expiry lies inside the service's refresh margin, so the next authorised call
    // refreshes first.
    backend.setExpiresIn(30); // inside the refresh margin
    auto service = signedIn();
    backend.setExpiresIn(3600);
    awaitTask(service->signOut());
    const auto tokens = backend.issuedTokens();
    // Sign-in, then one refresh before the sign-out record.
    const auto records = backend.requestsTo("/rest/v1/rpc/record_user_device_login");
    ASSERT_EQ(records.size(), 2u);
    // The sign-out record carries the second-to-last issued token, not the first one from sign-in,
    // which shows the refreshed token was used.
    EXPECT_EQ(records[1].header("authorization"), "Bearer " + tokens.at(tokens.size() - 2));
}

TEST_F(AuthServiceTest, WithoutAKeychainTheSignInWorksButIsNotRemembered) {
    auto service = makeService(/*keychain=*/false);
    LogCapture log;
    awaitTask(service->signInWithPassword(kEmail, kPassword));
    EXPECT_TRUE(service->isAuthenticated());
    EXPECT_FALSE(service->isSessionRemembered());
    EXPECT_TRUE(log.contains("cannot be remembered"));
    // A second service with a new store finds nothing to restore.
    auto nextRun = makeService(/*keychain=*/false);
    EXPECT_FALSE(nextRun->isAuthenticated());
}

TEST_F(AuthServiceTest, UpdateEmailNeedsThePassword) {
    auto signedOut = makeService();
    // When signed out, updateEmail returns false rather than throwing.
    EXPECT_FALSE(awaitTask(signedOut->updateEmail("new@example.org", kPassword)));

    auto service = signedIn();
    EXPECT_FALSE(awaitTask(service->updateEmail("new@example.org", "wrong-pass")));
    // A wrong password stops before the user update request is sent.
    EXPECT_TRUE(backend.requestsTo("/auth/v1/user").empty());

    EXPECT_TRUE(awaitTask(service->updateEmail("new@example.org", kPassword)));
    const auto updates = backend.requestsTo("/auth/v1/user");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].method, "PUT");
    EXPECT_EQ(FakeBackend::body(updates[0]), (Json{{"email", "new@example.org"}}));
    // Until it is confirmed the account keeps its address.
    EXPECT_EQ(service->currentEmail(), kEmail);
    EXPECT_EQ(service->currentUser()->newEmail, "new@example.org");
}

TEST_F(AuthServiceTest, UpdatePassword) {
    auto signedOut = makeService();
    EXPECT_FALSE(awaitTask(signedOut->updatePassword(kPassword, "n3w-pass")));

    auto service = signedIn();
    EXPECT_EQ(failureOf(service->updatePassword("wrong-pass", "n3w-pass")),
              "Failed to update password: Current password is incorrect");
    EXPECT_EQ(failureOf(service->updatePassword(kPassword, kPassword)),
              "Failed to update password: New password should be different from the old "
              "password.");
    EXPECT_TRUE(awaitTask(service->updatePassword(kPassword, "n3w-pass")));
    // passwordOf shows the backend now holds the new password.
    EXPECT_EQ(backend.passwordOf(kEmail), "n3w-pass");
}

TEST_F(AuthServiceTest, DeleteAccount) {
    auto signedOut = makeService();
    EXPECT_EQ(
        awaitTask(signedOut->deleteAccount(kEmail, kPassword)),
        (QVariantMap{{"error", "User not authenticated"}, {"status", "error"}, {"code", 401}}));

    auto service = signedIn();
    const QString id = service->getUserId();
    EXPECT_EQ(
        awaitTask(service->deleteAccount(kEmail, "wrong-pass")),
        (QVariantMap{{"error", "Invalid email or password"}, {"status", "error"}, {"code", 401}}));
    EXPECT_TRUE(service->isAuthenticated());
    // A wrong password sends no removal request.
    EXPECT_TRUE(backend.requestsTo("/rest/v1/rpc/remove_user_end").empty());

    // The backend refuses: its answer comes back and the account stays signed in.
    backend.set(backend.removeReply, Reply::json(R"({"error":"token expired","status":"error"})"));
    // The backend's refusal is returned as its own map.
    EXPECT_EQ(awaitTask(service->deleteAccount(kEmail, kPassword)).value("error"), "token expired");
    EXPECT_TRUE(service->isAuthenticated());

    backend.set(backend.removeReply,
                Reply::json(R"({"status":"success","message":"Account removed"})"));
    const QVariantMap result = awaitTask(service->deleteAccount(kEmail, kPassword));
    EXPECT_EQ(result.value("status"), "success");
    const auto removals = backend.requestsTo("/rest/v1/rpc/remove_user_end");
    // Two removal calls reached the backend: the refused one and this one.
    ASSERT_EQ(removals.size(), 2u);
    EXPECT_EQ(
        FakeBackend::body(removals[1]),
        (Json{{"p_device_id", kDevice.toStdString()},
              {"p_user_id", id.toStdString()},
              {"p_token", RelayIdentity::clientToken(id, kDevice, QDateTime::currentDateTimeUtc())
                              .toStdString()},
              {"p_email", kEmail}}));
    EXPECT_FALSE(backend.hasAccount(kEmail));
    EXPECT_FALSE(service->isAuthenticated());
    EXPECT_FALSE(lastStore->stored());
}

TEST_F(AuthServiceTest, DeletedAccountIsSignedOutEvenWhenTheSignOutRecordFails) {
    auto service = signedIn();
    backend.set(backend.loginRecordReply, Reply::json("{}", 500));
    // The deletion succeeds and the session ends even though the following sign-out record fails,
    // unlike a plain sign-out.
    EXPECT_EQ(awaitTask(service->deleteAccount(kEmail, kPassword)).value("status"), "success");
    EXPECT_FALSE(service->isAuthenticated());
    EXPECT_FALSE(lastStore->stored());
}

TEST_F(AuthServiceTest, ResetPasswordGoesToTheBuildsBackendWithTheKey) {
    FakeHttpServer elsewhere;
    // authApiBaseUrl points at another server, yet the reset goes to the base URL given in
    // AuthConfig.
    AppSetting::setUserStringConfig("authApiBaseUrl", elsewhere.baseUrl());
    auto service = makeService();
    awaitTask(service->resetPassword(kEmail));
    const auto requests = backend.requestsTo("/auth/v1/recover");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("apikey"), FakeBackend::kAnonKey);
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(FakeBackend::body(requests[0]), (Json{{"email", kEmail}}));
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AuthServiceTest, ResetPasswordFailureTexts) {
    const struct {
        Reply reply;
        QString text;
    } cases[] = {
        {Reply::json(
             R"({"code":429,"error_code":"over_email_send_rate_limit","msg":"For security purposes, you can only request this after 42 seconds."})",
             429),
         "For security purposes, you can only request this after 42 seconds."},
        {Reply::json(R"({"error":"invalid_request","error_description":"Unable to process"})", 400),
         "Unable to process"},
        {Reply::json(R"({"message":"Invalid API key"})", 401), "Invalid API key"},
        {Reply::json(R"({"msg":"Queued"})", 202), "Queued"},
        {Reply::json("", 204), "Failed to send reset password email"},
    };
    // The text comes from msg, error_description or message, whichever the reply carries. Even a
    // 202 with msg fails, and an empty 204 gives the fixed fallback text.
    auto service = makeService();
    for (const auto &c : cases) {
        backend.set(backend.recoverReply, c.reply);
        try {
            awaitTask(service->resetPassword(kEmail));
            ADD_FAILURE() << c.text.toStdString();
        } catch (const AuthError &e) {
            EXPECT_EQ(e.message(), c.text);
        }
    }
    // No answer at all: the transport's own words.
    AuthService offline(std::make_unique<MemorySessionStore>(),
                        AuthConfig{"http://127.0.0.1:9", FakeBackend::kAnonKey});
    // The reset fails on transport even without initialize, and the error text is not empty.
    EXPECT_FALSE(failureOf(offline.resetPassword(kEmail)).isEmpty());
}

TEST_F(AuthServiceTest, NothingIsSentWithoutABackend) {
    // With an empty base URL the service is unavailable before and after initialize. Each call
    // fails without sending anything, including the IP lookup.
    AuthService service(std::make_unique<MemorySessionStore>(), AuthConfig{"", "invalid_key"});
    EXPECT_FALSE(service.isAvailable());
    awaitTask(service.initialize());
    EXPECT_FALSE(service.isAvailable());
    EXPECT_FALSE(failureOf(service.signInWithPassword(kEmail, kPassword)).isEmpty());
    EXPECT_FALSE(failureOf(service.signUp(kEmail, kPassword)).isEmpty());
    EXPECT_FALSE(failureOf(service.resetPassword(kEmail)).isEmpty());
    EXPECT_TRUE(ip.requests().empty());
}

TEST_F(AuthServiceTest, NoSecretReachesTheLog) {
    LogCapture log;
    // A short expiry forces a refresh, so the refreshed tokens are checked too.
    backend.setExpiresIn(30);
    auto service = signedIn();
    awaitTask(service->updatePassword(kPassword, "n3w-pass"));
    awaitTask(service->updateEmail("new@example.org", "n3w-pass"));
    awaitTask(service->deleteAccount(kEmail, "wrong-pass"));
    awaitTask(service->signOut());
    // A failing decryption writes a log line, which must not contain the key either.
    AuthService::_decryptAnonKey("%%%", "k");
    QStringList secrets = {kPassword, "n3w-pass", "wrong-pass", FakeBackend::kAnonKey};
    for (const std::string &token : backend.issuedTokens())
        secrets << QString::fromStdString(token);
    // More than six secrets shows issued tokens were collected, and a non-empty log shows there
    // was something to check.
    ASSERT_GT(secrets.size(), 6);
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString &line : log.lines())
        for (const QString &secret : secrets)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

TEST(AnonKey, UnscramblesTheBuildsForm) {
    // Fixtures worked out by hand: 'a'^'k' = 0x0a, 'b'^'k' = 0x09; "Cgk=" is their Base64.
    EXPECT_EQ(AuthService::_decryptAnonKey("Cgk=", "k"), "ab");
    // The scrambler repeats: "abc" with "xy" gives 0x19 0x1b 0x1b.
    EXPECT_EQ(AuthService::_decryptAnonKey("GRsb", "xy"), "abc");
    // _xorCrypt applies the repeating key to raw bytes, whereas _decryptAnonKey takes Base64 text.
    EXPECT_EQ(AuthService::_xorCrypt("\x19\x1b\x1b", "xy"), "abc");

    LogCapture log;
    // Non-Base64 text, an empty key and output that is not UTF-8 each return "invalid_key" and log
    // one decryption error.
    EXPECT_EQ(AuthService::_decryptAnonKey("not base64!", "k"), "invalid_key");
    EXPECT_EQ(AuthService::_decryptAnonKey("Cgk=", ""), "invalid_key");
    // 0xff ^ 'k' = 0x94: not UTF-8.
    EXPECT_EQ(AuthService::_decryptAnonKey("lA==", "k"), "invalid_key");
    EXPECT_EQ(log.lines().filter("Error decrypting AnonKey: ").size(), 3);
}

TEST_F(AuthServiceTest, ResetInstanceGivesAFreshSharedService) {
    // resetInstance replaces the shared service, and instance returns the new one.
    AuthService &first =
        AuthService::resetInstance(std::make_unique<MemorySessionStore>(),
                                   AuthConfig{backend.baseUrl(), FakeBackend::kAnonKey});
    EXPECT_EQ(&AuthService::instance(), &first);
    awaitTask(first.initialize());
    awaitTask(first.signInWithPassword(kEmail, kPassword));
    EXPECT_EQ(RelayIdentity::getUserId(), QString::fromStdString(backend.idOf(kEmail)));

    AuthService &second = AuthService::resetInstance(std::make_unique<MemorySessionStore>(),
                                                     AuthConfig{"", "invalid_key"});
    EXPECT_EQ(&AuthService::instance(), &second);
    // The replacement is not initialized, and RelayIdentity no longer names the previous account
    // but is back to "0".
    EXPECT_FALSE(second.isInitialized());
    EXPECT_FALSE(second.isAuthenticated());
    EXPECT_FALSE(second.isAvailable());
    EXPECT_EQ(RelayIdentity::getUserId(), "0");
}
