#pragma once

#include "ai_test_util.h"

#include "all_ai_service.h"
#include "common_util.h"
#include "fake_http_server.h"
#include "provider_timeouts.h"
#include "relay_identity.h"
#include "temp_home.h"

// A reply of "ok" in each provider's stream format.
struct OkReplies {
    static inline const std::string chatCompletions =
        "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\ndata: [DONE]\n\n";
    static inline const std::string anthropic =
        "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":"
        "{\"type\":\"text_delta\",\"text\":\"ok\"}}\n\n"
        "data: {\"type\":\"message_stop\"}\n\n";
    static inline const std::string gemini =
        "[{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"ok\"}]}}]}]";
    static inline const std::string cloudflare = "data: {\"response\":\"ok\"}\n\ndata: [DONE]\n\n";
};

// A temporary home, a fixed device id, a loopback provider and a service.
class AdapterTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        RelayIdentity::setDeviceIdSource([] { return QStringLiteral("dev-1"); });
    }
    void TearDown() override {
        RelayIdentity::setDeviceIdSource({});
        ProviderTimeouts::overrideHeaders(std::nullopt);
        ProviderTimeouts::overrideIdle(std::nullopt);
        TempHomeTest::TearDown();
    }

    static AIModel model(ModelType type, const QString &baseUrl, const QString &apiKey,
                         const QString &modelId = QStringLiteral("m-1")) {
        AIModel m;
        m.id = QStringLiteral("id-") + modelId;
        m.productName = QStringLiteral("Test Model");
        m.modelId = modelId;
        m.baseUrl = baseUrl;
        m.publisher = QStringLiteral("Tester");
        m.apiKey = apiKey;
        m.type = type;
        return m;
    }

    // Sets the model on the service and sends `text` after `history`.
    Outcome send(const AIModel &m, const ChatHistory &history = {},
                 const QString &text = QStringLiteral("Hi")) {
        service.setAIModel(m, QStringLiteral("macOS"), CommonUtil::getAppVersion());
        return collect(service.chatStream(text, history));
    }

    FakeHttpServer::Request onlyRequest() const {
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? FakeHttpServer::Request() : requests.front();
    }

    FakeHttpServer server;
    AllAIService service;
};

// Covers every rule of history conversion: the system instruction, roles, a
// missing role, a missing or empty content, and text that needs escaping.
inline ChatHistory sampleHistory() {
    return {
        {{"role", "system"}, {"content", "Be brief."}},
        {{"role", "user"}, {"content", "Hi"}},
        {{"role", "assistant"}, {"content", "Hello"}},
        {{"content", "no role"}},
        {{"role", "user"}},
        {{"role", "user"}, {"content", ""}},
    };
}
