/*
 * Checks how chat requests reach each AI provider: directly when a model has a key of its own,
 * otherwise through a relay whose address carries the provider host, the user id, the device id
 * and a daily client token. The free tests cover the pieces that address is built from: URL
 * joining, the token, and the user and device id sources with their fallbacks. RelayTest then
 * sends real streaming requests to a fake server standing in as the relay and checks the exact
 * target and key header for each provider kind. The id sources are global to RelayIdentity, so
 * every test that replaces one sets it back to an empty function before it ends, or later tests
 * would see its values.
 */
#include "adapter_fixture.h"

#include "app_error.h"
#include "app_setting.h"
#include "build_settings.h"
#include "log_capture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

using Reply = FakeHttpServer::Reply;

// The join keeps exactly one slash between base and path, whichever side brings it. A path of "/"
// or "" adds nothing and leaves no trailing slash, while a longer path keeps its own trailing
// slash ("/v1/" gives ".../V/v1/"). A base without a scheme is joined the same way.
TEST(AllAIService, MadeUrlFromTwoPathJoinsWithOneSlash) {
    struct Case {
        const char *base, *path, *joined;
    };
    const Case cases[] = {
        {"https://a.example/v1/", "/chat/completions", "https://a.example/v1/chat/completions"},
        {"https://a.example/v1", "chat/completions", "https://a.example/v1/chat/completions"},
        {"https://a.example/v1/", "chat", "https://a.example/v1/chat"},
        {"R/H/0/D/T/macOS/V", "/v1/", "R/H/0/D/T/macOS/V/v1/"},
        {"R/H/0/D/T/macOS/V", "/", "R/H/0/D/T/macOS/V"},
        {"R/H/0/D/T/macOS/V", "", "R/H/0/D/T/macOS/V"},
        {"https://a.example/", "", "https://a.example"},
    };
    // The streamed base and path name the failing row, since all rows share one assertion.
    for (const Case &c : cases)
        EXPECT_EQ(AllAIService::madeUrlFromTwoPath(c.base, c.path), c.joined)
            << c.base << " + " << c.path;
}

// The token is 32 lowercase hex digits and depends only on the user id, the device id and the UTC
// calendar date of the given time.
TEST(RelayIdentity, TokenIsOneValuePerUtcDay) {
    // Qt::ISODate honours the offset in the text, so "Z" and "+08:00" give different instants for
    // the same clock time.
    const auto at = [](const char *iso) { return QDateTime::fromString(iso, Qt::ISODate); };
    const QString morning = RelayIdentity::clientToken("0", "dev-1", at("2024-05-01T00:00:00Z"));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(morning).hasMatch())
        << morning.toStdString();
    // The last second of the same UTC day still gives the morning's value.
    EXPECT_EQ(RelayIdentity::clientToken("0", "dev-1", at("2024-05-01T23:59:59Z")), morning);
    // 07:30 at UTC+8 is still the day before in UTC.
    EXPECT_EQ(RelayIdentity::clientToken("0", "dev-1", at("2024-05-02T07:30:00+08:00")), morning);
    // The next UTC day, another user and another device must each give a different token.
    EXPECT_NE(RelayIdentity::clientToken("0", "dev-1", at("2024-05-02T00:00:00Z")), morning);
    EXPECT_NE(RelayIdentity::clientToken("u-1", "dev-1", at("2024-05-01T12:00:00Z")), morning);
    EXPECT_NE(RelayIdentity::clientToken("0", "dev-2", at("2024-05-01T12:00:00Z")), morning);

    // The relay checks it with its own HMAC-SHA256: compare with openssl.
    QProcess openssl;
    // openssl's dgst with -hmac computes HMAC-SHA256 of its standard input keyed with the build's
    // secret. The input written below is user, device and date joined by newlines with no trailing
    // newline, which is the message the relay is expected to check.
    openssl.start("openssl", {"dgst", "-sha256", "-hmac", BuildSettings::clientTokenSecret});
    // The comparison needs the openssl command; without it the test is skipped rather than failed.
    if (!openssl.waitForStarted())
        GTEST_SKIP() << "no openssl command";
    openssl.write("0\ndev-1\n2024-05-01");
    // Closing standard input ends the message, so openssl can print the digest and exit.
    openssl.closeWriteChannel();
    ASSERT_TRUE(openssl.waitForFinished());
    // openssl ends its output line with the hex digest after the last space; section(' ', -1)
    // takes that field and trimmed() drops the newline.
    const QString digest =
        QString::fromLatin1(openssl.readAllStandardOutput()).section(' ', -1).trimmed();
    // The token is the first 32 hex digits of the digest, that is its first 128 bits.
    EXPECT_EQ(morning, digest.left(32));
}

// With no source the user id is "0", and a source that returns an empty string falls back to "0"
// as well.
TEST(RelayIdentity, UserIsZeroUntilSomeoneSignsIn) {
    EXPECT_EQ(RelayIdentity::getUserId(), "0");
    RelayIdentity::setUserIdSource([] { return QStringLiteral("u-42"); });
    EXPECT_EQ(RelayIdentity::getUserId(), "u-42");
    RelayIdentity::setUserIdSource([] { return QString(); });
    EXPECT_EQ(RelayIdentity::getUserId(), "0");
    // An empty function removes the source, so later tests start from the signed-out default.
    RelayIdentity::setUserIdSource({});
}

TEST(RelayIdentity, DeviceIdFallsBackToAnMd5OfTheTime) {
    EXPECT_EQ(RelayIdentity::getDeviceId(), CommonUtil::getDeviceId().isEmpty()
                                                ? RelayIdentity::getDeviceId()
                                                : CommonUtil::getDeviceId());
    // The fallback id is 16 lowercase hex digits.
    const QRegularExpression fallback("^[0-9a-f]{16}$");
    // The capture collects the log lines written while it exists, so the error below can be looked
    // for.
    LogCapture log;
    // A source that throws is caught: its message is logged and the fallback id is returned
    // instead.
    RelayIdentity::setDeviceIdSource([]() -> QString { throw AppError("no hardware id"); });
    EXPECT_TRUE(fallback.match(RelayIdentity::getDeviceId()).hasMatch());
    EXPECT_TRUE(log.contains("Error getting device ID: no hardware id"));
    // An empty id from the source is treated like a failure and also gets the fallback.
    RelayIdentity::setDeviceIdSource([] { return QString(); });
    EXPECT_TRUE(fallback.match(RelayIdentity::getDeviceId()).hasMatch());
    // Restores the default device source for the tests that follow.
    RelayIdentity::setDeviceIdSource({});
}

// The fixture makes the fake server the only relay and sets the Cloudflare account path segment to
// "acc", which appears in the Cloudflare target below.
class RelayTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        AppSetting::setUserStringConfig("proxy_urls", server.baseUrl());
        AppSetting::setUserStringConfig("cloudflarePathID", "acc");
    }
    // The relay's path prefix for host `host` today.
    static std::string prefix(const QString &host, const QString &user = "0") {
        const QString token =
            RelayIdentity::clientToken(user, "dev-1", QDateTime::currentDateTimeUtc());
        return QStringLiteral("/%1/%2/dev-1/%3/macOS/2.5.0").arg(host, user, token).toStdString();
    }
};

// Every row uses the API key "key", which sends the request through the relay. The device id
// "dev-1" takes the key's place, in the header each provider expects or, for Gemini, in the query.
// target is the provider's own path, which is appended after the relay prefix.
TEST_F(RelayTest, EveryProviderKindGoesThroughTheRelayWithTheDeviceIdAsKey) {
    struct Case {
        ModelType type;
        QString baseUrl;
        QString modelId;
        // Empty for the second qwen row: a base ending in "/" gets no path, so the request goes to
        // the bare prefix.
        std::string target; // after the relay prefix
        // Empty when the key travels in the query string instead of a header, which skips the
        // header check.
        std::string keyHeader;
        std::string key;
        std::string body;
    };
    const std::string &sse = OkReplies::chatCompletions;
    const std::string &claude = OkReplies::anthropic;
    const std::string &gemini = OkReplies::gemini;
    const std::string &cloudflare = OkReplies::cloudflare;
    const QString qwenRoot = BuildSettings::qwenRoot;
    const Case cases[] = {
        {ModelType::openai, "https://api.openai.com/v1", "gpt-4", "/v1/chat/completions",
         "authorization", "Bearer dev-1", sse},
        {ModelType::deepseek, "https://api.deepseek.com", "deepseek-chat", "/chat/completions",
         "authorization", "Bearer dev-1", sse},
        {ModelType::openrouter, "https://openrouter.ai/api/v1/", "x/y", "/api/v1/chat/completions",
         "authorization", "Bearer dev-1", sse},
        {ModelType::claude, "https://api.anthropic.com/v1", "claude-3", "/v1/messages", "x-api-key",
         "dev-1", claude},
        {ModelType::gemini, "https://generativelanguage.googleapis.com/v1", "gemini-2.0-flash",
         "/v1/models/gemini-2.0-flash:streamGenerateContent?key=dev-1", "", "", gemini},
        {ModelType::qwen, qwenRoot, "qwen-plus", "/compatible-mode/v1/chat/completions",
         "authorization", "Bearer dev-1", sse},
        {ModelType::qwen, qwenRoot + "/", "qwen-max", "", "authorization", "Bearer dev-1", sse},
        {ModelType::cloudflare, "https://api.cloudflare.com", "@cf/qwen/qwen1.5-7b-chat-awq",
         "/client/v4/accounts/acc/ai/run/@cf/qwen/qwen1.5-7b-chat-awq", "authorization",
         "Bearer dev-1", cloudflare},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baseUrl.toStdString());
        // The first prefix segment is the host of the provider's base URL, not the fake server's
        // host.
        const std::string host = QUrl(c.baseUrl).host().toStdString();
        const std::string full = prefix(QString::fromStdString(host)) + c.target;
        // The fake server routes on the path alone, so the Gemini query is cut off for the route
        // while the full target, query included, is compared below.
        const std::string path = full.substr(0, full.find('?'));
        server.on(path, Reply::stream({c.body}));
        const AIModel m = model(c.type, c.baseUrl, "key", c.modelId);
        service.setAIModel(m, "macOS", "2.5.0");
        const Outcome outcome = collect(service.chatStream("Hi", {}));
        EXPECT_EQ(outcome.pieces.join(QString()), "ok");
        EXPECT_TRUE(outcome.ended()) << outcome.failure().toStdString();
        // back() is the request this row has just made.
        const auto request = server.requests().back();
        EXPECT_EQ(request.target, full);
        if (!c.keyHeader.empty()) {
            EXPECT_EQ(request.header(c.keyHeader), c.key);
        }
    }
}

// A signed-in user's id replaces "0" as the second segment of the relay address.
TEST_F(RelayTest, TheSignedInAccountIsInTheAddress) {
    RelayIdentity::setUserIdSource([] { return QStringLiteral("u-42"); });
    const std::string path = prefix("api.openai.com", "u-42") + "/v1/chat/completions";
    server.on(path, Reply::stream({"data: [DONE]\n\n"}));
    service.setAIModel(model(ModelType::openai, "https://api.openai.com/v1", "key"), "macOS",
                       "2.5.0");
    EXPECT_TRUE(collect(service.chatStream("Hi", {})).ended());
    // Restores the signed-out default so later tests see user "0".
    RelayIdentity::setUserIdSource({});
    EXPECT_EQ(onlyRequest().path, path);
}

// An empty key counts as the model's own key, just as "sk-own" does: both requests reach the base
// URL's path with no relay prefix.
TEST_F(RelayTest, AnOwnKeyGoesDirectEvenWhenEmpty) {
    server.on("/v1/chat/completions", Reply::stream({"data: [DONE]\n\n"}));
    for (const char *key : {"", "sk-own"}) {
        service.setAIModel(model(ModelType::openai, server.baseUrl() + "/v1", key), "macOS", "1");
        EXPECT_TRUE(collect(service.chatStream("Hi", {})).ended()) << key;
        EXPECT_EQ(server.requests().back().path, "/v1/chat/completions");
    }
}

// Counting device id reads shows whether setAIModel set the model up again. An identical model is
// skipped (one read). Changing sort makes the model unequal, so it is set up again (two reads),
// yet the address stays the same because sort does not enter it.
TEST_F(RelayTest, AnEqualModelIsNotSetUpAgain) {
    int deviceReads = 0;
    RelayIdentity::setDeviceIdSource([&deviceReads] {
        ++deviceReads;
        return QStringLiteral("dev-1");
    });
    const AIModel m = model(ModelType::openai, "https://api.openai.com/v1", "key");
    service.setAIModel(m, "macOS", "2.5.0");
    const QString address = service.requestBaseUrl();
    service.setAIModel(m, "macOS", "2.5.0");
    EXPECT_EQ(deviceReads, 1);
    AIModel other = m;
    other.sort = 1;
    service.setAIModel(other, "macOS", "2.5.0");
    EXPECT_EQ(deviceReads, 2);
    EXPECT_EQ(service.requestBaseUrl(), address);
    // The address is the relay base, then the prefix, then the "/v1" path of the provider's base
    // URL.
    EXPECT_EQ(address.toStdString(),
              server.baseUrl().toStdString() + prefix("api.openai.com") + "/v1");
}

// Two relay settings fail before anything is sent: an empty proxy_urls, and an address without a
// scheme. Each failure reaches the stream as a message naming the model.
TEST_F(RelayTest, AMissingOrRelativeRelayFailsClearlyAndSendsNothing) {
    const AIModel m = model(ModelType::openai, "https://api.openai.com/v1", "key");
    AppSetting::setUserStringConfig("proxy_urls", "");
    service.setAIModel(m, "macOS", "2.5.0");
    Outcome outcome = collect(service.chatStream("Hi", {}));
    EXPECT_EQ(outcome.failure(),
              "Error in Test Model chat: No relay server is configured: models without their own "
              "API key need a relay address (setting \"proxy_urls\")");

    AppSetting::setUserStringConfig("proxy_urls", "relay.example.com");
    AppSetting::setUserIntConfig("proxyurl_index", 0);
    service.setAIModel(m, "macOS", "2.5.0");
    outcome = collect(service.chatStream("Hi", {}));
    EXPECT_EQ(outcome.failure(), "Error in Test Model chat: The relay server address "
                                 "\"relay.example.com\" is not an absolute http(s) address");
    // Neither failure reached the server.
    EXPECT_TRUE(server.requests().empty());

    // Once the configuration brings a relay, the same model is set up again and works.
    AppSetting::setUserStringConfig("proxy_urls", server.baseUrl());
    server.on(prefix("api.openai.com") + "/v1/chat/completions",
              Reply::stream({"data: [DONE]\n\n"}));
    service.setAIModel(m, "macOS", "2.5.0");
    EXPECT_TRUE(collect(service.chatStream("Hi", {})).ended());
    // Exactly one request: the working one, which also shows the failed set-ups were not kept as a
    // set-up equal model.
    EXPECT_EQ(server.requests().size(), 1u);
}
