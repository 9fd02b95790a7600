// The app's own requests, built by its provider clients, through the relay.
#include "adapter_fixture.h"
#include "cli_fixture.h"
#include "relay_fixture.h"

#include "app_setting.h"
#include "build_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using Reply = FakeHttpServer::Reply;
using nlohmann::json;

namespace {
const std::string kQwenHost = QUrl(BuildSettings::qwenRoot).host().toStdString();
} // namespace

class RelayAppTest : public AdapterTest, public RelayFixture {};

TEST_F(RelayAppTest, EveryProviderKindReachesItsProviderWithTheDeployersKey) {
    json cloudflare = providerEntry("api.cloudflare.com", server);
    cloudflare["account_id"] = "our-acct";
    startRelay({{"providers",
                 {providerEntry("api.openai.com", server),
                  providerEntry("api.deepseek.com", server), providerEntry("openrouter.ai", server),
                  providerEntry("api.anthropic.com", server, "x-api-key"),
                  providerEntry("generativelanguage.googleapis.com", server, "query"),
                  providerEntry(kQwenHost, server), cloudflare}}},
               BuildSettings::clientTokenSecret);
    AppSetting::setUserStringConfig("proxy_urls", QString::fromStdString(relayBase()));
    AppSetting::setUserStringConfig("cloudflarePathID", "app-acct");

    struct Case {
        ModelType type;
        QString baseUrl;
        QString modelId;
        std::string upstreamTarget;
        std::string keyHeader; // "" when the key is in the query
        std::string body;
    };
    const std::string &sse = OkReplies::chatCompletions;
    const std::string &claude = OkReplies::anthropic;
    const std::string &gemini = OkReplies::gemini;
    const Case cases[] = {
        {ModelType::openai, "https://api.openai.com/v1", "gpt-4", "/v1/chat/completions",
         "authorization", sse},
        {ModelType::deepseek, "https://api.deepseek.com", "deepseek-chat", "/chat/completions",
         "authorization", sse},
        {ModelType::openrouter, "https://openrouter.ai/api/v1/", "x/y", "/api/v1/chat/completions",
         "authorization", sse},
        {ModelType::claude, "https://api.anthropic.com/v1", "claude-3", "/v1/messages", "x-api-key",
         claude},
        {ModelType::gemini, "https://generativelanguage.googleapis.com/v1", "gemini-2.0-flash",
         "/v1/models/gemini-2.0-flash:streamGenerateContent?key=deployer-key-"
         "generativelanguage.googleapis.com",
         "", gemini},
        {ModelType::qwen, BuildSettings::qwenRoot, "qwen-plus",
         "/compatible-mode/v1/chat/completions", "authorization", sse},
        {ModelType::cloudflare, "https://api.cloudflare.com", "@cf/qwen/qwen1.5-7b-chat-awq",
         "/client/v4/accounts/our-acct/ai/run/@cf/qwen/qwen1.5-7b-chat-awq", "authorization",
         OkReplies::cloudflare},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baseUrl.toStdString());
        const std::string host = QUrl(c.baseUrl).host().toStdString();
        const std::string path = c.upstreamTarget.substr(0, c.upstreamTarget.find('?'));
        // Cut mid-body: the relay must pass pieces on, not re-frame the text.
        const size_t half = c.body.size() / 2;
        server.on(path, Reply::stream({c.body.substr(0, half), c.body.substr(half)}));
        const Outcome outcome = send(model(c.type, c.baseUrl, "key", c.modelId));
        EXPECT_EQ(outcome.pieces.join(QString()), "ok");
        EXPECT_TRUE(outcome.ended()) << outcome.failure().toStdString();
        const auto request = server.requests().back();
        EXPECT_EQ(request.target, c.upstreamTarget);
        if (!c.keyHeader.empty()) {
            EXPECT_NE(request.header(c.keyHeader).find("deployer-key-" + host), std::string::npos);
        }
    }
}

TEST_F(RelayAppTest, AProviderRefusalReachesTheUserWithItsText) {
    startRelay({{"providers", {providerEntry("api.openai.com", server)}}},
               BuildSettings::clientTokenSecret);
    AppSetting::setUserStringConfig("proxy_urls", QString::fromStdString(relayBase()));
    server.on("/v1/chat/completions",
              Reply::json(R"({"error":{"message":"model overloaded"}})", 503));
    const Outcome outcome = send(model(ModelType::openai, "https://api.openai.com/v1", "key"));
    EXPECT_NE(outcome.failure().indexOf("model overloaded"), -1) << outcome.failure().toStdString();
}

class RelayCliTest : public CliTest, public RelayFixture {};

TEST_F(RelayCliTest, TheCliSendsABuiltInModelThroughTheRelay) {
    startRelay({{"providers", {providerEntry("api.openai.com", server)}}},
               BuildSettings::clientTokenSecret);
    // The settings file the CLI reads: the one outside Qt's test mode.
    QStandardPaths::setTestModeEnabled(false);
    const QString settingsPath = AppSetting::storePath();
    QStandardPaths::setTestModeEnabled(true);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath).path()));
    QFile settings(settingsPath);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(json({{"proxy_urls", relayBase()}}).dump().c_str());
    settings.close();
    QFile file(modelFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json({{"id", "built-in"},
                     {"productName", "Built-in"},
                     {"modelId", "gpt-4o-mini"},
                     {"baseUrl", "https://api.openai.com/v1"},
                     {"apiKey", "key"},
                     {"type", "ModelType.openai"}})
                   .dump()
                   .c_str());
    file.close();
    server.on("/v1/chat/completions", Reply::stream({chunk("Hello"), chunk(" from"),
                                                     chunk(" the relay"), "data: [DONE]\n\n"}));

    const Run sent = run({"send", "--model-json", modelFile, "Say hello"});
    EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    EXPECT_EQ(sent.out.trimmed(), "Hello from the relay");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer deployer-key-api.openai.com");
}
