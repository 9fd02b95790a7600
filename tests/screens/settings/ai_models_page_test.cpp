/*
 * Tests the AI models settings page state and its model form. The cases cover field validation,
 * which addresses may go without an API key, loading the built-in and custom lists with their
 * on/off switches, and keeping a model picker in step through change announcements. Each fixture
 * test gets a fresh temporary home, a snapshot of the built-in models, one page state, and a
 * Picker that counts reloads. Dialog tests open the dialog with beginAdd, beginEdit or
 * beginDuplicate, set fields, call submitModelDialog, then read the result back from AIModel
 * storage or the encrypted setting. Network tests run a FakeHttpServer and spin a local event loop
 * until a reply ends or a discovery status leaves "running".
 */
#include "ai_models_page_state.h"
#include "model_form.h"

#include "all_ai_service.h"
#include "app_setting.h"
#include "encryption_util.h"
#include "fake_http_server.h"
#include "full_disk.h"
#include "notice_recorder.h"
#include "temp_home.h"

#include <QAbstractItemModelTester>
#include <QEventLoop>
#include <QTimer>

namespace {
// Stands in for the chat page's model picker: reloads on every announcement.
struct Picker {
    // The constructor registers the listener and the destructor removes it, so the registration
    // lasts exactly as long as the Picker. As a fixture member it is built before each test body
    // runs, so reloads starts every test at 0.
    Picker() { AIModel::addModelsChangedListener(this, &Picker::reload); }
    ~Picker() { AIModel::removeModelsChangedListener(this, &Picker::reload); }
    // Each announcement rebuilds names from scratch in getAllEnabledModels order, so names always
    // mirrors the enabled list. Tests use reloads to check exactly how many changes were
    // announced.
    void reload() {
        ++reloads;
        names.clear();
        for (const AIModel &m : AIModel::getAllEnabledModels())
            names << m.productName;
    }
    int reloads = 0;
    QStringList names;
};

// The pieces of a reply until it ends or fails.
QStringList replyPieces(ReplyStream *stream, QString *failure) {
    QStringList pieces;
    QEventLoop loop;
    QObject::connect(stream, &ReplyStream::pieceReceived, [&](const QString &p) { pieces << p; });
    QObject::connect(stream, &ReplyStream::ended, &loop, &QEventLoop::quit);
    // A failure writes its message through the out-parameter and also stops the loop. The caller
    // tells an ended reply from a failed one by whether failure was touched.
    QObject::connect(stream, &ReplyStream::failed, &loop, [&](const QString &error) {
        *failure = error;
        loop.quit();
    });
    // The ten-second timer bounds the wait. A stream that neither ends nor fails returns the
    // pieces gathered so far instead of hanging the test.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return pieces;
}

// Reads the custom-model list as the app stores it: the keyCustomModels user setting, with an
// empty default when absent, decrypted back to JSON text.
QString storedCustomJson() {
    return EncryptionUtil::decryptAES(
        AppSetting::getUserStringConfig(QStringLiteral("keyCustomModels"), {}));
}
} // namespace

class AIModelsPageTest : public TempHomeTest {
protected:
    // The base SetUp runs first so the temporary home is in place. defaults is then captured once
    // per test, so enableOnly and the index-based checks refer to the same built-in order the page
    // loads.
    void SetUp() override {
        TempHomeTest::SetUp();
        defaults = AIModel::builtInModels();
    }
    // Leaves only the given default models switched on.
    void enableOnly(const QStringList &ids) {
        // Writes a switch for every built-in model: true for listed ids, false for the rest. No
        // built-in is left to its default switch, and listed ids that are not built-ins are
        // ignored.
        for (const AIModel &m : defaults)
            AppSetting::setUserBoolConfig(m.id, ids.contains(m.id));
    }
    // Fills the four required text fields plus the provider. Provider indices follow providerKeys
    // order, so 2 is claude, 3 gemini and 4 deepseek.
    void fillForm(const QString &name, int provider = 0) {
        page.setDisplayName(name);
        page.setModelName("gpt-test");
        page.setBaseUrl("https://example.com/v1");
        page.setApiKey("sk-1");
        page.setProviderIndex(provider);
    }
    // Runs a whole add. It expects submit to succeed, printing the error count if not, and returns
    // the id of the custom list's last row, where a new model is appended.
    QString addModel(const QString &name, int provider = 0) {
        page.beginAdd();
        fillForm(name, provider);
        EXPECT_TRUE(page.submitModelDialog()) << page.errors().size();
        return page.customModels()->models().last().id;
    }

    QList<AIModel> defaults;
    AIModelsPageState page;
    Picker picker;
};

// Each case starts from a valid claude form, overwrites one field, and expects validate to return
// either nothing or exactly one entry mapping that field to its error key. For example,
// temperature "1.1" lies outside 0 to 1 and yields {"temperature": temperature_error}. An empty
// thinkingBudget passes, while an empty maxTokens is required.
TEST(ModelForm, Validation) {
    const struct {
        const char *field;
        const char *value;
        const char *error; // nullptr: valid
    } cases[] = {
        {"temperature", "0", nullptr},
        {"temperature", "1", nullptr},
        {"temperature", "0.35", nullptr},
        {"temperature", "-0.1", "settings.ai_models.model_info.temperature_error"},
        {"temperature", "1.1", "settings.ai_models.model_info.temperature_error"},
        {"temperature", "warm", "settings.ai_models.model_info.temperature_error"},
        {"temperature", "nan", "settings.ai_models.model_info.temperature_error"},
        {"temperature", "", "common.errors.required"},
        {"maxTokens", "1", nullptr},
        {"maxTokens", "0", "settings.ai_models.model_info.max_tokens_error"},
        {"maxTokens", "1.5", "settings.ai_models.model_info.max_tokens_error"},
        {"maxTokens", "-5", "settings.ai_models.model_info.max_tokens_error"},
        {"maxTokens", "", "common.errors.required"},
        {"displayName", "", "settings.ai_models.model_info.display_name_error"},
        {"modelName", "", "settings.ai_models.model_info.model_name_error"},
        {"apiKey", "", "settings.ai_models.model_info.api_key_error"},
        {"baseUrl", "", "settings.ai_models.model_info.base_url_error"},
        {"baseUrl", "http://exa mple.com", "settings.ai_models.model_info.base_url_error"},
        {"baseUrl", "http://localhost:8080/v1", nullptr},
        {"thinkingBudget", "", nullptr},
        {"thinkingBudget", "0", nullptr},
        {"thinkingBudget", "16000", nullptr},
        {"thinkingBudget", "-1", "settings.ai_models.model_info.thinking_budget_error"},
        {"thinkingBudget", "1.5", "settings.ai_models.model_info.thinking_budget_error"},
        {"thinkingBudget", "lots", "settings.ai_models.model_info.thinking_budget_error"},
    };
    for (const auto &c : cases) {
        // The claude kind is set so that thinkingBudget is actually checked; the closing check
        // below shows another kind skipping it.
        ModelForm form{"Name", "model", "https://example.com", "key"};
        form.type = ModelType::claude;
        const QString field = QString::fromLatin1(c.field);
        // The field name picks which member to overwrite; any name not listed falls through to
        // baseUrl.
        QString *target = field == "temperature"      ? &form.temperature
                          : field == "maxTokens"      ? &form.maxTokens
                          : field == "thinkingBudget" ? &form.thinkingBudget
                          : field == "displayName"    ? &form.displayName
                          : field == "modelName"      ? &form.modelName
                          : field == "apiKey"         ? &form.apiKey
                                                      : &form.baseUrl;
        *target = QString::fromUtf8(c.value);
        const QVariantMap errors = form.validate();
        if (c.error) {
            EXPECT_EQ(errors, QVariantMap({{field, QString::fromLatin1(c.error)}}))
                << c.field << "=" << c.value;
        } else {
            EXPECT_TRUE(errors.isEmpty()) << c.field << "=" << c.value;
        }
    }
    // A kind that takes no budget neither checks nor keeps one.
    ModelForm form{"Name", "model", "https://example.com", "key"};
    // -1 is an error under claude, yet with the form's default kind it passes validation. toModel
    // stores 0 instead of the entered text.
    form.thinkingBudget = "-1";
    EXPECT_TRUE(form.validate().isEmpty());
    EXPECT_EQ(form.toModel("id").thinkingBudget, 0);
    // A whole temperature still shows one decimal, so 1.0 prints as "1.0" rather than "1", and 0.7
    // keeps its single digit.
    EXPECT_EQ(ModelForm::temperatureText(1.0), "1.0");
    EXPECT_EQ(ModelForm::temperatureText(0.7), "0.7");
}

TEST(ModelForm, OnlyALocalOrPrivateAddressMayGoWithoutAKey) {
    const struct {
        const char *baseUrl;
        bool keyOptional;
    } cases[] = {
        {"http://localhost:11434/v1", true},
        {"http://LOCALHOST:1234/v1", true},
        {"http://127.0.0.5:8080/v1", true},
        {"http://[::1]:8000/v1", true},
        {"http://10.1.2.3/v1", true},
        {"http://172.16.0.1/v1", true},
        {"http://172.31.255.254/v1", true},
        {"http://192.168.1.20:11434/v1", true},
        {"http://169.254.10.10/v1", true},
        {"http://[fd12:3456::1]/v1", true},
        {"http://[fe80::1]/v1", true},
        {"http://[::ffff:192.168.1.2]/v1", true},
        {"http://172.32.0.1/v1", false},
        {"http://11.0.0.1/v1", false},
        {"https://api.openai.com/v1", false},
        {"http://localhost.example.com/v1", false},
        {"http://192.168.1.20.example.com/v1", false},
        {"http://[2001:db8::1]/v1", false},
    };
    for (const auto &c : cases) {
        ModelForm form{"Name", "model", QString::fromLatin1(c.baseUrl), ""};
        EXPECT_EQ(form.validate().contains("apiKey"), !c.keyOptional) << c.baseUrl;
        EXPECT_EQ(form.canReachProvider(), c.keyOptional) << c.baseUrl;
    }
    // Workers AI needs the user's own account, and keeps it in the record.
    ModelForm form{"Name", "@cf/meta/llama", "https://api.cloudflare.com", "cf-key"};
    // This form has a key but no account id, so validate reports only accountId and
    // canReachProvider stays false until one is given.
    form.type = ModelType::cloudflare;
    EXPECT_EQ(form.validate(),
              QVariantMap({{"accountId", "settings.ai_models.model_info.account_id_error"}}));
    EXPECT_FALSE(form.canReachProvider());
    form.accountId = "acct-1";
    EXPECT_TRUE(form.validate().isEmpty());
    EXPECT_EQ(form.toModel("id").accountId, "acct-1");
    // The account id survives a round trip through toModel and fromModel.
    EXPECT_EQ(ModelForm::fromModel(form.toModel("id")).accountId, "acct-1");
    // Under any other kind, toModel drops the account id and stores an empty string.
    form.type = ModelType::openai;
    EXPECT_EQ(form.toModel("id").accountId, "");
}

// Only the first two built-ins are switched on. QAbstractItemModelTester checks the default list
// model's consistency while the test reads roles from it.
TEST_F(AIModelsPageTest, LoadsBothListsWithTheirSwitches) {
    enableOnly({defaults.at(0).id, defaults.at(1).id});
    page.loadAllModels();
    QAbstractItemModelTester tester(page.defaultModels());
    EXPECT_EQ(page.defaultModels()->rowCount(), defaults.size());
    EXPECT_EQ(page.customModels()->rowCount(), 0);
    const QModelIndex first = page.defaultModels()->index(0);
    EXPECT_TRUE(first.data(ModelListModel::EnabledRole).toBool());
    EXPECT_FALSE(page.defaultModels()->index(2).data(ModelListModel::EnabledRole).toBool());
    EXPECT_EQ(first.data(ModelListModel::PublisherRole).toString(), defaults.at(0).publisher);
}

// With a single model on, deleting is disallowed. Switching that model off is refused: toggleModel
// returns false, the stored switch and page state stay on, and nothing is announced.
TEST_F(AIModelsPageTest, TheLastEnabledModelStaysOnAndCannotBeDeleted) {
    enableOnly({defaults.at(0).id});
    page.loadAllModels();
    EXPECT_FALSE(page.canDelete());
    EXPECT_FALSE(page.toggleModel(defaults.at(0).id, false));
    EXPECT_TRUE(AppSetting::getUserBoolConfig(defaults.at(0).id, false));
    EXPECT_TRUE(page.isEnabled(defaults.at(0).id));
    EXPECT_EQ(picker.reloads, 0);

    // A second model on: now either may go off, and deleting is allowed.
    EXPECT_TRUE(page.toggleModel(defaults.at(1).id, true));
    EXPECT_TRUE(page.canDelete());
    EXPECT_TRUE(page.toggleModel(defaults.at(0).id, false));
    EXPECT_FALSE(AppSetting::getUserBoolConfig(defaults.at(0).id, true));
    // After model 0 goes off, model 1 is again the only one on, so its switch-off is refused in
    // turn.
    EXPECT_FALSE(page.toggleModel(defaults.at(1).id, false));
}

// Each successful change announces once: switch on (1), add (2), edit (3), switch off (4), switch
// on (5), delete (6). That gives the final count of 6.
TEST_F(AIModelsPageTest, ThePickerFollowsEverySwitchAddEditAndDelete) {
    enableOnly({defaults.at(0).id});
    page.loadAllModels();

    page.toggleModel(defaults.at(1).id, true);
    EXPECT_EQ(picker.names, QStringList({defaults.at(0).productName, defaults.at(1).productName}))
        << "the reload already sees the new switch";

    const QString id = addModel("Mine");
    EXPECT_EQ(picker.names.last(), "Mine");
    // A newly added custom model's switch is stored as on.
    EXPECT_TRUE(AppSetting::getUserBoolConfig(id, false));

    // Editing opens the same dialog on the stored record; the title and button keys mark edit
    // mode.
    ASSERT_TRUE(page.beginEdit(id));
    EXPECT_EQ(page.dialogTitleKey(), "settings.ai_models.edit_model");
    EXPECT_EQ(page.primaryButtonKey(), "settings.ai_models.actions.save");
    page.setDisplayName("Mine, renamed");
    ASSERT_TRUE(page.submitModelDialog());
    EXPECT_EQ(picker.names.last(), "Mine, renamed");
    EXPECT_EQ(page.customModels()->rowCount(), 1);
    EXPECT_EQ(page.customModels()->models().at(0).id, id) << "editing keeps the id";

    page.toggleModel(id, false);
    EXPECT_FALSE(picker.names.contains("Mine, renamed"));
    page.toggleModel(id, true);
    ASSERT_TRUE(page.deleteCustomModel(id));
    EXPECT_FALSE(picker.names.contains("Mine, renamed"));
    EXPECT_EQ(AIModel::getCustomModels().size(), 0);
    // Deleting removes the record from the custom list but leaves the switch setting under its id.
    EXPECT_TRUE(AppSetting::isConfigExist(id)) << "its switch setting stays stored";
    EXPECT_EQ(picker.reloads, 6);
}

// A new dialog starts at temperature "0.7", maxTokens "409600" and provider 0. Provider 2 is then
// stored as "ModelType.claude", and the entered "1" becomes the number 1.0.
TEST_F(AIModelsPageTest, AddStoresTheRecordEncryptedInItsJsonForm) {
    page.loadAllModels();
    page.beginAdd();
    EXPECT_EQ(page.temperature(), "0.7");
    EXPECT_EQ(page.maxTokens(), "409600");
    EXPECT_EQ(page.providerIndex(), 0);
    fillForm("Künstler 🎨", 2);
    page.setTemperature("1");
    page.setMaxTokens("2048");
    ASSERT_TRUE(page.submitModelDialog());
    const QString id = page.customModels()->models().at(0).id;
    EXPECT_TRUE(id.startsWith("custom_"));
    // The whole decrypted text is compared. Key order, number formatting, unescaped non-ASCII
    // text, the "Custom" publisher and the zeroed feature, limit and sort are all fixed by this
    // check.
    EXPECT_EQ(storedCustomJson(),
              QString::fromUtf8(R"([{"id":")") + id +
                  QString::fromUtf8(
                      R"(","productName":"Künstler 🎨","modelId":"gpt-test",)"
                      R"("baseUrl":"https://example.com/v1","publisher":"Custom","apiKey":"sk-1",)"
                      R"("temperature":1.0,"maxTokens":2048,"type":"ModelType.claude",)"
                      R"("feature":0,"limit":0,"sort":0}])"));
}

// Provider 0 has no budget field and gemini does. The budget is stored as the last key after sort.
// After an edit switches to provider 0, the key is absent altogether rather than stored as 0.
TEST_F(AIModelsPageTest, AThinkingBudgetIsStoredOnlyForKindsThatTakeOne) {
    page.loadAllModels();
    page.beginAdd();
    EXPECT_FALSE(page.hasThinkingBudget());
    fillForm("Thinker", 3); // gemini
    EXPECT_TRUE(page.hasThinkingBudget());
    page.setFormField("thinkingBudget", "8192");
    ASSERT_TRUE(page.submitModelDialog());
    EXPECT_TRUE(storedCustomJson().endsWith(R"("sort":0,"thinkingBudget":8192}])"))
        << storedCustomJson().toStdString();

    ASSERT_TRUE(page.beginEdit(page.customModels()->models().at(0).id));
    EXPECT_EQ(page.thinkingBudget(), "8192");
    page.setProviderIndex(0); // openai
    EXPECT_FALSE(page.hasThinkingBudget());
    ASSERT_TRUE(page.submitModelDialog());
    EXPECT_TRUE(storedCustomJson().endsWith(R"("sort":0}])")) << storedCustomJson().toStdString();
}

// The custom models the user had must survive an unreadable stored list and
// a disk that cannot take the new one: told, kept aside, shown, written later.
TEST_F(AIModelsPageTest, AddingAfterAnUnreadableListOnAFullDiskLosesNothing) {
    // The stored list is not Base64, so it cannot be read. The padding setting is meant to exceed
    // the FullDisk's room, so settings writes fail while the disk is in scope.
    AppSetting::setUserStringConfig("keyCustomModels", "damaged, not Base64");
    AppSetting::setUserStringConfig("pad", QString(600, 'x')); // larger than the disk
    NoticeRecorder notices;
    QString id;
    {
        FullDisk disk;
        // Nothing readable is found, so the custom list loads empty.
        page.loadAllModels();
        EXPECT_EQ(page.customModels()->rowCount(), 0);
        // The add still succeeds and the picker shows the model, although its write failed.
        id = addModel("Mine");
        EXPECT_EQ(picker.names.last(), "Mine") << "in use although unsaved";
    }
    // Two notices, in order: the unreadable text was kept aside, then the new list was not saved.
    EXPECT_EQ(notices.keys(),
              QStringList({"notice.kept_aside.custom_models", "notice.not_saved.custom_models"}));

    // Once FullDisk is gone, this toggle's write succeeds. The settings file then holds the new
    // list plus exactly one key prefixed keyCustomModels.unreadable. carrying the damaged text
    // verbatim.
    page.toggleModel(id, true); // the next write, with room again
    const QByteArray text = readSettingsFile();
    const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd());
    EXPECT_TRUE(storedCustomJson().contains("\"productName\":\"Mine\""));
    int kept = 0;
    for (const auto &[key, value] : json.items())
        kept += key.rfind("keyCustomModels.unreadable.", 0) == 0 && value == "damaged, not Base64";
    EXPECT_EQ(kept, 1);
}

// An empty add form is refused with four errors: name, model, key and address. keyCustomModels is
// never written, nothing is announced, and a second beginAdd clears the errors.
TEST_F(AIModelsPageTest, RefusedFormSavesNothing) {
    page.loadAllModels();
    page.beginAdd();
    ASSERT_FALSE(page.submitModelDialog());
    EXPECT_EQ(page.errors().size(), 4) << "all four empty text fields";
    EXPECT_FALSE(AppSetting::isConfigExist("keyCustomModels"));
    EXPECT_EQ(picker.reloads, 0);
    page.beginAdd();
    EXPECT_TRUE(page.errors().isEmpty()) << "a new dialog starts clean";
}

TEST_F(AIModelsPageTest, DuplicateOpensAsEditingAndCreatesANewModel) {
    page.loadAllModels();
    const QString id = addModel("Base");
    const QString id2 = addModel("Other");
    // Two adds in immediate succession must still get distinct ids.
    EXPECT_NE(id, id2) << "two adds in one millisecond still get their own ids";

    // Duplicating opens the edit-mode dialog with " Copy" appended to the display name but an add
    // button. Submitting appends a third record with a fresh id and the same modelId, leaving the
    // original at index 0.
    ASSERT_TRUE(page.beginDuplicate(id));
    EXPECT_EQ(page.displayName(), "Base Copy");
    EXPECT_EQ(page.dialogTitleKey(), "settings.ai_models.edit_model");
    EXPECT_EQ(page.primaryButtonKey(), "settings.ai_models.add_model");
    ASSERT_TRUE(page.submitModelDialog());
    const QList<AIModel> stored = AIModel::getCustomModels();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.at(0).productName, "Base");
    EXPECT_EQ(stored.at(2).productName, "Base Copy");
    EXPECT_NE(stored.at(2).id, id);
    EXPECT_NE(stored.at(2).id, id2);
    EXPECT_EQ(stored.at(2).modelId, stored.at(0).modelId);
}

TEST_F(AIModelsPageTest, UrlHelpFillsTheFieldWithTheProviderRoot) {
    page.loadAllModels();
    page.beginAdd();
    page.setProviderIndex(2); // claude
    // The example URL is providerApiRoot for the chosen kind; for claude it ends in /v1.
    page.useExampleUrl();
    EXPECT_EQ(page.baseUrl(), providerApiRoot(ModelType::claude));
    EXPECT_TRUE(page.baseUrl().endsWith("/v1"));
    // The six provider keys are listed in index order, giving the indices used throughout: 0
    // openai to 5 cloudflare.
    EXPECT_EQ(
        AIModelsPageState::providerKeys(),
        QStringList({"settings.ai_models.providers.openai", "settings.ai_models.providers.qwen",
                     "settings.ai_models.providers.claude", "settings.ai_models.providers.gemini",
                     "settings.ai_models.providers.deepseek",
                     "settings.ai_models.providers.cloudflare"}));
}

// The record is written directly as an encrypted one-element JSON array whose kind, openrouter, is
// not among the six offered. Editing therefore shows provider index -1, and submitting without
// choosing keeps openrouter.
TEST_F(AIModelsPageTest, AnUnofferedStoredKindIsKeptWhenEditing) {
    AIModel stored;
    stored.id = "custom_1";
    stored.productName = "Router";
    stored.modelId = "openai/gpt-4o";
    stored.baseUrl = "https://example.com";
    stored.apiKey = "k";
    stored.type = ModelType::openrouter;
    AppSetting::setUserStringConfig("keyCustomModels",
                                    EncryptionUtil::encryptAES(QString::fromStdString(
                                        nlohmann::ordered_json::array({stored.toJson()}).dump())));
    page.loadAllModels();
    ASSERT_TRUE(page.beginEdit("custom_1"));
    EXPECT_EQ(page.providerIndex(), -1);
    ASSERT_TRUE(page.submitModelDialog());
    EXPECT_EQ(AIModel::getCustomModels().at(0).type, ModelType::openrouter);
}

TEST_F(AIModelsPageTest, RelayNoticeFollowsTheRelaySetting) {
    // The relay check is false with no proxy_urls setting and true once the setting holds an
    // address.
    EXPECT_FALSE(AIModelsPageState::hasRelay());
    AppSetting::setUserStringConfig("proxy_urls", "https://relay.example.com");
    EXPECT_TRUE(AIModelsPageState::hasRelay());
}

// Provider 4 is deepseek. The fake server streams one content piece, then [DONE], on
// /chat/completions at its root. The test checks there is exactly one request, carrying the form's
// key as a bearer token and the model name in the body.
TEST_F(AIModelsPageTest, ADeepSeekCustomModelIsServedByTheOpenAICompatibleAdapter) {
    FakeHttpServer server;
    server.on(
        "/chat/completions",
        FakeHttpServer::Reply::stream(
            {"data: {\"choices\":[{\"delta\":{\"content\":\"hi\"}}]}\n\n", "data: [DONE]\n\n"}));
    page.loadAllModels();
    page.beginAdd();
    fillForm("DS", 4);
    page.setBaseUrl(server.baseUrl());
    page.setModelName("deepseek-chat");
    ASSERT_TRUE(page.submitModelDialog());

    const AIModel model = AIModel::getCustomModels().at(0);
    EXPECT_EQ(model.type, ModelType::deepseek);
    AllAIService service;
    service.setAIModel(model, "Linux", "1.0.0");
    QString failure;
    EXPECT_EQ(replyPieces(service.chatStream("Hello", {}), &failure), QStringList({"hi"}));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().at(0).path, "/chat/completions");
    EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer sk-1");
    EXPECT_NE(server.requests().at(0).body.find(R"("model":"deepseek-chat")"), std::string::npos);
}

namespace {
// Runs the event loop until the dialog's request is no longer running.
void waitWhileRunning(AIModelsPageState &page, QString (AIModelsPageState::*status)() const) {
    QEventLoop loop;
    QObject::connect(&page, &AIModelsPageState::discoveryChanged, &loop, [&] {
        if ((page.*status)() != "running")
            loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if ((page.*status)() == "running")
        loop.exec();
}
} // namespace

// The first models request returns two entries; the second returns 403 with an error body. The
// chat route streams " Hello". The server is on loopback, so the form needs no key and no request
// carries an authorization header.
TEST_F(AIModelsPageTest, TheDialogFetchesPicksAndTestsBeforeSaving) {
    FakeHttpServer server;
    server.onSequence(
        "/v1/models",
        {FakeHttpServer::Reply::json(R"({"data":[{"id":"llama3.2:latest"},)"
                                     R"({"id":"openai/gpt-4o","name":"OpenAI: GPT-4o",)"
                                     R"("architecture":{"input_modalities":["text","image"]}}]})"),
         FakeHttpServer::Reply::json(R"({"error":"no access"})", 403)});
    server.on("/v1/chat/completions",
              FakeHttpServer::Reply::stream(
                  {"data: {\"choices\":[{\"delta\":{\"content\":\" Hello\"}}]}\n\n",
                   "data: [DONE]\n\n"}));
    page.loadAllModels();
    page.beginAdd();
    // With no address yet, the provider cannot be reached.
    EXPECT_FALSE(page.canReachProvider());
    page.setBaseUrl(server.baseUrl() + "/v1");
    EXPECT_TRUE(page.canReachProvider()); // loopback: no key needed
    EXPECT_TRUE(page.keyIsOptional());

    page.fetchModels();
    EXPECT_EQ(page.fetchStatus(), "running");
    waitWhileRunning(page, &AIModelsPageState::fetchStatus);
    ASSERT_EQ(page.fetchStatus(), "done") << page.fetchError().toStdString();
    EXPECT_EQ(page.fetchedModelIds(), QStringList({"llama3.2:latest", "openai/gpt-4o"}));
    // The list says which models take pictures; one it says nothing of is left to its kind.
    EXPECT_FALSE(page.vision());
    // Picking entry 1 copies its id into the model name and its name into the display name. Vision
    // turns on because its input modalities include image. Entry 0 says nothing about images, so
    // vision falls back to its kind, here off.
    page.pickFetchedModel(1);
    EXPECT_EQ(page.modelName(), "openai/gpt-4o");
    EXPECT_EQ(page.displayName(), "OpenAI: GPT-4o");
    EXPECT_TRUE(page.vision());
    page.pickFetchedModel(0);
    EXPECT_FALSE(page.vision());
    page.pickFetchedModel(1);

    EXPECT_TRUE(page.canTestModel());
    page.testConnection();
    waitWhileRunning(page, &AIModelsPageState::testStatus);
    EXPECT_EQ(page.testStatus(), "done") << page.testText().toStdString();
    // The streamed piece " Hello" is shown as "Hello" without its leading space.
    EXPECT_EQ(page.testText(), "Hello");
    for (const auto &request : server.requests())
        EXPECT_EQ(request.headers.count("authorization"), 0u) << request.path;

    // A failure is shown, not an empty list; a new form starts afresh.
    page.fetchModels();
    waitWhileRunning(page, &AIModelsPageState::fetchStatus);
    EXPECT_EQ(page.fetchStatus(), "failed");
    // The failed fetch composes its message from the status and the body's error, and clears the
    // fetched list.
    EXPECT_EQ(page.fetchError(), "Cannot list the models: HTTP status 403: no access");
    EXPECT_TRUE(page.fetchedModelIds().isEmpty());
    // Saving keeps the vision flag set by the last pick. A later manual setVision(false) is stored
    // too.
    ASSERT_TRUE(page.submitModelDialog());
    EXPECT_EQ(AIModel::getCustomModels().at(0).vision, true);
    ASSERT_TRUE(page.beginEdit(AIModel::getCustomModels().at(0).id));
    EXPECT_TRUE(page.vision());
    page.setVision(false); // the user's word is stored either way
    ASSERT_TRUE(page.submitModelDialog());
    EXPECT_EQ(AIModel::getCustomModels().at(0).vision, false);
    page.beginAdd();
    // A fresh add dialog resets both discovery statuses to "idle".
    EXPECT_EQ(page.fetchStatus(), "idle");
    EXPECT_EQ(page.testStatus(), "idle");
}

// Each preset sets that server's usual local address, clears the cloud key, resets the provider to
// 0 (overriding the 2 from fillForm), and starts fetching at once. The four presets come in the
// listed order.
TEST_F(AIModelsPageTest, ALocalServerPresetFillsTheAddressWithoutAKeyAndFetchesAtOnce) {
    page.beginAdd();
    fillForm("Local", 2);
    EXPECT_EQ(AIModelsPageState::localServerNames(),
              QStringList({"Ollama", "LM Studio", "llama.cpp server", "vLLM"}));
    const QStringList addresses = {"http://localhost:11434/v1", "http://localhost:1234/v1",
                                   "http://localhost:8080/v1", "http://localhost:8000/v1"};
    for (int i = 0; i < addresses.size(); ++i) {
        page.setApiKey("sk-cloud");
        page.useLocalServer(i);
        EXPECT_EQ(page.baseUrl(), addresses.at(i));
        EXPECT_EQ(page.apiKey(), "");
        EXPECT_EQ(page.providerIndex(), 0);
        EXPECT_EQ(page.fetchStatus(), "running");
    }
    page.resetDiscovery();
    // After resetDiscovery the keyless form still submits, and the empty key is stored as such.
    EXPECT_TRUE(page.submitModelDialog());
    EXPECT_EQ(AIModel::getCustomModels().at(0).apiKey, "");
}
