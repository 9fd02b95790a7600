/*
 * Tests AIModel: its lenient JSON reading and ordered writing, equality and hashing, the built-in
 * list, and loading and saving of the lists kept in user settings. Fixture tests run in a
 * temporary home from TempHomeTest. Lists are stored as AES-encrypted JSON strings under
 * keyDefaultModels and keyCustomModels. Unreadable or unsaved lists are checked through captured
 * log lines, recorded notices and the settings file parsed back as JSON. The listener tests call
 * the static add, remove and notify functions directly.
 */
#include "ai_model.h"

#include "app_error.h"
#include "app_setting.h"
#include "encryption_util.h"
#include "full_disk.h"
#include "log_capture.h"
#include "notice_recorder.h"
#include "temp_home.h"

#include <QSet>

using Json = nlohmann::ordered_json;

// storeList writes a JSON list encrypted as the loader reads it. ids reduces a model list to its
// ids, so list order is compared too.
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

// fromJson falls back to defaults instead of throwing. type must be the name with the "ModelType."
// prefix, otherwise it is openai. temperature takes numbers and numeric strings, otherwise 0.7.
// maxTokens takes numbers, truncated so that 2048.9 becomes 2048, and numeric strings, otherwise
// 409600.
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
    // Text fields take the JSON text of any scalar: 5 becomes "5", 1.5 becomes "1.5", true becomes
    // "true", and null becomes empty. A missing apiKey is empty, and a null feature reads as 0.
    const AIModel texts = AIModel::fromJson(Json::parse(R"({"id":5,"productName":null,
        "modelId":1.5,"publisher":true,"feature":null,"limit":3})"));
    EXPECT_EQ(texts.id, "5");
    EXPECT_EQ(texts.productName, "");
    EXPECT_EQ(texts.modelId, "1.5");
    EXPECT_EQ(texts.publisher, "true");
    EXPECT_EQ(texts.apiKey, "");
    EXPECT_EQ(texts.feature, 0);
    EXPECT_EQ(texts.limit, 3);

    // Anything but a whole number of at least 0 leaves thinking off.
    for (const auto &[json, budget] :
         {std::pair<const char *, qint64>{R"({"thinkingBudget":2048})", 2048},
          {R"({"thinkingBudget":-5})", 0},
          {R"({"thinkingBudget":"2048"})", 0},
          {R"({"thinkingBudget":1.5})", 0},
          {R"({"thinkingBudget":null})", 0}})
        EXPECT_EQ(AIModel::fromJson(Json::parse(json)).thinkingBudget, budget) << json;
}

// Unlike the lenient fields, limit, feature and sort throw AppError for a string, a fraction or an
// array.
TEST(AIModel, NonIntegerCountersAreErrors) {
    for (const char *json : {R"({"limit":"2"})", R"({"feature":1.5})", R"({"sort":[]})"})
        EXPECT_THROW(AIModel::fromJson(Json::parse(json)), AppError) << json;
}

// dump of an ordered_json keeps insertion order, so this pins both the key order and formatting
// such as 1.0 for a whole double. The round trip through fromJson must give an equal model.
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

    // The budget is an extra key, written only when set.
    model.thinkingBudget = 4096;
    EXPECT_TRUE(model.toJson().dump().ends_with(R"("sort":2,"thinkingBudget":4096})"));
    EXPECT_EQ(AIModel::fromJson(model.toJson()), model);

    // So is the vision flag; unset, the kind decides.
    EXPECT_FALSE(model.seesImages());
    model.vision = false;
    EXPECT_TRUE(model.toJson().dump().ends_with(R"("thinkingBudget":4096,"vision":false})"));
    EXPECT_EQ(AIModel::fromJson(model.toJson()), model);
    model.vision = true;
    EXPECT_TRUE(model.seesImages());
    EXPECT_EQ(AIModel::fromJson(model.toJson()), model);
    // A non-boolean vision reads as unset, not as false.
    EXPECT_EQ(AIModel::fromJson(Json::parse(R"({"vision":"yes"})")).vision, std::nullopt);
    model.vision.reset();
    // With vision unset, seesImages follows the type: the type set above gave false, and this one
    // gives true.
    model.type = ModelType::claude;
    EXPECT_TRUE(model.seesImages());
}

// A temperature that differs only in the eighth decimal must compare unequal, so doubles are
// compared exactly. The set of a, b, a has two elements because b differs in sort. Changes to
// thinkingBudget and vision must also change the hash.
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
    AIModel d = a;
    d.thinkingBudget = 1024;
    EXPECT_NE(a, d);
    EXPECT_NE(qHash(a), qHash(d));
    AIModel e = a;
    e.vision = false;
    EXPECT_NE(a, e);
    EXPECT_NE(qHash(a), qHash(e));
    EXPECT_EQ(QSet<AIModel>({a, b, a}).size(), 2);
}

// Pins the size and a few entries by index. Every built-in model must be relayed and have
// maxTokens of 409600.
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

// With nothing stored and nothing disabled, the full list is the built-ins and all ten are
// enabled.
TEST_F(AIModelTest, WithNothingStoredAllModelsAreTheBuiltInTen) {
    EXPECT_EQ(AIModel::getAllModels(), AIModel::builtInModels());
    EXPECT_EQ(AIModel::getAllEnabledModels().size(), 10);
    EXPECT_TRUE(AIModel::getCustomModels().isEmpty());
}

// Stored default entries always get apiKey "key", even when another key was stored, while custom
// entries keep theirs. Defaults come before customs in getAllModels, each in stored order.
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

// An empty stored array is kept as it is, not replaced by the built-ins as an unreadable list is.
TEST_F(AIModelTest, StoredEmptyDefaultListIsKept) {
    storeList("keyDefaultModels", "[]");
    EXPECT_TRUE(AIModel::getDefaultModels().isEmpty());
}

// Each unreadable form is stored under both keys. Loading must fall back to the built-ins for
// defaults and to empty for customs, and it must log both errors with the detail. It must also
// post one non-error notice per list, once only. The raw text moves to keys with the
// ".unreadable." prefix and the original key is removed. Earlier kept copies stay, so after the
// nth case each prefix holds all n stored strings.
TEST_F(AIModelTest, UnreadableStoredListsAreKeptAsideAndReportedOnce) {
    const auto encrypted = [](const char *json) { return EncryptionUtil::encryptAES(json); };
    const struct {
        const char *what;
        QString stored;
        const char *detail;
    } cases[] = {
        {"non-integer limit", encrypted(R"([{"id":"x","limit":"2"}])"),
         "\"limit\" must be a whole number"},
        {"undecryptable", "garbage!", "Decryption failed: "},
        {"non-array", encrypted(R"({"id":"x"})"), "not a JSON array"},
        {"broken JSON", encrypted("[{"), "not valid JSON"},
        {"non-object element", encrypted("[1]"), "not a JSON object"},
    };
    // An unrelated setting written first must survive every rewrite of the settings file.
    AppSetting::setUserBoolConfig("custom_keep", true);
    QStringList keptSoFar;
    for (const auto &c : cases) {
        AppSetting::setUserStringConfig("keyDefaultModels", c.stored);
        AppSetting::setUserStringConfig("keyCustomModels", c.stored);
        LogCapture log;
        NoticeRecorder notices;
        EXPECT_EQ(AIModel::getDefaultModels(), AIModel::builtInModels()) << c.what;
        EXPECT_TRUE(AIModel::getCustomModels().isEmpty()) << c.what;
        EXPECT_TRUE(log.contains("Error loading default models from file: ")) << c.what;
        EXPECT_TRUE(log.contains("Error loading custom models from file: ")) << c.what;
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.detail))) << c.what;
        EXPECT_EQ(notices.keys(), QStringList({"notice.kept_aside.default_models",
                                               "notice.kept_aside.custom_models"}))
            << c.what;
        EXPECT_FALSE(notices.at(1).isError) << "kept, so nothing is lost";
        EXPECT_TRUE(notices.at(1).detail.contains(QString::fromUtf8(c.detail))) << c.what;
        // A further load must not post the notices again.
        AIModel::getAllEnabledModels();
        EXPECT_EQ(notices.keys().size(), 2) << "told once: " << c.what;

        // In the file, as any program reads it: the lists moved to keys of
        // their own with the time, beside every one kept before.
        const QByteArray text = readSettingsFile();
        const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd());
        EXPECT_FALSE(json.contains("keyDefaultModels")) << c.what;
        EXPECT_FALSE(json.contains("keyCustomModels")) << c.what;
        EXPECT_EQ(json.at("custom_keep"), true);
        keptSoFar << c.stored;
        // Both sides are sorted, so the check does not depend on how the time-stamped keys are
        // ordered.
        for (const char *prefix : {"keyDefaultModels.unreadable.", "keyCustomModels.unreadable."}) {
            QStringList kept;
            for (const auto &[key, value] : json.items())
                if (QString::fromStdString(key).startsWith(prefix))
                    kept << QString::fromStdString(value.get<std::string>());
            kept.sort();
            QStringList expected = keptSoFar;
            expected.sort();
            EXPECT_EQ(kept, expected) << prefix << " after " << c.what;
        }
    }
}

// Saving over unreadable custom text first moves that text aside, with its notice, then writes the
// new list. Exactly one kept copy must exist.
TEST_F(AIModelTest, AddingAModelNeverOverwritesAnUnreadableList) {
    AppSetting::setUserStringConfig("keyCustomModels", "garbage!");
    NoticeRecorder notices;
    AIModel added;
    added.id = "custom_2";
    added.apiKey = "sk-new";
    EXPECT_TRUE(AIModel::saveCustomModels({added}));
    EXPECT_EQ(notices.keys(), QStringList({"notice.kept_aside.custom_models"}));
    EXPECT_EQ(ids(AIModel::getCustomModels()), QStringList({"custom_2"}));
    const QByteArray text = readSettingsFile();
    const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd());
    int kept = 0;
    for (const auto &[key, value] : json.items())
        if (QString::fromStdString(key).startsWith("keyCustomModels.unreadable.")) {
            EXPECT_EQ(value, "garbage!");
            ++kept;
        }
    EXPECT_EQ(kept, 1);
}

// On a full disk the saved list stays in use, the user hears of it, and the
// list reaches the file with the next write; an unreadable stored list is
// kept aside all the same.
TEST_F(AIModelTest, AListThatCannotBeSavedStaysInUseAndIsWrittenLater) {
    // Each case pads the settings with a 600-character value so that, inside the FullDisk scope,
    // the save fails. The file must stay byte-for-byte unchanged, yet getCustomModels already
    // returns the new list.
    const struct {
        const char *what;
        QString stored;
        QStringList notices;
    } cases[] = {
        {"readable list",
         EncryptionUtil::encryptAES(R"([{"id":"custom_1"}])"),
         {"notice.not_saved.custom_models"}},
        {"unreadable list",
         "garbage!",
         {"notice.kept_aside.custom_models", "notice.not_saved.custom_models"}},
    };
    for (const auto &c : cases) {
        AppSetting::setUserStringConfig("keyCustomModels", c.stored);
        AppSetting::setUserStringConfig("pad", QString(600, 'x')); // larger than the disk
        const QByteArray before = readSettingsFile();
        AIModel added;
        added.id = "custom_2";
        NoticeRecorder notices;
        {
            FullDisk disk;
            EXPECT_FALSE(AIModel::saveCustomModels({added})) << c.what;
            EXPECT_EQ(ids(AIModel::getCustomModels()), QStringList({"custom_2"})) << c.what;
            EXPECT_EQ(readSettingsFile(), before) << c.what;
        }
        // Every notice here must be an error, including the kept-aside one, which is a non-error
        // notice when the write succeeds.
        EXPECT_EQ(notices.keys(), c.notices) << c.what;
        for (int i = 0; i < notices.keys().size(); ++i)
            EXPECT_TRUE(notices.at(i).isError) << c.what << " " << i;

        // A later settings write, made once FullDisk is gone, must also write the pending list
        // encrypted. For the unreadable case it must write the original text under a kept-aside
        // key.
        AppSetting::setUserBoolConfig("later", true);
        const QByteArray text = readSettingsFile();
        const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd());
        EXPECT_EQ(EncryptionUtil::decryptAES(
                      QString::fromStdString(json.at("keyCustomModels").get<std::string>())),
                  QString::fromStdString(Json::array({added.toJson()}).dump()))
            << c.what;
        bool keptAside = false;
        for (const auto &[key, value] : json.items())
            keptAside |= value == c.stored.toStdString() && key != "keyCustomModels";
        EXPECT_EQ(keptAside, c.what == std::string("unreadable list")) << c.what;
    }
}

// A model is disabled by a false boolean or by the string "false" stored under its id. The two
// disabled ids leave 10 - 2 = 8 enabled, while getAllModels still lists all ten.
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
// Appends to a shared list, so the test sees call order. The two methods let removal by owner and
// method be told apart.
struct Recorder {
    QStringList *calls;
    QString name;
    void changed() { calls->append(name); }
    void other() { calls->append(name + "-other"); }
};
} // namespace

// Notification runs listeners in the order they were added, duplicates included. Removal takes out
// only the first matching owner and method pair, and removing a pair never added changes nothing.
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

// With nothing stored, a fixed id is returned. A defaultModelId setting replaces it, and a modelId
// setting takes precedence over both.
TEST_F(AIModelTest, DefaultModelIdAndChoice) {
    EXPECT_EQ(AIModel::defaultModelId(), "Gemini-2.0-exp");
    AppSetting::setUserStringConfig("defaultModelId", "gpt-4");
    EXPECT_EQ(AIModel::defaultModelId(), "gpt-4");
    AppSetting::setUserStringConfig("modelId", "DeepSeek");
    EXPECT_EQ(AIModel::defaultModelId(), "DeepSeek");

    // chooseModel returns the model with the requested id. Without a match it prefers a model
    // carrying the fixed default id, else one fixed built-in. An empty list gives a null result.
    QList<AIModel> models = AIModel::builtInModels();
    EXPECT_EQ(AIModel::chooseModel(models, "DeepSeek")->id, "DeepSeek");
    EXPECT_EQ(AIModel::chooseModel(models, "missing")->id, "LLAMA 3.3 70B");
    AIModel gemini = models.first();
    gemini.id = "Gemini-2.0-exp";
    models.append(gemini);
    EXPECT_EQ(AIModel::chooseModel(models, "missing")->id, "Gemini-2.0-exp");
    EXPECT_FALSE(AIModel::chooseModel({}, "DeepSeek"));
}
