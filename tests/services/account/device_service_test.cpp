/*
 * Tests DeviceService's client IP lookup, its device-access record call and its daily device
 * token, then whether runAccountStartup records access. Each test runs in a temporary home with a
 * fixed device id, a FakeBackend for the account RPCs and two loopback HTTP servers. Those servers
 * answer the primary and backup IP lookups, whose URLs are configured through AppSetting.
 * awaitTask drives every coroutine to its result.
 */
#include "device_service.h"

#include "account_startup.h"
#include "app_setting.h"
#include "auth_service.h"
#include "await_task.h"
#include "fake_backend.h"
#include "log_capture.h"
#include "relay_identity.h"
#include "temp_home.h"

#include <QRegularExpression>

using Json = nlohmann::ordered_json;
using Reply = FakeHttpServer::Reply;

namespace {
const QString kDevice = QStringLiteral("device-0f9e");
}

class DeviceServiceTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // Pins the device id, so expected request bodies and tokens can be computed from kDevice.
        RelayIdentity::setDeviceIdSource([] { return kDevice; });
        AppSetting::setUserStringConfig("getipurlsimple", primary.baseUrl() + "/json");
        AppSetting::setUserStringConfig("getipurldefault", backup.baseUrl() + "/geoip");
    }
    void TearDown() override {
        // An empty source clears the override so later tests don't see this id.
        RelayIdentity::setDeviceIdSource({});
        TempHomeTest::TearDown();
    }

    FakeBackend backend;
    FakeHttpServer primary;
    FakeHttpServer backup;
    // Declared last so its open connections close before the servers stop.
    BackendClient client{backend.baseUrl(), FakeBackend::kAnonKey};
};

TEST_F(DeviceServiceTest, ClientIpFallsBackInOrder) {
    // Each row gives the primary and backup replies, the IP expected and whether a primary failure
    // is logged. A valid primary IP wins and the backup is never asked. A 404 from the primary
    // moves to the backup without that log line. A non-string ip is logged before the backup is
    // used. When neither source yields an IP the result is 127.0.0.1.
    const struct {
        Reply primary;
        Reply backup;
        QString ip;
        bool primaryLogged;
    } cases[] = {
        {Reply::json(R"({"ip":"198.51.100.4"})"), Reply::json(R"({"ip":"x"})"), "198.51.100.4",
         false},
        {Reply::json(R"({"ip":"198.51.100.4"})", 404), Reply::json(R"({"ip":"192.0.2.9"})"),
         "192.0.2.9", false},
        {Reply::json(R"({"ip":17})"), Reply::json(R"({"ip":"192.0.2.9"})"), "192.0.2.9", true},
        {Reply::json("<html>"), Reply::json("{}", 500), "127.0.0.1", true},
    };
    for (const auto &c : cases) {
        // Fresh servers and a fresh client for each row keep request counts and connections from
        // carrying over between rows.
        FakeHttpServer one, two;
        one.on("/json", c.primary);
        two.on("/geoip", c.backup);
        AppSetting::setUserStringConfig("getipurlsimple", one.baseUrl() + "/json");
        AppSetting::setUserStringConfig("getipurldefault", two.baseUrl() + "/geoip");
        BackendClient local(backend.baseUrl(), FakeBackend::kAnonKey);
        DeviceService device(&local);
        LogCapture log;
        EXPECT_EQ(awaitTask(device.getClientIp()), c.ip);
        EXPECT_EQ(log.contains("Failed to get IP from primary source: "), c.primaryLogged)
            << c.ip.toStdString();
        // Only the first row, whose primary answer is used, leaves the backup unasked.
        EXPECT_EQ(two.requests().size(), c.ip == "198.51.100.4" ? 0u : 1u);
    }
}

TEST_F(DeviceServiceTest, RecordSendsTheDeviceWithTheLoopbackAddressWhenLookupsFail) {
    AppSetting::setUserStringConfig("getipurlsimple", "http://127.0.0.1:9/json");
    AppSetting::setUserStringConfig("getipurldefault", "http://127.0.0.1:9/geoip");
    DeviceService device(&client);
    const auto result = awaitTask(device.recordDeviceAccess());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value("status"), "success");

    const auto records = backend.requestsTo("/rest/v1/rpc/record_device_access");
    ASSERT_EQ(records.size(), 1u);
    const QVariantMap info = DeviceService::getDeviceAndPlatformInfo();
    // The expected token is rebuilt from the current UTC time, so it matches only while the
    // request and this line fall on the same UTC day.
    const Json expected = {
        {"p_device_id", kDevice.toStdString()},
        {"p_token",
         DeviceService::deviceToken(kDevice, QDateTime::currentDateTimeUtc()).toStdString()},
        {"p_first_access_ip", "127.0.0.1"},
        {"p_last_access_ip", "127.0.0.1"},
        {"p_app_version", info.value("appVersion").toString().toStdString()},
        {"p_platform", info.value("platformName").toString().toStdString()},
        {"p_is_virtual", false},
        {"p_is_emulator", false}};
    EXPECT_EQ(FakeBackend::body(records[0]), expected);
    // Device access is sent with the anon key as the bearer, not with a user token.
    EXPECT_EQ(records[0].header("authorization"), std::string("Bearer ") + FakeBackend::kAnonKey);
    EXPECT_TRUE(info.value("platformName")
                    .toString()
                    .startsWith(info.value("platformLite").toString() + " "));
}

TEST_F(DeviceServiceTest, DeviceTokenIsDailyAndUnlikeTheClientToken) {
    // Instants one second inside each end of one UTC day must give the same 32-hex-digit token.
    // The next day, another device id and the client token for the same inputs must each give a
    // different one.
    const QDateTime morning(QDate(2026, 3, 1), QTime(0, 0, 1), Qt::UTC);
    const QDateTime evening(QDate(2026, 3, 1), QTime(23, 59, 59), Qt::UTC);
    const QString token = DeviceService::deviceToken(kDevice, morning);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(token).hasMatch());
    EXPECT_EQ(token, DeviceService::deviceToken(kDevice, evening));
    EXPECT_NE(token, DeviceService::deviceToken(kDevice, morning.addDays(1)));
    EXPECT_NE(token, DeviceService::deviceToken("other", morning));
    EXPECT_NE(token, RelayIdentity::clientToken("0", kDevice, morning));
}

TEST_F(DeviceServiceTest, RecordFailuresGiveNoneAndAreLogged) {
    primary.on("/json", Reply::json(R"({"ip":"198.51.100.4"})"));
    {
        // A successful HTTP reply whose body carries an error still yields none, and the message
        // is logged in quotes.
        backend.set(backend.accessRecordReply, Reply::json(R"({"error":"rate limited"})"));
        DeviceService device(&client);
        LogCapture log;
        EXPECT_FALSE(awaitTask(device.recordDeviceAccess()));
        EXPECT_TRUE(log.contains("Error from record_device_access: \"rate limited\""));
    }
    {
        // A connection failure logs both the details and the wrapped failure message.
        BackendClient unreachable("http://127.0.0.1:9", FakeBackend::kAnonKey);
        DeviceService device(&unreachable);
        LogCapture log;
        EXPECT_FALSE(awaitTask(device.recordDeviceAccess()));
        EXPECT_TRUE(log.contains("Error details:"));
        EXPECT_TRUE(log.contains("Error recording device access: Failed to record device access"));
    }
}

class AccountStartupTest : public DeviceServiceTest {
protected:
    // Counts the record_device_access calls the backend received over the whole test.
    int accessRecords() const {
        return int(backend.requestsTo("/rest/v1/rpc/record_device_access").size());
    }
};

// Startup without a stored session records device access once. The second service starts from a
// session valid for another hour, and the count staying at 1 shows that a signed-in start sends no
// record.
TEST_F(AccountStartupTest, RecordsOnlyWhileSignedOut) {
    AuthService signedOut(std::make_unique<MemorySessionStore>(),
                          AuthConfig{backend.baseUrl(), FakeBackend::kAnonKey});
    awaitTask(runAccountStartup(signedOut));
    EXPECT_TRUE(signedOut.isInitialized());
    EXPECT_EQ(accessRecords(), 1);

    auto store = std::make_unique<MemorySessionStore>();
    const AccountSession session{
        "acc", "ref", QDateTime::currentSecsSinceEpoch() + 3600, {"uid-1", "ada@example.org", {}}};
    awaitTask(store->save(session.toJson()));
    AuthService signedIn(std::move(store), AuthConfig{backend.baseUrl(), FakeBackend::kAnonKey});
    awaitTask(runAccountStartup(signedIn));
    EXPECT_TRUE(signedIn.isAuthenticated());
    EXPECT_EQ(accessRecords(), 1);
}

TEST_F(AccountStartupTest, WithoutABackendNothingIsSent) {
    // An empty base URL leaves the service initialized but unavailable, and none of the three
    // servers may see a request.
    AuthService service(std::make_unique<MemorySessionStore>(), AuthConfig{"", "invalid_key"});
    awaitTask(runAccountStartup(service));
    EXPECT_TRUE(service.isInitialized());
    EXPECT_FALSE(service.isAvailable());
    EXPECT_TRUE(backend.http.requests().empty());
    EXPECT_TRUE(primary.requests().empty());
    EXPECT_TRUE(backup.requests().empty());
}

TEST_F(AccountStartupTest, UnreachableBackendDoesNotHoldUpTheStart) {
    // Startup must still complete and leave the service initialized but unauthenticated when the
    // backend URL is unreachable.
    AuthService service(std::make_unique<MemorySessionStore>(),
                        AuthConfig{"http://127.0.0.1:9", FakeBackend::kAnonKey});
    awaitTask(runAccountStartup(service));
    EXPECT_TRUE(service.isInitialized());
    EXPECT_FALSE(service.isAuthenticated());
}
