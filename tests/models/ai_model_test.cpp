#include "ai_model.h"

#include "app_error.h"
#include "app_setting.h"
#include "encryption_util.h"
#include "log_capture.h"
#include "temp_home.h"

#include <QSet>

using Json = nlohmann::ordered_json;

class AIModelTest : public TempHomeTest {
protected:
    static void storeList(const char *key, const std::string &json) {
        ASSERT_TRUE(AppSetting::setUserStringConfig(
            key, EncryptionUtil::encryptAES(QString::fromStdString(json))));
    }
    static QStringList ids(const QList<AIModel> &models) {
        QStringList out;
        for (const AIModel &m : models)
            out << m.id;
        return out;
    }
};

TEST(AIModel, FromJsonIsLenient) {
    struct Case {
        const char *json;
        ModelType type;
        double temperature;
        qint64 maxTokens;
    };
    const Case cases[] = {
        {R"({"type":"ModelType.gemini"})", ModelType::gemini, 0.7, 409600},
        {R"({"type":"gemini"})", ModelType::openai, 0.7, 409600},
        {R"({"type":3})", ModelType::openai, 0.7, 409600},
        {R"({"type":"ModelType.openrouter","temperature":"abc"})", ModelType::openrouter, 0.7,
         409600},
        {R"({"temperature":1,"maxTokens":2048.9})", ModelType::openai, 1.0, 2048},
        {R"({"temperature":"0.25","maxTokens":"lots"})", ModelType::openai, 0.25, 409600},
        {R"({"temperature":null,"maxTokens":"2048"})", ModelType::openai, 0.7, 2048},
        {R"({"temperature":[1],"maxTokens":true})", ModelType::openai, 0.7, 409600},
    };
    for (const Case &c : cases) {
        const AIModel model = AIModel::fromJson(Json::parse(c.json));
        EXPECT_EQ(model.type, c.type) << c.json;
        EXPECT_DOUBLE_EQ(model.temperature, c.temperature) << c.json;
        EXPECT_EQ(model.maxTokens, c.maxTokens) << c.json;
    }
    const AIModel texts = AIModel::fromJson(Json::parse(R"({"id":5,"productName":null,
        "modelId":1.5,"publisher":true,"feature":null,"limit":3})"));
    EXPECT_EQ(texts.id, "5");
    EXPECT_EQ(texts.productName, "");
    EXPECT_EQ(texts.modelId, "1.5");
    EXPECT_EQ(texts.publisher, "true");
    EXPECT_EQ(texts.apiKey, "");
    EXPECT_EQ(texts.feature, 0);
    EXPECT_EQ(texts.limit, 3);
}

TEST(AIModel, NonIntegerCountersAreErrors) {
    for (const char *json : {R"({"limit":"2"})", R"({"feature":1.5})", R"({"sort":[]})"})
        EXPECT_THROW(AIModel::fromJson(Json::parse(json)), AppError) << json;
}

TEST(AIModel, ToJsonWritesKeysInOrder) {
    AIModel model;
    model.id = "custom_1700000000000";
    model.productName = "Mine";
    model.modelId = "gpt-4o";
    model.baseUrl = "https://api.example/v1";
    model.publisher = "Custom";
    model.apiKey = "sk-1";
    model.temperature = 1.0;
    model.maxTokens = 2048;
    model.type = ModelType::qwen;
    model.sort = 2;
    EXPECT_EQ(model.toJson().dump(),
              R"({"id":"custom_1700000000000","productName":"Mine","modelId":"gpt-4o",)"
              R"("baseUrl":"https://api.example/v1","publisher":"Custom","apiKey":"sk-1",)"
              R"("temperature":1.0,"maxTokens":2048,"type":"ModelType.qwen","feature":0,)"
              R"("limit":0,"sort":2})");
    EXPECT_EQ(AIModel::fromJson(model.toJson()), model);
}

TEST(AIModel, EqualityAndHashCoverEveryField) {
    const AIModel a = AIModel::builtInModels().at(0);
    AIModel b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.sort = 1;
    EXPECT_NE(a, b);
    AIModel c = a;
    c.temperature = 0.70000001;
    EXPECT_NE(a, c);
    EXPECT_EQ(QSet<AIModel>({a, b, a}).size(), 2);
}

TEST(AIModel, BuiltInListMatchesTheTable) {
    const QList<AIModel> models = AIModel::builtInModels();
    ASSERT_EQ(models.size(), 10);
    EXPECT_EQ(models.at(0).modelId, "@cf/meta/llama-3.3-70b-instruct-fp8-fast");
    EXPECT_EQ(models.at(0).type, ModelType::cloudflare);
    EXPECT_EQ(models.at(6).publisher, "Deep Seek");
    EXPECT_DOUBLE_EQ(models.at(6).temperature, 1.0);
    EXPECT_EQ(models.at(8).productName, "ChatGPT-o1");
    EXPECT_EQ(models.at(9).baseUrl, providerApiRoot(ModelType::openai));
    for (const AIModel &m : models) {
        EXPECT_TRUE(m.isRelayed());
        EXPECT_EQ(m.maxTokens, 409600);
    }
}

TEST_F(AIModelTest, WithNothingStoredAllModelsAreTheBuiltInTen) {
    EXPECT_EQ(AIModel::getAllModels(), AIModel::builtInModels());
    EXPECT_EQ(AIModel::getAllEnabledModels().size(), 10);
    EXPECT_TRUE(AIModel::getCustomModels().isEmpty());
}

TEST_F(AIModelTest, StoredDefaultsNeverCarryAKeyAndCustomsKeepTheirs) {
    storeList("keyDefaultModels",
              R"([{"id":"d1","apiKey":"sk-real","type":"ModelType.claude"},{"id":"d2"}])");
    storeList("keyCustomModels", R"([{"id":"custom_1","apiKey":"sk-mine"}])");
    const QList<AIModel> all = AIModel::getAllModels();
    EXPECT_EQ(ids(all), QStringList({"d1", "d2", "custom_1"}));
    EXPECT_EQ(all.at(0).apiKey, "key");
    EXPECT_EQ(all.at(0).type, ModelType::claude);
    EXPECT_EQ(all.at(1).apiKey, "key");
    EXPECT_EQ(all.at(2).apiKey, "sk-mine");
}

TEST_F(AIModelTest, StoredEmptyDefaultListIsKept) {
    storeList("keyDefaultModels", "[]");
    EXPECT_TRUE(AIModel::getDefaultModels().isEmpty());
}

TEST_F(AIModelTest, UnreadableStoredListsCostOnlyThemselves) {
    struct Case {
        const char *what;
        std::function<void()> store;
        const char *detail;
    };
    const Case cases[] = {
        {"non-integer limit",
         [] {
             storeList("keyDefaultModels", R"([{"id":"x","limit":"2"}])");
             storeList("keyCustomModels", R"([{"id":"y","limit":"2"}])");
         },
         "\"limit\" must be a whole number"},
        {"undecryptable",
         [] {
             AppSetting::setUserStringConfig("keyDefaultModels", "garbage!");
             AppSetting::setUserStringConfig("keyCustomModels", "garbage!");
         },
         "Decryption failed: "},
        {"non-array",
         [] {
             storeList("keyDefaultModels", R"({"id":"x"})");
             storeList("keyCustomModels", R"({"id":"x"})");
         },
         "not a JSON array"},
        {"broken JSON",
         [] {
             storeList("keyDefaultModels", "[{");
             storeList("keyCustomModels", "[{");
         },
         "not valid JSON"},
        {"non-object element",
         [] {
             storeList("keyDefaultModels", "[1]");
             storeList("keyCustomModels", "[1]");
         },
         "not a JSON object"},
    };
    for (const Case &c : cases) {
        c.store();
        AppSetting::setUserBoolConfig("custom_keep", true);
        LogCapture log;
        EXPECT_EQ(AIModel::getDefaultModels(), AIModel::builtInModels()) << c.what;
        EXPECT_TRUE(AIModel::getCustomModels().isEmpty()) << c.what;
        EXPECT_TRUE(log.contains(QStringLiteral("Error loading default models from file: ")))
            << c.what;
        EXPECT_TRUE(log.contains(QStringLiteral("Error loading custom models from file: ")))
            << c.what;
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.detail))) << c.what;
        EXPECT_TRUE(AppSetting::getUserBoolConfig("custom_keep", false)) << c.what;
    }
}

TEST_F(AIModelTest, DisabledModelsAreHiddenOnlyFromTheEnabledList) {
    AppSetting::setUserBoolConfig("gpt-4", false);
    AppSetting::setUserStringConfig("DeepSeek", "false");
    const QStringList enabled = ids(AIModel::getAllEnabledModels());
    EXPECT_EQ(enabled.size(), 8);
    EXPECT_FALSE(enabled.contains("gpt-4"));
    EXPECT_FALSE(enabled.contains("DeepSeek"));
    EXPECT_EQ(AIModel::getAllModels().size(), 10);
}

namespace {
struct Recorder {
    QStringList *calls;
    QString name;
    void changed() { calls->append(name); }
    void other() { calls->append(name + "-other"); }
};
} // namespace

TEST(AIModel, ListenersRunInOrderAndAreRemovedByOwnerAndMethod) {
    QStringList calls;
    Recorder a{&calls, "a"}, b{&calls, "b"};
    AIModel::addModelsChangedListener(&a, &Recorder::changed);
    AIModel::addModelsChangedListener(&b, &Recorder::changed);
    AIModel::addModelsChangedListener(&a, &Recorder::other);
    AIModel::addModelsChangedListener(&a, &Recorder::changed);
    AIModel::notifyModelsChanged();
    EXPECT_EQ(calls, QStringList({"a", "b", "a-other", "a"}));

    calls.clear();
    AIModel::removeModelsChangedListener(&a, &Recorder::changed); // the first one only
    AIModel::removeModelsChangedListener(&b, &Recorder::other);   // never added
    AIModel::notifyModelsChanged();
    EXPECT_EQ(calls, QStringList({"b", "a-other", "a"}));

    AIModel::removeModelsChangedListener(&a, &Recorder::changed);
    AIModel::removeModelsChangedListener(&a, &Recorder::other);
    AIModel::removeModelsChangedListener(&b, &Recorder::changed);
    calls.clear();
    AIModel::notifyModelsChanged();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(AIModelTest, DefaultModelIdAndChoice) {
    EXPECT_EQ(AIModel::defaultModelId(), "Gemini-2.0-exp");
    AppSetting::setUserStringConfig("defaultModelId", "gpt-4");
    EXPECT_EQ(AIModel::defaultModelId(), "gpt-4");
    AppSetting::setUserStringConfig("modelId", "DeepSeek");
    EXPECT_EQ(AIModel::defaultModelId(), "DeepSeek");

    QList<AIModel> models = AIModel::builtInModels();
    EXPECT_EQ(AIModel::chooseModel(models, "DeepSeek")->id, "DeepSeek");
    EXPECT_EQ(AIModel::chooseModel(models, "missing")->id, "LLAMA 3.3 70B");
    AIModel gemini = models.first();
    gemini.id = "Gemini-2.0-exp";
    models.append(gemini);
    EXPECT_EQ(AIModel::chooseModel(models, "missing")->id, "Gemini-2.0-exp");
    EXPECT_FALSE(AIModel::chooseModel({}, "DeepSeek"));
}
