#include "adapter_fixture.h"

#include "app_setting.h"
#include "connection_check.h"
#include "model_catalog.h"

#include <QEventLoop>

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {
// What a fetch or a check ended with.
struct Result {
    std::optional<QList<ListedModel>> models;
    QString answer;
    QString error;
    int outcomes = 0;
};

template <class Source, class Done>
Result waitFor(Source &source, void (Source::*done)(Done), const std::function<void()> &start) {
    Result result;
    QEventLoop loop;
    QObject::connect(&source, done, &loop, [&](const auto &value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
            result.answer = value;
        else
            result.models = value;
        ++result.outcomes;
        loop.quit();
    });
    QObject::connect(&source, &Source::failed, &loop, [&](const QString &error) {
        result.error = error;
        ++result.outcomes;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    start();
    loop.exec();
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(result.outcomes, 1) << "exactly one of the result or the failure";
    return result;
}

QStringList idsOf(const Result &result) {
    QStringList ids;
    for (const ListedModel &model : result.models.value_or(QList<ListedModel>()))
        ids << model.id;
    return ids;
}

std::string queryValue(const FakeHttpServer::Request &request, const std::string &name) {
    const auto it = request.query.find(name);
    return it == request.query.end() ? std::string() : it->second;
}
} // namespace

class ModelCatalogTest : public AdapterTest {
protected:
    Result fetch(const AIModel &m) {
        ModelCatalog catalog;
        return waitFor(catalog, &ModelCatalog::listed, [&] { catalog.fetch(m); });
    }
    Result check(const AIModel &m) {
        ConnectionCheck checker;
        return waitFor(checker, &ConnectionCheck::answered, [&] { checker.start(m); });
    }
};

TEST_F(ModelCatalogTest, ChatCompletionsKindsListFromModelsWithTheChatHeaders) {
    server.on("/v1/models", Reply::json(R"({"object":"list","data":[
        {"id":"gpt-4o","object":"model"},
        {"id":"openai/gpt-4o","name":"OpenAI: GPT-4o",
         "architecture":{"input_modalities":["text","image"]}},
        {"object":"model"}]})"));
    server.on("/compatible-mode/v1/models", Reply::json(R"({"data":[{"id":"qwen-max"}]})"));
    struct Case {
        ModelType type;
        QString base;
        QString key;
        std::string target;
    };
    const QString root = server.baseUrl();
    const Case cases[] = {
        {ModelType::openai, root + "/v1/", "sk-1", "/v1/models"},
        {ModelType::deepseek, root + "/v1", "", "/v1/models"},
        {ModelType::openrouter, root + "/v1", "or-1", "/v1/models"},
        {ModelType::qwen, root + "/compatible-mode/v1/chat/completions", "q-1",
         "/compatible-mode/v1/models"},
        {ModelType::qwen, root + "/compatible-mode/v1", "", "/compatible-mode/v1/models"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base.toStdString() + " " + c.key.toStdString());
        const Result result = fetch(model(c.type, c.base, c.key));
        ASSERT_TRUE(result.models) << result.error.toStdString();
        const auto request = server.requests().back();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, c.target);
        if (c.key.isEmpty())
            EXPECT_EQ(request.headers.count("authorization"), 0u);
        else
            EXPECT_EQ(request.header("authorization"), "Bearer " + c.key.toStdString());
        if (c.type == ModelType::qwen)
            continue;
        EXPECT_EQ(*result.models, (QList<ListedModel>{{"gpt-4o", "gpt-4o", false},
                                                      {"openai/gpt-4o", "OpenAI: GPT-4o", true}}));
    }
}

TEST_F(ModelCatalogTest, AnthropicFollowsItsPagesWithTheApiHeaders) {
    server.on("/v1/models", [](const FakeHttpServer::Request &request) {
        if (queryValue(request, "after_id").empty())
            return Reply::json(R"({"data":[{"id":"claude-a","display_name":"Claude A"}],
                "has_more":true,"first_id":"claude-a","last_id":"claude-a"})");
        return Reply::json(R"({"data":[{"id":"claude-b"}],"has_more":false,"last_id":"claude-b"})");
    });
    const Result result = fetch(model(ModelType::claude, server.baseUrl() + "/v1", "ak-1"));
    ASSERT_TRUE(result.models) << result.error.toStdString();
    EXPECT_EQ(*result.models, (QList<ListedModel>{{"claude-a", "Claude A", false},
                                                  {"claude-b", "claude-b", false}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/models?limit=1000");
    EXPECT_EQ(requests[1].target, "/v1/models?limit=1000&after_id=claude-a");
    EXPECT_EQ(requests[1].header("x-api-key"), "ak-1");
    EXPECT_EQ(requests[1].header("anthropic-version"), "2023-06-01");
}

TEST_F(ModelCatalogTest, GeminiReadsEveryPageAndKeepsOnlyChatModels) {
    server.on("/v1beta/models", [](const FakeHttpServer::Request &request) {
        if (queryValue(request, "pageToken").empty())
            return Reply::json(R"({"models":[
                {"name":"models/gemini-2.0-flash","displayName":"Gemini 2.0 Flash",
                 "supportedGenerationMethods":["generateContent","countTokens"]},
                {"name":"models/embedding-001","supportedGenerationMethods":["embedContent"]}],
                "nextPageToken":"p+2"})");
        return Reply::json(R"({"models":[{"name":"models/gemini-pro",
            "supportedGenerationMethods":["generateContent"]}]})");
    });
    Result result = fetch(model(ModelType::gemini, server.baseUrl(), "g-1"));
    ASSERT_TRUE(result.models) << result.error.toStdString();
    EXPECT_EQ(*result.models, (QList<ListedModel>{{"gemini-2.0-flash", "Gemini 2.0 Flash", false},
                                                  {"gemini-pro", "gemini-pro", false}}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1beta/models?pageSize=1000&key=g-1");
    EXPECT_EQ(requests[1].target, "/v1beta/models?pageSize=1000&pageToken=p%2B2&key=g-1");

    // Without a key (a local gateway) there is no "key=" at all; an empty list may have no array.
    server.on("/v1/models", Reply::json("{}"));
    result = fetch(model(ModelType::gemini, server.baseUrl() + "/v1", ""));
    ASSERT_TRUE(result.models) << result.error.toStdString();
    EXPECT_TRUE(result.models->isEmpty());
    EXPECT_EQ(server.requests().back().target, "/v1/models?pageSize=1000");
}

TEST_F(ModelCatalogTest, WorkersAiSearchesTheModelsOwnAccountPageByPage) {
    const std::string path = "/client/v4/accounts/acct-9/ai/models/search";
    server.on(path, [](const FakeHttpServer::Request &request) {
        const std::string page = queryValue(request, "page");
        return Reply::json(R"({"success":true,"errors":[],"result":[{"name":"@cf/meta/llama-)" +
                           page + R"("}],"result_info":{"page":)" + page +
                           R"(,"per_page":100,"total_count":150}})");
    });
    AIModel m = model(ModelType::cloudflare, server.baseUrl(), "cf-1");
    m.accountId = "acct-9";
    Result result = fetch(m);
    ASSERT_TRUE(result.models) << result.error.toStdString();
    EXPECT_EQ(*result.models, (QList<ListedModel>{{"@cf/meta/llama-1", "llama-1", false},
                                                  {"@cf/meta/llama-2", "llama-2", false}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, path + "?task=Text%20Generation&page=1&per_page=100");
    EXPECT_EQ(queryValue(requests[1], "page"), "2");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer cf-1");

    // The account id reaches chats too; without one the configured account is used.
    server.on("/client/v4/accounts/acct-9/ai/run/m-1", Reply::stream({"data: [DONE]\n\n"}));
    EXPECT_TRUE(send(m).ended());
    AppSetting::setUserStringConfig("cloudflarePathID", "configured");
    server.on("/client/v4/accounts/configured/ai/models/search",
              Reply::json(
                  R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}]})",
                  403));
    m.accountId.clear();
    result = fetch(m);
    EXPECT_EQ(result.error, "Cannot list the models: HTTP status 403: Authentication error");
}

TEST_F(ModelCatalogTest, FailuresSayWhatWentWrong) {
    struct Case {
        const char *what;
        Reply reply;
        QString error;
    };
    const Case cases[] = {
        {"status-and-message",
         Reply::json(R"({"error":{"message":"Incorrect API key provided","type":"auth"}})", 401),
         "Cannot list the models: HTTP status 401: Incorrect API key provided"},
        {"status-and-a-page", Reply::json("<html><body>Bad   gateway</body></html>", 502),
         "Cannot list the models: HTTP status 502: <html><body>Bad gateway</body></html>"},
        {"not-json", Reply::json("[1,"), "Cannot list the models: the answer is not JSON: "},
        {"no-list", Reply::json(R"({"object":"list"})"),
         "Cannot list the models: the answer is not a model list: no \"data\" array"},
        {"an-array", Reply::json("[]"),
         "Cannot list the models: the answer is not a model list: not a JSON object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = std::string("/") + c.what;
        server.on(path + "/models", c.reply);
        const Result result =
            fetch(model(ModelType::openai, server.baseUrl() + QString::fromStdString(path), "k"));
        EXPECT_FALSE(result.models);
        EXPECT_TRUE(result.error.startsWith(c.error)) << result.error.toStdString();
    }

    ProviderTimeouts::overrideIdle(200ms);
    Reply slow = Reply::json("{}");
    slow.pieces = {"{\"data\":", "[]}"};
    slow.pause = 1500ms;
    server.on("/slow/models", slow);
    Result result = fetch(model(ModelType::openai, server.baseUrl() + "/slow", "k"));
    EXPECT_EQ(result.error, "Cannot list the models: The server sent nothing for 0.2 s "
                            "(idle time-out)");

    const QString closed = "http://127.0.0.1:1";
    result = fetch(model(ModelType::openai, closed, "k"));
    EXPECT_TRUE(result.error.startsWith("Cannot list the models: Connection refused"))
        << result.error.toStdString();

    // A model that cannot be built says why, too.
    AIModel keyless = model(ModelType::cloudflare, server.baseUrl(), "");
    keyless.accountId = "acct-1";
    result = fetch(keyless);
    EXPECT_EQ(result.error, "Cannot list the models: API Key cannot be empty");
}

TEST_F(ModelCatalogTest, AnEndlessListStopsAtThePageLimit) {
    int served = 0;
    server.on("/v1beta/models", [&served](const FakeHttpServer::Request &) {
        ++served;
        return Reply::json(R"({"models":[{"name":"models/m","supportedGenerationMethods":)"
                           R"(["generateContent"]}],"nextPageToken":"t)" +
                           std::to_string(served) + "\"}");
    });
    Result result = fetch(model(ModelType::gemini, server.baseUrl(), "k"));
    ASSERT_TRUE(result.models) << result.error.toStdString();
    EXPECT_EQ(result.models->size(), ModelCatalog::kMaxPages);

    // A cursor handed out again ends the list instead of going round.
    server.on("/v1/models", Reply::json(R"({"data":[{"id":"a"}],"has_more":true,"last_id":"a"})"));
    const auto before = server.requests().size();
    result = fetch(model(ModelType::claude, server.baseUrl() + "/v1", "k"));
    EXPECT_EQ(idsOf(result), QStringList({"a", "a"}));
    EXPECT_EQ(server.requests().size() - before, 2u);
}

TEST_F(ModelCatalogTest, TheConnectionCheckSendsOneShortRequestAndTellsTheAnswerOrTheFailure) {
    server.on("/v1/messages",
              Reply::stream({"event: content_block_delta\ndata: {\"type\":\"content_block_delta\","
                             "\"delta\":{\"type\":\"text_delta\",\"text\":\" Hello!\"}}\n\n",
                             "data: {\"type\":\"message_stop\"}\n\n"}));
    AIModel m = model(ModelType::claude, server.baseUrl() + "/v1", "ak-1");
    m.thinkingBudget = 4000;
    Result result = check(m);
    EXPECT_EQ(result.answer, "Hello!") << result.error.toStdString();
    const auto body = nlohmann::json::parse(server.requests().back().body);
    EXPECT_EQ(body["max_tokens"], ConnectionCheck::kMaxTokens);
    EXPECT_FALSE(body.contains("thinking"));
    EXPECT_EQ(body["messages"][0]["content"], "Hi");

    // A local server without a key.
    server.on("/local/chat/completions",
              Reply::json(R"({"error":{"message":"model 'x' not found"}})", 404));
    AIModel unnamed = model(ModelType::openai, server.baseUrl() + "/local", "", "x");
    unnamed.productName.clear();
    result = check(unnamed);
    EXPECT_EQ(result.error, "Error in x chat: Error communicating: HTTP status 404: "
                            R"({"error":{"message":"model 'x' not found"}})");
    EXPECT_EQ(server.requests().back().headers.count("authorization"), 0u);
}
