// The bundled language files, read through the embedded resources as the app
// reads them.
#include "translation_controller.h"

#include "log_capture.h"
#include "temp_home.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// The ten language codes the app offers. The first test requires the controller to load exactly
// these, compared after sorting so that order does not matter, and the other tests check each
// language in this list.
const QStringList kOfferedLanguages = {"en_US", "zh_CN", "zh_TW", "de_DE", "ja_JP",
                                       "es_ES", "fr_FR", "pt_BR", "it_IT", "ko_KR"};

// Collects a table's keys into a set, so two languages can be compared by set difference whatever
// order the table keeps them in.
QSet<QString> keysOf(const TranslationController::Table &table) {
    return QSet<QString>(table.keyBegin(), table.keyEnd());
}

// Returns every placeholder in a text, sorted, so a translation that moves placeholders around
// still matches its English source, while a dropped, added or misspelt one does not. There are
// three forms: "@name", "{0}" and "{{name}}". For "{{terms}} and {0}" it returns ["{0}",
// "{{terms}}"]. Duplicates are kept, so a placeholder used twice in English must appear twice in
// every translation.
QStringList placeholders(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral(R"(@\w+|\{\d+\}|\{\{\w+\}\})"));
    QStringList found;
    for (const auto &match : pattern.globalMatch(text))
        found << match.captured();
    found.sort();
    return found;
}

} // namespace

class LocaleFilesTest : public TempHomeTest {
protected:
    // Loads the bundled files with the system locale pinned to en_US. The log is captured only
    // while they load, so the first test can require that loading is silent.
    void SetUp() override {
        TempHomeTest::SetUp();
        LogCapture log;
        controller.setSystemLocaleName("en_US");
        controller.initTranslations();
        loadLines = log.lines();
    }

    // Returns the table for a code. If that language is not loaded, it fails the current test
    // without stopping it and hands back a static empty table, so the caller carries on instead of
    // dereferencing null.
    const TranslationController::Table &table(const QString &code) const {
        static const TranslationController::Table none;
        const TranslationController::Table *found = controller.table(code);
        EXPECT_NE(found, nullptr) << code.toStdString();
        return found ? *found : none;
    }

    TranslationController controller{nullptr};
    QStringList loadLines;
};

TEST_F(LocaleFilesTest, EveryOfferedLanguageLoadsWithTheSameKeys) {
    // Any log line means some file failed to load or parse; the joined lines are printed to show
    // which one.
    EXPECT_TRUE(loadLines.isEmpty()) << loadLines.join('\n').toStdString();
    QStringList loaded = controller.localeCodes();
    loaded.sort();
    QStringList offered = kOfferedLanguages;
    offered.sort();
    ASSERT_EQ(loaded, offered);

    const QSet<QString> english = keysOf(table("en_US"));
    for (const QString &code : kOfferedLanguages) {
        const QSet<QString> keys = keysOf(table(code));
        // Both differences are checked, so a language can neither keep a key that English lacks
        // nor miss one that English has; the failure message names the keys.
        EXPECT_TRUE((keys - english).isEmpty())
            << code.toStdString() << " has extra "
            << QStringList((keys - english).values()).join(", ").toStdString();
        EXPECT_TRUE((english - keys).isEmpty())
            << code.toStdString() << " lacks "
            << QStringList((english - keys).values()).join(", ").toStdString();
        // A blank or whitespace-only text would show nothing in the interface, so it counts as
        // missing.
        for (auto it = table(code).cbegin(); it != table(code).cend(); ++it)
            EXPECT_FALSE(it.value().trimmed().isEmpty())
                << code.toStdString() << " " << it.key().toStdString();
    }
}

TEST_F(LocaleFilesTest, EnglishHasEveryInterfaceKey) {
    QFile fixture(QStringLiteral(CONTROLLERS_TEST_DIR "/interface_keys.txt"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList keys = QString::fromUtf8(fixture.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Requiring more than 150 keys stops an empty or cut-short fixture from letting the loop below
    // pass with nothing checked.
    ASSERT_GT(keys.size(), 150);
    for (const QString &key : keys)
        EXPECT_TRUE(table("en_US").contains(key.trimmed())) << key.toStdString();
}

// Keys written in the app's C++ and QML must resolve, so a typo or a key added
// without its texts fails here rather than showing the raw key to the user.
TEST_F(LocaleFilesTest, KeysUsedInTheAppExist) {
    // Matches a single- or double-quoted string that starts with one of the six sections and has
    // at least one dot segment. For example, 'settings.general.language' captures
    // settings.general.language.
    static const QRegularExpression literal(QStringLiteral(
        R"re(["']((?:aichatpage|auth|common|settings|markdown|notice)(?:\.[A-Za-z0-9_]+)+)["'])re"));
    // Quoted strings that fit the key pattern but end like a file name are paths, not keys, so
    // they are skipped.
    static const QRegularExpression fileName(
        QStringLiteral(R"(\.(json|txt|png|svg|qml|ini|db|covdata)$)"));
    int seen = 0;
    QDirIterator files(QStringLiteral(VERBISLE_SOURCE_DIR "/app"),
                       {"*.cpp", "*.h", "*.qml", "*.js"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto &match : literal.globalMatch(text)) {
            const QString key = match.captured(1);
            if (fileName.match(key).hasMatch())
                continue;
            ++seen;
            EXPECT_TRUE(table("en_US").contains(key))
                << key.toStdString() << " in " << file.fileName().toStdString();
        }
    }
    // The count is only recorded, not asserted, so a pattern that stops matching shows up as a
    // falling number in the test report.
    RecordProperty("keys_seen", seen);
}

TEST_F(LocaleFilesTest, TranslationsKeepTheirPlaceholders) {
    const TranslationController::Table &english = table("en_US");
    for (const QString &code : kOfferedLanguages) {
        // A language without the key gives an empty text, which fails here only when the English
        // text has placeholders.
        for (auto it = english.cbegin(); it != english.cend(); ++it)
            EXPECT_EQ(placeholders(table(code).value(it.key())), placeholders(it.value()))
                << code.toStdString() << " " << it.key().toStdString();

        // The sign-up form shows the text up to the privacy link and drops the
        // rest, so the links must come in this order and end the sentence.
        const QString terms = table(code).value("auth.signup.terms_agreement");
        // If "{{terms}}" were missing, indexOf would return -1 and pass this check; the
        // placeholder comparison above catches that case.
        EXPECT_LT(terms.indexOf("{{terms}}"), terms.indexOf("{{privacy}}")) << code.toStdString();
        EXPECT_TRUE(terms.endsWith("{{privacy}}")) << code.toStdString();
    }
}

TEST_F(LocaleFilesTest, LanguageNamesAreShownInTheCurrentLanguage) {
    // Language names come from the current language's table, so French is named in German after
    // switching to German and in Japanese after switching to Japanese.
    controller.changeLocale("de_DE");
    EXPECT_EQ(controller.text("settings.general.language.locales.fr_FR"),
              QString::fromUtf8("Französisch"));
    controller.changeLocale("ja_JP");
    EXPECT_EQ(controller.text("settings.general.language.locales.fr_FR"),
              QString::fromUtf8("フランス語"));
    EXPECT_EQ(controller.text("aichatpage.errors.load_chats", {{"error", "disk full"}}),
              QString::fromUtf8("チャットを読み込めませんでした：disk full"));
}
