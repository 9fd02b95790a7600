/*
 * Tests TranslationController against language files that each test writes for itself. The fixture
 * writes an AssetManifest.json and locale JSON files into a folder under the temporary home. init
 * then points the controller at that folder, pins the system locale name and calls
 * initTranslations, which reads the manifest, picks a language and stores it as "app_language".
 * The tests cover flattening nested JSON into dotted keys, which manifest entries count as
 * language files, containing a broken file or manifest, choosing the starting language from
 * settings or the system locale, switching with changeLocale, and how text() falls back and fills
 * "@name" parameters.
 */
#include "translation_controller.h"

#include "app_setting.h"
#include "log_capture.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>

#include <utility>
#include <vector>

// Each test gets its own asset folder: a manifest and the language files it names.
class TranslationTest : public TempHomeTest {
protected:
    QString assets() const { return homePath() + "/bundle"; }

    // Creates missing parent folders first. An ASSERT inside this void helper only returns from
    // the helper, so a failed write does not stop the calling test.
    void writeAsset(const QString &path, const QByteArray &content) const {
        const QString full = assets() + "/" + path;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Writes the given language files and a manifest listing them in order.
    void writeLocales(const std::vector<std::pair<QString, QByteArray>> &files,
                      const QStringList &extraManifestPaths = {}) const {
        QStringList entries;
        for (const auto &[code, json] : files) {
            const QString path = "assets/locales/" + code + ".json";
            writeAsset(path, json);
            // Each entry maps a path to a one-element list of itself, for example
            // "assets/locales/de_DE.json": ["assets/locales/de_DE.json"]. Extra paths get an empty
            // list and no file, to model an asset that is listed but missing.
            entries << "\"" + path + "\": [\"" + path + "\"]";
        }
        for (const QString &path : extraManifestPaths)
            entries << "\"" + path + "\": []";
        writeAsset("AssetManifest.json", "{" + entries.join(", ").toUtf8() + "}");
    }

    void writeSimpleLocales(const QStringList &codes) const {
        std::vector<std::pair<QString, QByteArray>> files;
        for (const QString &code : codes)
            files.emplace_back(code, "{\"common\": {\"name\": \"" + code.toUtf8() + "\"}}");
        writeLocales(files);
    }

    void init(TranslationController &controller, const QString &systemLocale) const {
        controller.setAssetRoot(assets());
        controller.setSystemLocaleName(systemLocale);
        controller.initTranslations();
    }
};

// Of the six manifest entries, only the three under assets/locales/ ending in .json count, which
// leaves two codes. The code comes from the file name alone, so late/de_DE.json is de_DE. Numbers,
// booleans and lists become text, while null drops its key. That leaves en_US with six keys:
// cancel, count, ratio, flag, list and top.
TEST_F(TranslationTest, FlattensNestedFilesInManifestOrder) {
    writeAsset("assets/locales/en_US.json", R"({"common": {"actions": {"cancel": "Cancel"},
        "count": 3, "ratio": 2.5, "flag": true, "gone": null, "list": ["a", 1]}, "top": "Top"})");
    writeAsset("assets/locales/de_DE.json", R"({"common": {"actions": {"cancel": "Erste"}}})");
    writeAsset("assets/locales/late/de_DE.json", R"({"common": {"actions": {"cancel": "Spät"}}})");
    writeAsset("other/locales/xx_XX.json", R"({"a": "not a language file"})");
    writeAsset("assets/locales/notes.txt", R"({"a": "not a language file"})");
    // A later file with the same code replaces the earlier one.
    writeAsset("AssetManifest.json", R"({"assets/locales/en_US.json": [],
        "assets/locales/notes.txt": [], "assets/locales/de_DE.json": [],
        "assets/icons/app.png": [], "other/locales/xx_XX.json": [],
        "assets/locales/late/de_DE.json": []})");

    TranslationController controller{nullptr};
    init(controller, "en_US");
    EXPECT_EQ(controller.localeCodes().size(), 2);
    const TranslationController::Table en = *controller.table("en_US");
    EXPECT_EQ(en.value("common.actions.cancel"), "Cancel");
    EXPECT_EQ(en.value("common.count"), "3");
    EXPECT_EQ(en.value("common.ratio"), "2.5");
    EXPECT_EQ(en.value("common.flag"), "true");
    // A list becomes its elements joined with ", " inside brackets.
    EXPECT_EQ(en.value("common.list"), "[a, 1]");
    EXPECT_FALSE(en.contains("common.gone"));
    EXPECT_EQ(en.value("top"), "Top");
    EXPECT_EQ(en.size(), 6);
    EXPECT_EQ(controller.table("de_DE")->value("common.actions.cancel"), QString::fromUtf8("Spät"));
}

TEST_F(TranslationTest, BrokenFileLosesOnlyItsLanguage) {
    writeLocales({{"en_US", R"({"a": "A"})"},
                  {"de_DE", R"({"a": "unterminated)"},
                  {"fr_FR", R"(["not", "an", "object"])"},
                  {"it_IT", R"({"a": "A-it"})"}},
                 {"assets/locales/ko_KR.json"}); // listed but missing
    LogCapture log;
    TranslationController controller{nullptr};
    init(controller, "it_IT");

    EXPECT_EQ(controller.currentLocale(), "it_IT");
    // Only the chosen language and English are read at start; the others when asked for.
    EXPECT_FALSE(log.contains("Error loading locale file "));
    for (const char *code : {"de_DE", "fr_FR", "ko_KR"}) {
        // Each failed switch returns false, leaves no table for the code and logs the file's path
        // followed by the parse error, while it_IT stays current.
        EXPECT_FALSE(controller.changeLocale(code)) << code;
        EXPECT_EQ(controller.table(code), nullptr) << code;
        EXPECT_TRUE(log.contains(QStringLiteral("Error loading locale file assets/locales/") +
                                 code + ".json: "))
            << code;
    }
    EXPECT_EQ(controller.currentLocale(), "it_IT");
    EXPECT_EQ(controller.text("a"), "A-it");
    QStringList codes = controller.localeCodes();
    codes.sort();
    // Languages whose files failed to load are left out of localeCodes.
    EXPECT_EQ(codes, QStringList({"en_US", "it_IT"}));
    // A broken language file is not an initialisation error; that message is kept for manifest
    // failures, which the next test covers.
    EXPECT_FALSE(log.contains("Error initializing translations: "));
}

TEST_F(TranslationTest, MissingOrBrokenManifestChoosesNothing) {
    // The three manifests are absent, valid JSON that is not an object, and JSON that does not
    // parse. Each leaves no current language, stores no "app_language" and makes text() return the
    // key itself.
    for (const QByteArray &manifest : {QByteArray(), QByteArray("[1, 2]"), QByteArray("{oops")}) {
        // Settings are reset on each pass, so a language stored by an earlier case cannot carry
        // over.
        writeSettingsFile("{}");
        if (manifest.isEmpty())
            QFile::remove(assets() + "/AssetManifest.json");
        else
            writeAsset("AssetManifest.json", manifest);
        LogCapture log;
        TranslationController controller{nullptr};
        init(controller, "de_DE");
        EXPECT_TRUE(log.contains("Error initializing translations: ")) << manifest.constData();
        EXPECT_EQ(controller.currentLocale(), "");
        EXPECT_FALSE(AppSetting::isConfigExist("app_language"));
        EXPECT_EQ(controller.text("common.actions.cancel"), "common.actions.cancel");
    }
}

TEST_F(TranslationTest, FirstStartChoosesFromSystemLocaleAndStoresIt) {
    writeSimpleLocales(
        {"en_US", "de_DE", "fr_FR", "he_IL", "id_ID", "yi_US", "my_MM", "zh_TW", "es_US"});
    struct Case {
        const char *system;
        const char *expected;
    };
    // The cases treat "-" and "_" alike and ignore anything after "." or "@" as well as a script
    // subtag. The old codes iw, in, ji, BU and DD count as their current ones. A language with no
    // country gets US: "ji" gives yi_US, "es" gives es_US. "fr_CA" has no file and falls back to
    // en_US, as do "C" and empty.
    const Case cases[] = {
        {"de_DE", "de_DE"}, {"de-DE", "de_DE"},      {"de_DE.UTF-8@euro", "de_DE"},
        {"fr_CA", "en_US"}, // a country without a file falls back
        {"iw_IL", "he_IL"}, // withdrawn language codes
        {"in-ID", "id_ID"}, {"ji", "yi_US"},         {"my_BU", "my_MM"}, // withdrawn region codes
        {"de_DD", "de_DE"}, {"zh-Hant-TW", "zh_TW"}, // the script is not part of the code
        {"es", "es_US"},                             // no country: US
        {"C", "en_US"},     {"", "en_US"},
    };
    for (const Case &c : cases) {
        // Empty settings make the choice come from the system locale, which is then stored.
        writeSettingsFile("{}");
        TranslationController controller{nullptr};
        // An empty name would ask the platform; the test pins it to something unloaded.
        init(controller, *c.system ? QString(c.system) : QStringLiteral("xx"));
        EXPECT_EQ(controller.currentLocale(), c.expected) << c.system;
        EXPECT_EQ(AppSetting::getUserStringConfig("app_language", ""), c.expected) << c.system;
    }
    // The app's own locale follows the choice.
    writeSettingsFile("{}");
    TranslationController controller{nullptr};
    init(controller, "de_DE");
    // A default-constructed QLocale is the application's default, so this shows that
    // initialisation sets it to the chosen language.
    EXPECT_EQ(QLocale().name(), "de_DE");
}

TEST_F(TranslationTest, StoredLanguageWinsOnlyWhenItsFileExists) {
    writeSimpleLocales({"en_US", "de_DE", "fr_FR"});

    writeSettingsFile(R"({"app_language": "fr_FR"})");
    TranslationController kept{nullptr};
    init(kept, "de_DE");
    // The stored fr_FR has a file, so it beats the system's de_DE.
    EXPECT_EQ(kept.currentLocale(), "fr_FR");
    EXPECT_EQ(kept.text("common.name"), "fr_FR");

    // Sized unlike the file above: the settings store re-reads a file that
    // changes within the same instant only when its size changes.
    writeSettingsFile(R"({"app_language": "ko_KR" })");
    TranslationController replaced{nullptr};
    init(replaced, "de_DE");
    // ko_KR has no file, so the system's de_DE is chosen and overwrites the stored value.
    EXPECT_EQ(replaced.currentLocale(), "de_DE");
    EXPECT_EQ(AppSetting::getUserStringConfig("app_language", ""), "de_DE");
}

TEST_F(TranslationTest, ChangeLocaleSwitchesOnlyToLoadedLanguages) {
    writeLocales({{"en_US", R"({"greeting": "Hello", "only_en": "English only"})"},
                  {"de_DE", R"({"greeting": "Hallo"})"}});
    TranslationController controller{nullptr};
    init(controller, "en_US");
    QSignalSpy localeSpy(&controller, &TranslationController::currentLocaleChanged);
    QSignalSpy revisionSpy(&controller, &TranslationController::revisionChanged);

    const QByteArray before = readSettingsFile();
    // A language with no file is refused: the call returns false, writes nothing and emits neither
    // signal.
    EXPECT_FALSE(controller.changeLocale("fr_FR"));
    EXPECT_EQ(controller.currentLocale(), "en_US");
    EXPECT_EQ(readSettingsFile(), before);
    EXPECT_EQ(localeSpy.count(), 0);
    EXPECT_EQ(revisionSpy.count(), 0);

    EXPECT_TRUE(controller.changeLocale("de_DE"));
    EXPECT_EQ(controller.currentLocale(), "de_DE");
    EXPECT_EQ(AppSetting::getUserStringConfig("app_language", ""), "de_DE");
    EXPECT_EQ(localeSpy.count(), 1);
    // A successful switch stores the code, emits each signal once and moves the application's
    // default QLocale.
    EXPECT_EQ(revisionSpy.count(), 1);
    EXPECT_EQ(QLocale().name(), "de_DE");
    EXPECT_EQ(controller.text("greeting"), "Hallo");
}

TEST_F(TranslationTest, TextFallsBackToEnglishThenTheKeyAndFillsParameters) {
    writeLocales({{"en_US", R"j({"only_en": "English only", "greeting": "Hello",
                               "err": "Failed: @error (@errorCode)"})j"},
                  {"de_DE", R"j({"greeting": "Hallo @name, @name!",
                               "err": "Fehler: @error (@errorCode)"})j"}});
    TranslationController controller{nullptr};
    init(controller, "de_DE");

    EXPECT_EQ(controller.text("greeting"), "Hallo @name, @name!");
    // de_DE lacks this key, so English is used; a key found nowhere comes back as itself.
    EXPECT_EQ(controller.text("only_en"), "English only");
    EXPECT_EQ(controller.text("no.such.key"), "no.such.key");

    struct Case {
        const char *key;
        QVariantMap params;
        const char *expected;
    };
    // Parameters that name no placeholder leave the text untouched, and every occurrence of a
    // named placeholder is replaced. Numbers become text, so 28 turns into "28". The last two
    // cases require that "@error" does not match the start of "@errorCode", and that an inserted
    // value is not scanned again.
    const Case cases[] = {
        {"greeting", {{"name", "Ada"}}, "Hallo Ada, Ada!"},
        {"greeting", {{"other", "x"}}, "Hallo @name, @name!"},
        // A name that starts another name does not eat it.
        {"err", {{"error", "disk full"}, {"errorCode", 28}}, "Fehler: disk full (28)"},
        // A value is inserted as it stands, never read as a placeholder.
        {"err", {{"error", "@errorCode"}, {"errorCode", "7"}}, "Fehler: @errorCode (7)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(controller.text(c.key, c.params), c.expected) << c.key;
}
