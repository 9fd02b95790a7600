/*
 * Drives AllAIService, and in places AnthropicClient, GeminiClient and TextChatModel directly,
 * against a loopback FakeHttpServer. For each provider type it checks the request that goes out
 * (method, target, headers and exact JSON body) and how the streamed reply is split into answer
 * pieces, reasoning and token-count pairs. Recorded replies are cut into uneven reads, so the
 * parsers must rebuild lines and characters that span reads. Further cases cover error statuses,
 * retries after 503, hang-ups, errors inside the stream, cancellation, time-outs, Gemini
 * addressing and key encoding, and pictures. Time-out overrides set here are cleared again by
 * AdapterTest::TearDown.
 */
#include "adapter_fixture.h"

#include "anthropic_client.h"
#include "app_error.h"
#include "app_setting.h"
#include "build_settings.h"
#include "gemini_client.h"
#include "json_text.h"
#include "log_capture.h"
#include "provider_timeouts.h"
#include "text_chat_model.h"

#include <QNetworkAccessManager>
#include <QTest>
#include <QUrl>

#include <thread>

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {
// Holds CJK text, an emoji outside the Basic Multilingual Plane and double quotes. The expected
// bodies show only the quotes escaped, as \", and the rest sent as raw UTF-8.
const QString kText = QString::fromUtf8("你好 \"🌍\"");

// Splits a recorded reply into uneven network pieces, some inside characters.
std::vector<std::string> chopped(const std::string &body) {
    std::vector<std::string> pieces;
    // Trace: the sizes run 7, 12, 17, 22 and 27, then 27 % 23 + 5 = 9, then 14, 19 and 24, then 24
    // % 23 + 5 = 6, and so on. substr clamps the last piece to what remains, so no byte is lost or
    // repeated.
    for (size_t at = 0, step = 7; at < body.size(); at += step, step = step % 23 + 5)
        pieces.push_back(body.substr(at, step));
    return pieces;
}
} // namespace

// The base address ends in "/v1/", yet the target has a single slash before chat/completions, so
// joining the two does not double the slash.
TEST_F(AdapterTest, OpenAISendsTheRequestAndStreamsTheReply) {
    server.on("/v1/chat/completions", Reply::stream(chopped(fixture("openai.sse"))));
    const Outcome outcome =
        send(model(ModelType::openai, server.baseUrl() + "/v1/", "sk-test", "gpt-4o"),
             sampleHistory(), kText);
    EXPECT_TRUE(outcome.ended()) << outcome.failure().toStdString();
    // The pieces follow the reply's events rather than the reads that chopped made, and characters
    // split across reads come out whole.
    EXPECT_EQ(outcome.pieces,
              QStringList({"Hello", ", 世界", " 🦊!", QString::fromUtf8("\n你😀 \"q\"")}));
    // A single token-count pair arrives for this reply, which fits the include_usage request seen
    // in the body below.
    EXPECT_EQ(outcome.usage, (std::vector<std::pair<qint64, qint64>>{{9, 12}}));

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/chat/completions");
    // The key is sent as a Bearer token. The deepseek test below shows that an empty key drops the
    // header entirely.
    EXPECT_EQ(request.header("authorization"), "Bearer sk-test");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("openai-beta"), "assistants=v2");
    EXPECT_EQ(request.header("x-title"), "Verbisle");
    EXPECT_EQ(request.header("http-referer"), BuildSettings::websiteUrl);
    // These are the OpenAI history rules. The system message stays in messages, a message without
    // a role goes out as assistant, and missing or empty content becomes "". When the model sets
    // no temperature, the defaults are a temperature of 0.7 and a top_p of 1.0.
    EXPECT_EQ(request.body,
              R"({"model":"gpt-4o","messages":[{"role":"system","content":"Be brief."},)"
              R"({"role":"user","content":"Hi"},{"role":"assistant","content":"Hello"},)"
              R"({"role":"assistant","content":"no role"},{"role":"user","content":""},)"
              R"({"role":"user","content":""},{"role":"user","content":"你好 \"🌍\""}],)"
              R"("frequency_penalty":0.0,"n":1,"presence_penalty":0.0,"stream":true,)"
              R"("stream_options":{"include_usage":true},"temperature":0.7,"top_p":1.0})");
}

// A deepseek model on the bare server address posts to /chat/completions. With an empty key, the
// request carries no authorization header at all, not even a bare "Bearer ".
TEST_F(AdapterTest, OpenAIWithoutKeySendsNoAuthorization) {
    server.on("/chat/completions", Reply::stream({"data: [DONE]\n\n"}));
    EXPECT_TRUE(send(model(ModelType::deepseek, server.baseUrl(), "")).ended());
    EXPECT_EQ(onlyRequest().headers.count("authorization"), 0u);
}

// A base of "/v1" without a trailing slash still yields /v1/messages, and the model's temperature
// of 1.0 replaces the default in the body.
TEST_F(AdapterTest, AnthropicSendsTheRequestAndStreamsEveryEvent) {
    server.on("/v1/messages", Reply::stream(chopped(fixture("anthropic.sse"))));
    AIModel m = model(ModelType::claude, server.baseUrl() + "/v1", "ak-test", "claude-3-5-sonnet");
    m.temperature = 1.0;
    const Outcome outcome = send(m, sampleHistory(), kText);
    EXPECT_TRUE(outcome.ended()) << outcome.failure().toStdString();
    // Every stream event yields a piece, so events without text show up as empty strings around
    // the three text deltas.
    EXPECT_EQ(outcome.pieces, QStringList({"", "", "", "Hi", " 你好", " 🎉", "", "", ""}));
    // Two count pairs arrive, and the second one carries -1 in its first slot.
    EXPECT_EQ(outcome.usage, (std::vector<std::pair<qint64, qint64>>{{25, 1}, {-1, 15}}));

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), "ak-test");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("anthropic-beta"),
              "message-batches-2024-09-24,prompt-caching-2024-07-31,computer-use-2024-10-22");
    // The system message moves to a top-level "system" field, each message lists content before
    // role, and a roleless message is sent as assistant. With no limit set on the model,
    // max_tokens is 409600.
    EXPECT_EQ(
        request.body,
        R"({"model":"claude-3-5-sonnet","system":"Be brief.",)"
        R"("messages":[{"content":"Hi","role":"user"},{"content":"Hello","role":"assistant"},)"
        R"({"content":"no role","role":"assistant"},{"content":"","role":"user"},)"
        R"({"content":"","role":"user"},{"content":"你好 \"🌍\"","role":"user"}],)"
        R"("max_tokens":409600,"temperature":1.0,"stream":true})");
}

// The model id goes into the path and the key into the query string, and the base's "/v1" is kept
// as the API version.
TEST_F(AdapterTest, GeminiStreamsFromTheModelsOwnId) {
    server.on("/v1/models/gemini-2.0-flash:streamGenerateContent",
              Reply::stream(chopped(fixture("gemini.json")), "application/json"));
    const Outcome outcome =
        send(model(ModelType::gemini, server.baseUrl() + "/v1", "g-key", "gemini-2.0-flash"),
             sampleHistory(), kText);
    EXPECT_TRUE(outcome.ended()) << outcome.failure().toStdString();
    // The third piece keeps quotes, braces and brackets inside a JSON string. Splitting the reply
    // array must therefore not treat brackets inside strings as structure.
    EXPECT_EQ(outcome.pieces,
              QStringList({"Hello", " 世界 🌍", "with \"quotes\" and } braces ] [", ""}));
    // Counts arrive with more than one chunk, and the first pair has -1 in its second slot.
    EXPECT_EQ(outcome.usage, (std::vector<std::pair<qint64, qint64>>{{8, -1}, {8, 12}}));

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/models/gemini-2.0-flash:streamGenerateContent?key=g-key");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // Only messages with non-empty text survive. The roleless one, the one without content and the
    // empty one are all dropped, assistant becomes "model", and the system message moves to
    // systemInstruction. Unset sampling fields go out as null.
    EXPECT_EQ(request.body, R"({"systemInstruction":{"parts":[{"text":"Be brief."}]},)"
                            R"("contents":[{"parts":[{"text":"Hi"}],"role":"user"},)"
                            R"({"parts":[{"text":"Hello"}],"role":"model"},)"
                            R"({"parts":[{"text":"你好 \"🌍\""}],"role":"user"}],)"
                            R"("generationConfig":{"stopSequences":null,"temperature":0.7,)"
                            R"("maxOutputTokens":409600,"topP":null,"topK":null}})");
}

// Recorded replies of reasoning models over loopback: the thinking and the
// token counts reach the stream's own signals, never the answer.
TEST_F(AdapterTest, ReasoningAndTokenCountsArriveApartFromTheAnswer) {
    using Counts = std::vector<std::pair<qint64, qint64>>;
    // Each case pairs a recorded reply with two strings. base is appended to the server URL to
    // build the model, and path is where the server answers. An empty base lets each provider pick
    // its own default path, and for Qwen the base is the whole endpoint.
    struct Case {
        const char *fixture;
        ModelType type;
        const char *base; // under the server
        const char *path;
        QStringList reasoning;
        QStringList pieces;
        Counts usage;
        // The Gemini case replaces this with its own JSON content type.
        std::string contentType = "text/event-stream";
    };
    const Case cases[] = {
        {"deepseek_reasoning.sse",
         ModelType::deepseek,
         "/ds",
         "/ds/chat/completions",
         {"The user greets me in Chinese: 你好", " 🤔 so I answer", " in kind."},
         {"你好", "! 👋"},
         Counts{{11, 64}}},
        {"openrouter_reasoning.sse",
         ModelType::openrouter,
         "/or",
         "/or/chat/completions",
         {"Plan: greet 🌞", " back."},
         {"Good", " morning ☀️"},
         Counts{{7, 30}}},
        {"anthropic_thinking.sse",
         ModelType::claude,
         "",
         "/messages",
         {"你好 is a greeting,", " so I greet back 🤝."},
         {"", "", "", "", "", "", "Hello, 世界", "", "", ""},
         Counts{{1236, 4}, {-1, 87}}},
        {"gemini_thoughts.json",
         ModelType::gemini,
         "",
         "/v1beta/models/m-1:streamGenerateContent",
         {"**Weighing the greeting**\n\n你好 asks for", " a warm reply 🤔", " and a wave."},
         {"Hello", ", 世界 🌍"},
         Counts{{9, 40}, {9, 53}, {9, 58}},
         "application/json; charset=UTF-8"},
        {"qwen_reasoning.sse",
         ModelType::qwen,
         "/qwen",
         "/qwen",
         {"好的，用户在", "打招呼 🙂"},
         {"你好", "！"},
         Counts{{12, 60}}},
    };
    // One server serves every case. Each case adds its own route, and send() sets a new model on
    // the same service, so the request goes to that case's path.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        server.on(c.path, Reply::stream(chopped(fixture(c.fixture)), c.contentType));
        const Outcome outcome = send(model(c.type, server.baseUrl() + c.base, "k"));
        EXPECT_TRUE(outcome.ended()) << outcome.failure().toStdString();
        // Reasoning text must reach outcome.reasoning only, and the answer must reach pieces only.
        EXPECT_EQ(outcome.reasoning, c.reasoning);
        EXPECT_EQ(outcome.pieces, c.pieces);
        EXPECT_EQ(outcome.usage, c.usage);
    }
}

// A thinking budget asks for thinking where the provider takes one; without
// it the bodies stay as they were (see the tests above).
TEST(RequestBodies, AThinkingBudgetAsksForThinking) {
    // Builds the Anthropic body directly, with no network. The temperature of 0.5 is set but never
    // appears in the expected bodies once thinking is on.
    const auto anthropic = [](qint64 maxTokens, qint64 budget) {
        AIModel m;
        m.modelId = "m";
        m.temperature = 0.5;
        m.maxTokens = maxTokens;
        m.thinkingBudget = budget;
        return JsonText::dump(AnthropicClient::messageRequestBody(m, "Hi", {}));
    };
    const std::string head = R"({"model":"m","messages":[{"content":"Hi","role":"user"}],)";
    // 8192 is above the budget of 2048, so it is sent unchanged.
    EXPECT_EQ(anthropic(8192, 2048), head + R"("max_tokens":8192,)"
                                            R"("thinking":{"type":"enabled","budget_tokens":2048},)"
                                            R"("stream":true})");
    // max_tokens must exceed the budget: the answer keeps its own limit on top.
    EXPECT_EQ(anthropic(1024, 4096), head + R"("max_tokens":5120,)"
                                            R"("thinking":{"type":"enabled","budget_tokens":4096},)"
                                            R"("stream":true})");
    // Equal values: 4096 is not above a budget of 4096, so max_tokens becomes 4096 + 4096 = 8192.
    // Likewise, 1024 + 4096 = 5120 above.
    EXPECT_EQ(anthropic(4096, 4096), head + R"("max_tokens":8192,)"
                                            R"("thinking":{"type":"enabled","budget_tokens":4096},)"
                                            R"("stream":true})");

    // No model id, temperature or system message is set. The Gemini body keeps the default
    // temperature of 0.7, has no systemInstruction, and adds a thinkingConfig with includeThoughts
    // after the output limit.
    AIModel g;
    g.maxTokens = 8192;
    g.thinkingBudget = 1024;
    EXPECT_EQ(JsonText::dump(GeminiClient::generateContentBody(g, "Hi", {})),
              R"({"contents":[{"parts":[{"text":"Hi"}],"role":"user"}],)"
              R"("generationConfig":{"stopSequences":null,"temperature":0.7,)"
              R"("maxOutputTokens":8192,"topP":null,"topK":null,)"
              R"("thinkingConfig":{"includeThoughts":true,"thinkingBudget":1024}}})");
}

// The Gemini address rules: a bare host or "/" gets /v1beta, and a path already naming /v1 or
// /v1beta is kept. Any other path gets /v1beta appended, and a model id that already starts with
// "models/" is not prefixed a second time.
TEST_F(AdapterTest, GeminiAddressesUnderTheRightApiVersion) {
    struct Case {
        QString base;
        QString modelId;
        std::string target;
    };
    const QString root = server.baseUrl();
    const Case cases[] = {
        {root, "gemini-pro", "/v1beta/models/gemini-pro:streamGenerateContent?key=k"},
        {root + "/", "gemini-pro", "/v1beta/models/gemini-pro:streamGenerateContent?key=k"},
        {root + "/v1/", "models/gemini-x", "/v1/models/gemini-x:streamGenerateContent?key=k"},
        {root + "/v1beta", "gemini-y", "/v1beta/models/gemini-y:streamGenerateContent?key=k"},
        {root + "/proxy", "gemini-z", "/proxy/v1beta/models/gemini-z:streamGenerateContent?key=k"},
    };
    // A fresh service per case builds its client from that case's address. No route is registered,
    // so only the target of the latest recorded request is checked, not the outcome.
    for (const Case &c : cases) {
        AllAIService fresh;
        fresh.setAIModel(model(ModelType::gemini, c.base, "k", c.modelId), "macOS", "1");
        collect(fresh.chatStream("Hi", {}));
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().target, c.target) << c.base.toStdString();
    }
}

// Qwen uses the custom address as the full request URL and adds no path of its own.
TEST_F(AdapterTest, QwenUsesTheCustomAddressAsTheWholeEndpoint) {
    server.on("/compatible-mode/v1/chat/completions", Reply::stream(chopped(fixture("qwen.sse"))));
    const Outcome outcome =
        send(model(ModelType::qwen, server.baseUrl() + "/compatible-mode/v1/chat/completions",
                   "q-key", "qwen-plus"),
             sampleHistory(), kText);
    EXPECT_TRUE(outcome.ended()) << outcome.failure().toStdString();
    // The reply starts with an empty piece before the two text pieces.
    EXPECT_EQ(outcome.pieces, QStringList({"", "我是", "通义千问 🤖"}));
    EXPECT_EQ(outcome.usage, (std::vector<std::pair<qint64, qint64>>{{22, 17}}));

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/compatible-mode/v1/chat/completions");
    EXPECT_EQ(request.header("authorization"), "Bearer q-key");
    EXPECT_EQ(request.header("content-type"), "application/json");
    // Qwen asks for an event stream, while the OpenAI request above sends application/json as its
    // accept header.
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.header("cache-control"), "no-cache");
    // The connection header is compared in lower case, so either capitalisation passes.
    EXPECT_EQ(QByteArray::fromStdString(request.header("connection")).toLower(), "keep-alive");
    // Unlike the OpenAI rules, a roleless message goes out as user. The body carries only model,
    // messages and the stream options, with no sampling fields.
    EXPECT_EQ(request.body,
              R"({"model":"qwen-plus","messages":[{"role":"system","content":"Be brief."},)"
              R"({"role":"user","content":"Hi"},{"role":"assistant","content":"Hello"},)"
              R"({"role":"user","content":"no role"},{"role":"user","content":""},)"
              R"({"role":"user","content":""},{"role":"user","content":"你好 \"🌍\""}],)"
              R"("stream":true,"stream_options":{"include_usage":true}})");
}

// The account id comes from the cloudflarePathID setting and forms
// /client/v4/accounts/<id>/ai/run/<model id>. The base's trailing slash is not doubled.
TEST_F(AdapterTest, CloudflareSendsTheRequestAndStreamsTheReply) {
    AppSetting::setUserStringConfig("cloudflarePathID", "0123456789abcdef0123456789abcdef");
    server.on("/client/v4/accounts/0123456789abcdef0123456789abcdef/ai/run/@cf/meta/llama-3.3",
              Reply::stream(chopped(fixture("cloudflare.sse"))));
    AIModel m =
        model(ModelType::cloudflare, server.baseUrl() + "/", "cf-key", "@cf/meta/llama-3.3");
    // The model's own output limit is sent as max_tokens.
    m.maxTokens = 2048;
    const ChatHistory history = {{{"role", "system"}, {"content", "Be brief."}},
                                 {{"role", "user"}, {"content", "Hi"}},
                                 {{"role", "assistant"}, {"content", "Hello"}}};
    const Outcome outcome = send(m, history, kText);
    EXPECT_TRUE(outcome.ended()) << outcome.failure().toStdString();
    EXPECT_EQ(outcome.pieces, QStringList({"Hello", " 世界", " 🚀"}));
    EXPECT_EQ(outcome.usage, (std::vector<std::pair<qint64, qint64>>{{12, 3}}));

    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("authorization"), "Bearer cf-key");
    // Cloudflare's content type names its charset, unlike the other adapters.
    EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    // The body has no model field, because the model id is already in the path.
    EXPECT_EQ(request.body,
              R"({"messages":[{"role":"system","content":"Be brief."},)"
              R"({"role":"user","content":"Hi"},{"role":"assistant","content":"Hello"},)"
              R"({"role":"user","content":"你好 \"🌍\""}],"max_tokens":2048,"temperature":0.7,)"
              R"("stream":true})");
}

// TextChatModel is driven without the service. Once the stream ends, it appends the user turn and
// the joined assistant reply ("Hel" + "lo" = "Hello") to its own message list.
TEST_F(AdapterTest, CloudflareChatKeepsTheReplyOnlyWhenItEnds) {
    server.on("/client/v4/accounts/acc/ai/run/m",
              Reply::stream({"data: {\"response\":\"Hel\"}\n\n", "data: {\"response\":\"lo\"}\n\n",
                             "data: [DONE]\n\n"}));
    QNetworkAccessManager network;
    TextChatModel chat(&network, "acc", "key", server.baseUrl(), 100, "m", 0.5);
    // The preloaded system message stays first in the list.
    chat.loadMessages({{{"role", "system"}, {"content", "s"}}});
    EXPECT_TRUE(collect(chat.chatStream("Hi", {}, nullptr)).ended());
    EXPECT_EQ(
        chat.messages(),
        QList<ChatMessage>({{Role::system, "s"}, {Role::user, "Hi"}, {Role::assistant, "Hello"}}));

    // Fifty events 40 ms apart take about 2 s, far longer than the 300 ms wait below, so the reply
    // is still open when it is cancelled.
    auto drip = Reply::stream(std::vector<std::string>(50, "data: {\"response\":\"x\"}\n\n"));
    drip.pause = 40ms;
    server.on("/client/v4/accounts/acc/ai/run/slow", drip);
    TextChatModel slow(&network, "acc", "key", server.baseUrl(), 100, "slow", 0.5);
    ReplyStream *stream = slow.chatStream("Hi", {}, nullptr);
    // The connection cancels the reply from inside its first pieceReceived, so the reply never
    // ends. The check below shows that only the user turn is kept.
    QObject::connect(stream, &ReplyStream::pieceReceived, stream, &ReplyStream::cancel);
    QTest::qWait(300);
    EXPECT_EQ(slow.messages(), QList<ChatMessage>({{Role::user, "Hi"}}));
    // The test deletes the stream returned by chatStream once it is done with it.
    delete stream;
}

// An account id of only spaces is refused as empty, and so is a key of a single space.
TEST_F(AdapterTest, CloudflareFailsToBuildWithoutAccountOrKey) {
    AppSetting::setUserStringConfig("cloudflarePathID", "  ");
    const AIModel m = model(ModelType::cloudflare, server.baseUrl(), "cf-key");
    EXPECT_THROW(
        try { service.setAIModel(m, "macOS", "1"); } catch (const AppError &e) {
            EXPECT_EQ(e.message(), "Account ID cannot be empty");
            throw;
        },
        AppError);
    AppSetting::setUserStringConfig("cloudflarePathID", "acc");
    const AIModel blank = model(ModelType::cloudflare, server.baseUrl(), " ", "other");
    EXPECT_THROW(
        try { service.setAIModel(blank, "macOS", "1"); } catch (const AppError &e) {
            EXPECT_EQ(e.message(), "API Key cannot be empty");
            throw;
        },
        AppError);
}

// After a failed setAIModel, the service keeps no working client. The next send fails with "not
// initialized", and the server sees no second request, so the first model's client is not reused.
TEST_F(AdapterTest, AFailedBuildLeavesNoClientOfAnEarlierModelInPlace) {
    AppSetting::setUserStringConfig("cloudflarePathID", "acc");
    server.on("/client/v4/accounts/acc/ai/run/first", Reply::stream({"data: [DONE]\n\n"}));
    EXPECT_TRUE(send(model(ModelType::cloudflare, server.baseUrl(), "cf-key", "first")).ended());
    EXPECT_THROW(service.setAIModel(model(ModelType::cloudflare, server.baseUrl(), "", "second"),
                                    "macOS", "1"),
                 AppError);
    const Outcome outcome = collect(service.chatStream("Hi", {}));
    EXPECT_EQ(outcome.failure(), "Error in Test Model chat: Error communicating with Cloudflare: "
                                 "Cloudflare chat is not initialized");
    EXPECT_EQ(server.requests().size(), 1u);
}

// A role that Cloudflare cannot send fails the stream before any request goes out, which leaves
// the server's list empty.
TEST_F(AdapterTest, CloudflareRefusesARoleItCannotSend) {
    AppSetting::setUserStringConfig("cloudflarePathID", "acc");
    const Outcome outcome = send(model(ModelType::cloudflare, server.baseUrl(), "cf-key"),
                                 {{{"role", "tool"}, {"content", "x"}}});
    EXPECT_EQ(outcome.failure(),
              "Error in Test Model chat: Error communicating with Cloudflare: Invalid role");
    EXPECT_TRUE(server.requests().empty());
}

// Error statuses: each adapter's own text, with the status and what the server said.
TEST_F(AdapterTest, ErrorStatusesFailWithTheAdaptersText) {
    AppSetting::setUserStringConfig("cloudflarePathID", "acc");
    const std::string body =
        R"({"error":{"message":"Incorrect API key provided","code":"invalid_api_key"}})";
    // The same OpenAI-style error body serves several adapters, so their texts can be compared on
    // one input.
    server.on("/chat/completions", Reply::json(body, 401));
    server.on("/messages", Reply::json(body, 500));
    server.on("/qwen", Reply::json(body, 401));
    server.on("/qwen-busy", Reply::json("busy", 500));
    server.on("/v1beta/models/g:streamGenerateContent",
              Reply::json("{\n  \"error\": {\n    \"code\": 400,\n    \"message\": \"API key not "
                          "valid.\",\n    \"status\": \"INVALID_ARGUMENT\"\n  }\n}\n",
                          400));
    server.on("/v1/models/g:streamGenerateContent", Reply::json("<html>oops</html>", 502));
    server.on("/client/v4/accounts/acc/ai/run/m", Reply::json(body, 401));
    server.on("/client/v4/accounts/acc/ai/run/created", Reply::json("{}", 201));
    const QString url = server.baseUrl();
    struct Case {
        AIModel model;
        QString failure;
    };
    // OpenAI and Claude quote the status and the raw body. Qwen turns a 401 into a credentials
    // message without the body but quotes other statuses. Gemini shows the inner error object on
    // one line, and a non-JSON page under /v1 as a fixed text. Cloudflare gives only the status
    // and fails on 201 as well.
    const Case cases[] = {
        {model(ModelType::openai, url, "k"),
         "Error in Test Model chat: Error communicating: HTTP status 401: " +
             QString::fromStdString(body)},
        {model(ModelType::claude, url, "k"),
         "Error in Test Model chat: Error communicating with Claude: HTTP status 500: " +
             QString::fromStdString(body)},
        {model(ModelType::qwen, url + "/qwen", "k"),
         "Error in Test Model chat: Error communicating with Qwen: Invalid Qwen API key. Please "
         "check your credentials."},
        {model(ModelType::qwen, url + "/qwen-busy", "k"),
         "Error in Test Model chat: Error communicating with Qwen: Qwen API error: HTTP status "
         "500: busy"},
        {model(ModelType::gemini, url, "k", "g"),
         "Error in Test Model chat: Error in Gemini-2.0-flash-thinking chat: HTTP status 400: "
         R"({"code":400,"message":"API key not valid.","status":"INVALID_ARGUMENT"})"},
        {model(ModelType::gemini, url + "/v1", "k", "g"),
         "Error in Test Model chat: Error in Gemini-2.0-flash-thinking chat: HTTP status 502: "
         "Something went wrong!"},
        {model(ModelType::cloudflare, url, "k", "m"),
         "Error in Test Model chat: Error communicating with Cloudflare: Error in chat stream: "
         "HTTP error 401"},
        {model(ModelType::cloudflare, url, "k", "created"),
         "Error in Test Model chat: Error communicating with Cloudflare: Error in chat stream: "
         "HTTP error 201"},
    };
    // Each case sets its model on the fixture's service through send(). No piece may arrive before
    // the failure.
    for (const Case &c : cases) {
        const Outcome outcome = send(c.model);
        EXPECT_TRUE(outcome.pieces.isEmpty());
        EXPECT_EQ(outcome.failure(), c.failure);
    }
}

TEST_F(AdapterTest, RetriesAfter503WithGrowingWaits) {
    LogCapture log;
    std::vector<std::chrono::milliseconds> waits;
    // Each wait is recorded from HttpReplyStream::defaultRetryWait and then shortened fiftyfold,
    // so the real schedule is checked without waiting it out.
    service.setRetryWait([&waits](int retry) {
        waits.push_back(HttpReplyStream::defaultRetryWait(retry));
        return waits.back() / 50;
    });
    const Reply busy = Reply::json(R"({"error":"overloaded"})", 503);
    // onSequence serves these replies in order, two 503s and then a good stream, so the third
    // request succeeds.
    server.onSequence("/chat/completions",
                      {busy, busy,
                       Reply::stream({"data: {\"choices\":[{\"delta\":{\"content\":"
                                      "\"ok\"}}]}\n\ndata: [DONE]\n\n"})});
    Outcome outcome = send(model(ModelType::openai, server.baseUrl(), "k"));
    EXPECT_TRUE(outcome.ended());
    EXPECT_EQ(outcome.pieces, QStringList({"ok"}));
    EXPECT_EQ(server.requests().size(), 3u);
    // Each wait is half again the one before: 500 ms, then 500 × 1.5 = 750 ms.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{500ms, 750ms}));

    // After three retries the fourth answer is the reply, whatever it is.
    waits.clear();
    // This route answers 503 every time.
    server.on("/messages", busy);
    outcome = send(model(ModelType::claude, server.baseUrl(), "k"));
    EXPECT_EQ(outcome.failure(), "Error in Test Model chat: Error communicating with Claude: "
                                 "HTTP status 503: {\"error\":\"overloaded\"}");
    // Claude makes one request plus three retries, which adds 4 to the 3 already recorded.
    EXPECT_EQ(server.requests().size(), 3u + 4u);
    // The third wait is 750 × 1.5 = 1125 ms.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{500ms, 750ms, 1125ms}));

    // Adapters without retries take the first 503 as it comes.
    server.on("/qwen", busy);
    outcome = send(model(ModelType::qwen, server.baseUrl() + "/qwen", "k"));
    EXPECT_TRUE(outcome.failure().contains("Qwen API error: HTTP status 503"));
    // Qwen adds exactly one request.
    EXPECT_EQ(server.requests().size(), 3u + 4u + 1u);
    // Setting a 503 answer aside leaves nothing on the terminal.
    EXPECT_EQ(log.lines(), QStringList());
}

// The scoped server is destroyed at once, leaving a port that refuses connections. The 1 ms retry
// wait keeps the test quick, and the result is a single "Connection refused" failure with no
// pieces.
TEST_F(AdapterTest, ARefusedConnectionFailsOnce) {
    int port = 0;
    {
        FakeHttpServer closed;
        port = closed.port();
    }
    service.setRetryWait([](int) { return 1ms; });
    const Outcome outcome =
        send(model(ModelType::openai, QStringLiteral("http://127.0.0.1:%1").arg(port), "k"));
    EXPECT_TRUE(outcome.pieces.isEmpty());
    EXPECT_EQ(outcome.failure(),
              "Error in Test Model chat: Error communicating: Connection refused");
}

TEST_F(AdapterTest, AHangUpDeliversThePiecesSoFarThenFails) {
    LogCapture log;
    AppSetting::setUserStringConfig("cloudflarePathID", "acc");
    // The last chunk ends in the middle of an event before the server hangs up. The two whole
    // events still arrive as pieces, the partial one yields nothing, and the stream fails.
    auto cut = Reply::stream({"data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n",
                              "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}]}\n\n"
                              "data: {\"choices\":[{\"delta\":{\"con"});
    cut.hangUp = true;
    server.on("/chat/completions", cut);
    Outcome outcome = send(model(ModelType::openai, server.baseUrl(), "k"));
    EXPECT_EQ(outcome.pieces, QStringList({"Hel", "lo"}));
    EXPECT_TRUE(outcome.failure().startsWith("Error in Test Model chat: Error communicating: "))
        << outcome.failure().toStdString();

    auto cfCut = Reply::stream({"data: {\"response\":\"Hel\"}\n\n"});
    cfCut.hangUp = true;
    server.on("/client/v4/accounts/acc/ai/run/m", cfCut);
    outcome = send(model(ModelType::cloudflare, server.baseUrl(), "k", "m"));
    EXPECT_EQ(outcome.pieces, QStringList({"Hel"}));
    EXPECT_TRUE(outcome.failure().startsWith(
        "Error in Test Model chat: Error communicating with Cloudflare: Error in chat stream: "));
    // Cloudflare's stream also writes this line to the log.
    EXPECT_TRUE(log.contains("Stream processing error: "));
}

TEST_F(AdapterTest, ErrorsInsideTheStreamFailAfterThePiecesSoFar) {
    // Claude: an error event after a text delta fails with the error's type and message, once "Hi"
    // has been delivered.
    server.on("/messages",
              Reply::stream({"event: content_block_delta\ndata: {\"type\":\"content_block_delta\","
                             "\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hi\"}}\n\n",
                             "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":"
                             "\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n"}));
    Outcome outcome = send(model(ModelType::claude, server.baseUrl(), "k"));
    EXPECT_EQ(outcome.pieces, QStringList({"Hi"}));
    EXPECT_EQ(outcome.failure(), "Error in Test Model chat: Error communicating with Claude: "
                                 "Claude API error: overloaded_error: Overloaded");

    // Gemini: a part holding fileData instead of text is refused as unsupported, after the text
    // piece.
    server.on("/v1beta/models/img:streamGenerateContent",
              Reply::stream({"[{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"Look\"}]}}]}",
                             ",\r\n{\"candidates\":[{\"content\":{\"parts\":[{\"fileData\":"
                             "{\"mimeType\":\"image/png\",\"fileUri\":\"x\"}}]}}]}\r\n]"},
                            "application/json"));
    outcome = send(model(ModelType::gemini, server.baseUrl(), "k", "img"));
    EXPECT_EQ(outcome.pieces, QStringList({"Look"}));
    EXPECT_EQ(outcome.failure(), "Error in Test Model chat: Error in Gemini-2.0-flash-thinking "
                                 "chat: Unsupported reply part: file data");

    // OpenRouter: an error object inside a data line fails with its message, after the piece "a".
    server.on("/chat/completions",
              Reply::stream({"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n",
                             "data: {\"error\":{\"message\":\"Rate limit reached\"}}\n\n"}));
    outcome = send(model(ModelType::openrouter, server.baseUrl(), "k"));
    EXPECT_EQ(outcome.pieces, QStringList({"a"}));
    EXPECT_EQ(outcome.failure(),
              "Error in Test Model chat: Error communicating: Rate limit reached");
}

// The stream is cancelled once two pieces arrive. After that, no further piece and no ended or
// failed signal may come, and the server must see the client drop the connection.
TEST_F(AdapterTest, CancelDuringASlowDripClosesTheConnectionAndSilencesTheStream) {
    auto drip = Reply::stream(
        std::vector<std::string>(50, "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n"));
    // Fifty events × 40 ms ≈ 2 s, which keeps the reply open while cancel runs.
    drip.pause = 40ms;
    server.on("/chat/completions", drip);
    service.setAIModel(model(ModelType::openai, server.baseUrl(), "k"), "macOS", "1");
    ReplyStream *stream = service.chatStream("Hi", {});
    int pieces = 0, finals = 0;
    QObject::connect(stream, &ReplyStream::pieceReceived, [&] { ++pieces; });
    QObject::connect(stream, &ReplyStream::ended, [&] { ++finals; });
    QObject::connect(stream, &ReplyStream::failed, [&] { ++finals; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pieces >= 2; }, 5000));
    stream->cancel();
    const int atCancel = pieces;
    EXPECT_TRUE(server.waitForClientDisconnect(3s));
    // Gives any late piece or final signal 300 ms to appear before the counts are checked.
    QTest::qWait(300);
    EXPECT_EQ(pieces, atCancel);
    EXPECT_EQ(finals, 0);
    EXPECT_FALSE(stream->isActive());
}

namespace {
// One kind of provider stream, direct or through the relay.
struct StreamKind {
    const char *name;
    ModelType type;
    QString baseUrl; // under the loopback server when direct; any provider address when relayed
    QString apiKey;  // "key" relays
    std::string operation; // the request path after the (relay) base address's path
    std::string pieceA;    // body text that yields the piece "a"
    std::string contentType = "text/event-stream";
};

// One OpenAI-style event that yields the piece "a", shared by the openai, openrouter and qwen
// kinds.
const std::string kOpenAIPieceA = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n";

// Six kinds. Four are direct, with base paths under the local server. Two are relayed, and their
// real provider addresses reach the local server through the proxy_urls setting. Qwen's base is
// its whole endpoint, so its operation is empty.
std::vector<StreamKind> streamKinds() {
    return {
        {"openai", ModelType::openai, "/v1", "sk-1", "/chat/completions", kOpenAIPieceA},
        {"openrouter relayed", ModelType::openrouter, "https://openrouter.ai/api/v1", "key",
         "/chat/completions", kOpenAIPieceA},
        {"claude", ModelType::claude, "/v1", "ak-1", "/messages",
         "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
         "\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n\n"},
        {"gemini", ModelType::gemini, "", "g-1", "/v1beta/models/m:streamGenerateContent",
         // With its charset, as Gemini sends it; the bare type would make the fake server
         // compress the body, which holds the pieces back until it ends.
         "[{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]}}]}\r\n",
         "application/json; charset=UTF-8"},
        {"qwen", ModelType::qwen, "/qwen/chat", "q-1", "", kOpenAIPieceA},
        {"cloudflare relayed", ModelType::cloudflare, "https://api.cloudflare.com", "key",
         "/client/v4/accounts/acc/ai/run/m", "data: {\"response\":\"a\"}\n\n"},
    };
}
} // namespace

// Every kind of stream, against a server that cuts, stalls or answers with a
// page: the pieces received stay delivered and one failure says what happened.
TEST_F(AdapterTest, EveryStreamFailsClearlyWhenTheServerMisbehaves) {
    // The relayed Cloudflare path contains this account id.
    AppSetting::setUserStringConfig("cloudflarePathID", "acc");
    // The page has 85 characters before the x's. The expected failure shows it with newlines
    // turned into spaces and cut at 200 characters, which leaves 200 − 85 = 115 x's.
    const std::string page = "<!DOCTYPE html>\n<html><head><title>Sign in to the hotel "
                             "network</title></head>\n<body>" +
                             std::string(300, 'x') + "</body></html>";
    struct Case {
        const char *name;
        std::function<Reply(const StreamKind &)> reply;
        QStringList pieces;
        QString failureEnd;
        // Short only where the case is about time, so that a slow machine
        // never turns another case into a time-out.
        std::optional<std::chrono::milliseconds> timeLimit = std::nullopt;
    };
    const Case cases[] = {
        {"body ends without the end marker",
         [](const StreamKind &kind) { return Reply::stream({kind.pieceA}, kind.contentType); },
         {"a"},
         "The reply was cut off"},
        {"empty body",
         [](const StreamKind &kind) { return Reply::stream({}, kind.contentType); },
         {},
         "The reply was cut off"},
        {"stall before the headers",
         [](const StreamKind &kind) {
             // Sleeping 400 ms inside the handler holds the headers back past the 100 ms limit set
             // for this case.
             std::this_thread::sleep_for(400ms);
             return Reply::stream({kind.pieceA}, kind.contentType);
         },
         {},
         "No answer from the server within 0.1 s (connect/headers time-out)",
         100ms},
        {"stall mid-stream",
         [](const StreamKind &kind) {
             Reply reply = Reply::stream({kind.pieceA}, kind.contentType);
             // The server sends the piece and then goes silent for 1200 ms, four times the 300 ms
             // idle limit.
             reply.stall = 1200ms;
             return reply;
         },
         {"a"},
         "The server sent nothing for 0.3 s (idle time-out)",
         300ms},
        {"an HTML page with status 200",
         [&page](const StreamKind &) { return Reply::stream({page}, "text/html; charset=utf-8"); },
         {},
         "HTTP 200 with content type text/html; charset=utf-8: <!DOCTYPE html> <html><head><title>"
         "Sign in to the hotel network</title></head> <body>" +
             QString(200 - 85, 'x')},
    };
    // 6 kinds × 5 cases = 30 runs, each with its own server, service and limits. Exactly one
    // request per run shows that none of these failures is retried.
    for (const StreamKind &kind : streamKinds()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            // nullopt clears the override, so cases without a limit run with the configured
            // time-outs.
            ProviderTimeouts::overrideHeaders(c.timeLimit);
            ProviderTimeouts::overrideIdle(c.timeLimit);
            FakeHttpServer local;
            // Points the relay address at this run's server, so relayed kinds reach it too.
            AppSetting::setUserStringConfig("proxy_urls", local.baseUrl());
            AllAIService fresh;
            // The key "key" marks a relayed kind, whose base is a real provider address. Direct
            // kinds get a path under the local server.
            const bool relayed = kind.apiKey == "key";
            fresh.setAIModel(model(kind.type,
                                   relayed ? kind.baseUrl : local.baseUrl() + kind.baseUrl,
                                   kind.apiKey, "m"),
                             "macOS", "1");
            // The route is built from the address the service actually sends to, so it fits both
            // direct and relayed kinds.
            local.on(QUrl(fresh.requestBaseUrl()).path().toStdString() + kind.operation,
                     [&](const FakeHttpServer::Request &) { return c.reply(kind); });
            const Outcome outcome = collect(fresh.chatStream("Hi", {}));
            EXPECT_EQ(outcome.pieces, c.pieces);
            EXPECT_TRUE(outcome.failure().startsWith("Error in Test Model chat: "))
                << outcome.failure().toStdString();
            EXPECT_TRUE(outcome.failure().endsWith(c.failureEnd))
                << outcome.failure().toStdString();
            EXPECT_EQ(local.requests().size(), 1u);
        }
    }
}

TEST_F(AdapterTest, TheIdleTimeOutIsASettingAndTheTextSaysWhichLimitFired) {
    // The default limits are 60 s for the headers and 120 s of idle time.
    EXPECT_EQ(ProviderTimeouts::current().headers, 60s);
    EXPECT_EQ(ProviderTimeouts::current().idle, 120s);
    // A stored "300" is read as seconds. "0", "-5" and "soon" fall back to 120 s, and "99999" is
    // capped at 3600 s.
    for (const auto &[stored, idle] : std::vector<std::pair<QString, std::chrono::seconds>>{
             {"300", 300s}, {"0", 120s}, {"-5", 120s}, {"soon", 120s}, {"99999", 3600s}}) {
        AppSetting::setUserStringConfig(ProviderTimeouts::idleSettingKey(), stored);
        EXPECT_EQ(ProviderTimeouts::current().idle, idle) << stored.toStdString();
    }
    // An override can go below one second, and it wins over the stored setting.
    ProviderTimeouts::overrideIdle(250ms);
    EXPECT_EQ(ProviderTimeouts::current().idle, 250ms);

    // The setting reaches a send; an override wins over it.
    ProviderTimeouts::overrideIdle(std::nullopt);
    // This time the setting is written as an int. One second of idle time against a 1500 ms stall
    // fires the idle limit, and the text reports "1 s".
    AppSetting::setUserIntConfig(ProviderTimeouts::idleSettingKey(), 1);
    auto stall = Reply::stream({kOpenAIPieceA});
    stall.stall = 1500ms;
    server.on("/chat/completions", stall);
    const Outcome outcome = send(model(ModelType::openai, server.baseUrl(), "k"));
    EXPECT_EQ(outcome.pieces, QStringList({"a"}));
    EXPECT_EQ(outcome.failure(), "Error in Test Model chat: Error communicating: The server sent "
                                 "nothing for 1 s (idle time-out)");
}

TEST_F(AdapterTest, GeminiFailsOnAMalformedResponseAndReadsAnErrorArray) {
    // The second array element lacks the colon after "text", so parsing fails there. "a" is
    // delivered, and "c" after the bad element never is.
    server.on(
        "/v1beta/models/bad:streamGenerateContent",
        Reply::stream({"[{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]}}]},\r\n",
                       "{\"candidates\":[{\"content\":{\"parts\":[{\"text\" \"b\"}]}}]},\r\n"
                       "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"c\"}]}}]}\r\n]"},
                      "application/json"));
    Outcome outcome = send(model(ModelType::gemini, server.baseUrl(), "k", "bad"));
    EXPECT_EQ(outcome.pieces, QStringList({"a"}));
    EXPECT_TRUE(outcome.failure().startsWith("Error in Test Model chat: Error in "
                                             "Gemini-2.0-flash-thinking chat: Invalid JSON in "
                                             "reply stream: "))
        << outcome.failure().toStdString();

    // An error wrapped in a one-element array is still read, and the failure shows the inner error
    // object flattened to one line.
    server.on("/v1beta/models/denied:streamGenerateContent",
              Reply::json("[{\n  \"error\": {\n    \"code\": 403,\n    \"message\": \"Permission "
                          "denied.\",\n    \"status\": \"PERMISSION_DENIED\"\n  }\n}\n]",
                          403));
    outcome = send(model(ModelType::gemini, server.baseUrl(), "k", "denied"));
    EXPECT_EQ(outcome.failure(),
              "Error in Test Model chat: Error in Gemini-2.0-flash-thinking chat: HTTP status 403: "
              R"({"code":403,"message":"Permission denied.","status":"PERMISSION_DENIED"})");
}

TEST_F(AdapterTest, GeminiSendsTheKeyPercentEncoded) {
    // Every reserved character of the key is percent-encoded in the query, as the expected target
    // shows (+ as %2B, & as %26, % as %25). The key never appears in the failure text.
    const QString key = "a+b/c=d&e f%";
    server.on("/v1beta/models/m:streamGenerateContent", Reply::json("boom", 500));
    const Outcome outcome = send(model(ModelType::gemini, server.baseUrl(), key, "m"));
    EXPECT_FALSE(outcome.failure().contains(key));
    const auto request = onlyRequest();
    EXPECT_EQ(request.target,
              "/v1beta/models/m:streamGenerateContent?key=a%2Bb%2Fc%3Dd%26e%20f%25");
    // The server decodes exactly one key parameter, and it equals the original key.
    EXPECT_EQ(request.query.count("key"), 1u);
    EXPECT_EQ(request.query.find("key")->second, key.toStdString());
}

// Without setAIModel, the stream fails with a text that lacks the model-name prefix of the other
// failures.
TEST_F(AdapterTest, SendingWithoutAModelFails) {
    const Outcome outcome = collect(service.chatStream("Hi", {}));
    EXPECT_EQ(outcome.failure(), "AI Model not set. Please call setAIModel first.");
}

// The question's pictures and those of earlier questions, in each protocol's
// form; messages without pictures keep their plain text. Workers AI takes one
// picture: the question's last, else the latest one before it.
TEST_F(AdapterTest, PicturesTravelInEachProtocolsForm) {
    // Cloudflare needs the account id to build its path.
    AppSetting::setUserStringConfig("cloudflarePathID", "acc");
    const ChatHistory history = {
        {{"role", "user"},
         {"content", "q1"},
         {"images", QVariant::fromValue(HistoryImages{{"image/png", "one"}})}},
        {{"role", "assistant"}, {"content", "a1"}},
    };
    // The current question's pictures, passed to chatStream apart from the history.
    const HistoryImages images = {{"image/jpeg", "two"}};
    const auto chatParts = [](const char *text, const char *url) {
        return nlohmann::json::array({{{"type", "text"}, {"text", text}},
                                      {{"type", "image_url"}, {"image_url", {{"url", url}}}}});
    };
    // The chat-completions form: content becomes a text part followed by an image_url part holding
    // a data URL. The base64 of "one" is b25l and of "two" is dHdv. The assistant turn has no
    // pictures and stays a plain string.
    const nlohmann::json chatMessages = {
        {{"role", "user"}, {"content", chatParts("q1", "data:image/png;base64,b25l")}},
        {{"role", "assistant"}, {"content", "a1"}},
        {{"role", "user"}, {"content", chatParts("q2", "data:image/jpeg;base64,dHdv")}}};
    // The Claude form is a base64 image block, which comes before the text block in the expected
    // content.
    const auto block = [](const char *type, const char *data) {
        return nlohmann::json{
            {"type", "image"},
            {"source", {{"type", "base64"}, {"media_type", type}, {"data", data}}}};
    };
    // The Gemini form is an inline_data part, placed after the text part.
    const auto inlineData = [](const char *type, const char *data) {
        return nlohmann::json{{"inline_data", {{"mime_type", type}, {"data", data}}}};
    };
    // Cloudflare keeps every message as plain text and sends a single picture separately, under
    // "image".
    const nlohmann::json plainMessages = {{{"role", "user"}, {"content", "q1"}},
                                          {{"role", "assistant"}, {"content", "a1"}},
                                          {{"role", "user"}, {"content", "q2"}}};
    struct Case {
        ModelType type;
        const char *path;
        HistoryImages images;
        // expected holds only the keys that carry the conversation, and other body keys are not
        // compared.
        nlohmann::json expected; // the body's keys that carry the conversation
    } cases[] = {
        {ModelType::openai, "/chat/completions", images, {{"messages", chatMessages}}},
        {ModelType::qwen, "/qwen", images, {{"messages", chatMessages}}},
        {ModelType::claude,
         "/messages",
         images,
         {{"messages",
           {{{"content", {block("image/png", "b25l"), {{"type", "text"}, {"text", "q1"}}}},
             {"role", "user"}},
            {{"content", "a1"}, {"role", "assistant"}},
            {{"content", {block("image/jpeg", "dHdv"), {{"type", "text"}, {"text", "q2"}}}},
             {"role", "user"}}}}}},
        {ModelType::gemini,
         "/v1beta/models/m-1:streamGenerateContent",
         images,
         {{"contents",
           {{{"parts", {{{"text", "q1"}}, inlineData("image/png", "b25l")}}, {"role", "user"}},
            {{"parts", {{{"text", "a1"}}}}, {"role", "model"}},
            {{"parts", {{{"text", "q2"}}, inlineData("image/jpeg", "dHdv")}}, {"role", "user"}}}}}},
        {ModelType::cloudflare,
         "/client/v4/accounts/acc/ai/run/m-1",
         images,
         {{"messages", plainMessages}, {"image", {116, 119, 111}}}},
        {ModelType::cloudflare,
         "/client/v4/accounts/acc/ai/run/m-1",
         {},
         {{"messages", plainMessages}, {"image", {111, 110, 101}}}},
    };
    // The two Cloudflare cases differ only in the question's pictures, so their image fields show
    // the choice the comment above the test describes.
    for (const Case &c : cases) {
        SCOPED_TRACE(modelTypeName(c.type).toStdString() + " " + c.path);
        AllAIService fresh;
        // Qwen's base must be its whole endpoint, so /qwen is added to it. The other types build
        // their own paths from the bare server address.
        const QString base = server.baseUrl() + (c.type == ModelType::qwen ? "/qwen" : "");
        fresh.setAIModel(model(c.type, base, "k"), "macOS", "1");
        // The outcome is ignored here, and only the recorded request is checked.
        collect(fresh.chatStream("q2", history, c.images));
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().path, c.path);
        const nlohmann::json body = nlohmann::json::parse(requests.back().body);
        // Compares each expected key by value and names the key when it differs.
        for (const auto &[key, value] : c.expected.items())
            EXPECT_EQ(body[key], value) << key;
    }
}
