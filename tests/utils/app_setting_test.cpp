/*
 * Tests AppSetting's reading and writing of a JSON settings file under a temporary home from
 * TempHomeTest, whose writeSettingsFile and readSettingsFile change the file behind AppSetting's
 * back. The readers are checked for how they coerce stored types and fall back to the default, and
 * the writers for storing typed JSON at once. The error paths cover a corrupt, an unreadable and
 * an unwritable store. LogCapture collects logged warning lines and NoticeRecorder collects user
 * notice keys, each from its construction on, so each is made just before the calls whose output
 * it should see.
 */
#include "app_setting.h"

#include "app_error.h"
#include "full_disk.h"
#include "log_capture.h"
#include "notice_recorder.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <nlohmann/json.hpp>

// Adds nothing to TempHomeTest, so every TEST_F here runs against its own temporary settings
// location.
class AppSettingTest : public TempHomeTest {};

TEST_F(AppSettingTest, IntReaderToleratesText) {
    // The values are JSON strings, reals, a bool and an integer, so each conversion path of the
    // int reader is reached.
    writeSettingsFile(R"({"text12": "12", "text12_5": "12.5", "real": 2.9, "negreal": -2.9,
                          "hex": " 0x1F ", "neg": "-7", "flag": true, "int": 42})");
    // Each key is read with the default -1, and invalidLine says whether that read must log the
    // invalid-type warning.
    struct Case {
        const char *key;
        qint64 expected;
        bool invalidLine;
    };
    // Traced: "12" parses to 12, but "12.5" does not parse as an integer, so the default -1 comes
    // back with a warning. Reals truncate toward zero (2.9 gives 2, -2.9 gives -2), and " 0x1F "
    // with spaces parses as hex 31. A bool is an invalid type, and an absent key gives the default
    // without a warning.
    const Case cases[] = {{"text12", 12, false},  {"text12_5", -1, true}, {"real", 2, false},
                          {"negreal", -2, false}, {"hex", 31, false},     {"neg", -7, false},
                          {"flag", -1, true},     {"int", 42, false},     {"absent", -1, false}};
    for (const Case &c : cases) {
        // A fresh capture per case, so one case's warning cannot satisfy the next case's check.
        LogCapture log;
        EXPECT_EQ(AppSetting::getUserIntConfig(c.key, -1), c.expected) << c.key;
        EXPECT_EQ(log.contains("Invalid type for int config: "), c.invalidLine) << c.key;
    }
}

TEST_F(AppSettingTest, BoolReaderToleratesText) {
    writeSettingsFile(R"({"caps": "TRUE", "yes": "yes", "one": 1, "zero": 0, "real": 2.5,
                          "flag": false})");
    // "TRUE" is read regardless of case, but the string "yes" reads as false rather than the
    // default true; the numbers 1 and 0 map to true and false.
    EXPECT_TRUE(AppSetting::getUserBoolConfig("caps", false));
    EXPECT_FALSE(AppSetting::getUserBoolConfig("yes", true));
    EXPECT_TRUE(AppSetting::getUserBoolConfig("one", false));
    EXPECT_FALSE(AppSetting::getUserBoolConfig("zero", true));
    EXPECT_FALSE(AppSetting::getUserBoolConfig("flag", true));
    // An absent key keeps the default.
    EXPECT_TRUE(AppSetting::getUserBoolConfig("absent", true));
    // The capture covers only the double read: a non-integral number is an invalid type, so the
    // default comes back and the warning names the type.
    LogCapture log;
    EXPECT_TRUE(AppSetting::getUserBoolConfig("real", true));
    EXPECT_TRUE(log.contains("Invalid type for bool config: double"));
}

TEST_F(AppSettingTest, StringReaderGivesTextForms) {
    writeSettingsFile(R"({"flag": true, "num": 12, "real": 2.5, "text": "héllo"})");
    // Values that are not strings come back in their text forms, and UTF-8 text keeps its
    // non-ASCII characters.
    EXPECT_EQ(AppSetting::getUserStringConfig("flag", "x"), "true");
    EXPECT_EQ(AppSetting::getUserStringConfig("num", "x"), "12");
    EXPECT_EQ(AppSetting::getUserStringConfig("real", "x"), "2.5");
    EXPECT_EQ(AppSetting::getUserStringConfig("text", "x"), QString::fromUtf8("héllo"));
    EXPECT_EQ(AppSetting::getUserStringConfig("absent", "fallback"), "fallback");
}

TEST_F(AppSettingTest, WritersPersistTypedValuesAtOnce) {
    // The store starts without this key, and isConfigExist turns true right after the first set.
    EXPECT_FALSE(AppSetting::isConfigExist("dark_mode"));
    EXPECT_TRUE(AppSetting::setUserBoolConfig("dark_mode", true));
    EXPECT_TRUE(AppSetting::setUserIntConfig("proxyurl_index", 3));
    EXPECT_TRUE(AppSetting::setUserStringConfig("app_language", QString::fromUtf8("zh_CN 中文")));
    EXPECT_TRUE(AppSetting::isConfigExist("dark_mode"));

    // Another program reading the file sees the values with their types.
    const QByteArray text = readSettingsFile();
    // Parsed with nlohmann rather than AppSetting, so the checks are on the bytes that reached the
    // disk.
    const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd());
    EXPECT_EQ(json.at("dark_mode"), true);
    EXPECT_EQ(json.at("proxyurl_index"), 3);
    // The int setter must store a JSON integer, not a number like 3.0.
    EXPECT_TRUE(json.at("proxyurl_index").is_number_integer());
    EXPECT_EQ(json.at("app_language"), "zh_CN 中文");
}

TEST_F(AppSettingTest, EachCorruptFileIsKeptAsideWithItsTimeAndNoneIsReplaced) {
    // Copies that are kept aside are looked for in the folder that holds the store file.
    const QDir folder = QFileInfo(AppSetting::storePath()).dir();
    // Three kinds of damage: text that is not JSON, valid JSON that is not an object, and a
    // truncated object.
    const QByteArray damaged[] = {"{ this is not json", "[1, 2]", "{\"a\": 1"};
    for (const QByteArray &bytes : damaged) {
        NoticeRecorder notices;
        writeSettingsFile(bytes);
        // Reading a corrupt file gives the default and raises exactly one kept-aside notice.
        EXPECT_EQ(AppSetting::getUserIntConfig("anything", 5), 5) << bytes.constData();
        EXPECT_EQ(notices.keys(), QStringList({"notice.kept_aside.settings"}));
        // The write afterwards succeeds and its value reads back, and the count stays at one, so
        // the same damaged file is not reported twice.
        EXPECT_TRUE(AppSetting::setUserIntConfig("after", 1));
        EXPECT_EQ(AppSetting::getUserIntConfig("after", 0), 1);
        EXPECT_EQ(notices.keys().size(), 1) << "told once";
    }
    // Three distinct copies must exist, one per damaged file, so no later copy replaced an earlier
    // one.
    const QStringList aside =
        folder.entryList({"settings.json.corrupt.*"}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 3) << aside.join(", ").toStdString();
    QSet<QByteArray> kept;
    for (const QString &name : aside) {
        // Each name carries a UTC timestamp down to milliseconds; a trailing dash and number is
        // also accepted.
        EXPECT_TRUE(QRegularExpression(R"(^settings\.json\.corrupt\.\d{8}T\d{6}\.\d{3}Z(-\d+)?$)")
                        .match(name)
                        .hasMatch())
            << name.toStdString();
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        kept.insert(file.readAll());
    }
    // Compared as sets: the kept bytes equal the damaged inputs exactly, whatever order the copies
    // sort in.
    EXPECT_EQ(kept, QSet<QByteArray>(std::begin(damaged), std::end(damaged)));
}

TEST_F(AppSettingTest, AnotherProgramsChangesAreSeenAndKeptWhenWeWrite) {
    EXPECT_TRUE(AppSetting::setUserStringConfig("ours", "1"));
    // This read comes before the outside write, so the checks below show that the next read and
    // the next write see the new file, not the contents seen here.
    EXPECT_EQ(AppSetting::getUserStringConfig("ours", ""), "1");
    // The command-line tool, say, writes meanwhile.
    writeSettingsFile(R"({"ours": "1", "theirs": "2"})");
    // A key only the outside writer added is visible to the next read.
    EXPECT_EQ(AppSetting::getUserStringConfig("theirs", ""), "2");
    EXPECT_TRUE(AppSetting::setUserStringConfig("ours", "3"));
    const QByteArray text = readSettingsFile();
    const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd());
    // The write merges: our changed key is stored and the outside key is kept.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"ours": "3", "theirs": "2"})"));
}

// A write that fails (a full disk) loses only the unsaved value: the stored
// values are still read, the unsaved one is read back and written with the
// next write that can be, and the user hears of it once.
TEST_F(AppSettingTest, AFullDiskCostsOnlyTheUnsavedValues) {
    const QByteArray before = R"({"pad": ")" + QByteArray(600, 'x') +
                              R"(", "theme_scheme": "blueM3", "dark_mode": true})";
    writeSettingsFile(before);
    EXPECT_EQ(AppSetting::getUserStringConfig("theme_scheme", "greenM3"), "blueM3");
    NoticeRecorder notices;
    {
        // While FullDisk is in scope, writes fail: both setters return false and each logs its own
        // error line.
        FullDisk disk;
        LogCapture log;
        EXPECT_FALSE(AppSetting::setUserStringConfig("app_language", "de"));
        EXPECT_FALSE(AppSetting::setUserBoolConfig("dark_mode", false));
        EXPECT_TRUE(log.contains("Error setting string config: "));
        EXPECT_TRUE(log.contains("Error setting bool config: "));

        const struct {
            const char *key;
            const char *expected;
        } reads[] = {{"theme_scheme", "blueM3"}, {"app_language", "de"}, {"dark_mode", "false"}};
        // During the failure, the untouched key reads its stored value and the two failed keys
        // read their unsaved values, with dark_mode giving "false" as the text form of the unsaved
        // bool.
        for (const auto &read : reads)
            EXPECT_EQ(AppSetting::getUserStringConfig(read.key, "default"), read.expected)
                << read.key;
        EXPECT_TRUE(AppSetting::isConfigExist("app_language"));
        // Byte-for-byte the same, so the failed writes neither truncated nor replaced the file.
        EXPECT_EQ(readSettingsFile(), before) << "the stored file is untouched";
    }
    // Two failures in a row gave one notice, marked as an error and carrying detail.
    ASSERT_EQ(notices.keys(), QStringList({"notice.not_saved.settings"})) << "once per streak";
    EXPECT_TRUE(notices.at(0).isError);
    EXPECT_FALSE(notices.at(0).detail.isEmpty());

    // Room again: the next write takes the unsaved values along.
    EXPECT_TRUE(AppSetting::setUserIntConfig("proxyurl_index", 1));
    const QByteArray text = readSettingsFile();
    const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd());
    EXPECT_EQ(json.at("app_language"), "de");
    EXPECT_EQ(json.at("dark_mode"), false);
    EXPECT_EQ(json.at("theme_scheme"), "blueM3");
    EXPECT_EQ(json.at("proxyurl_index"), 1);

    // A failure after a successful write starts a new streak, so it is told again, two notices in
    // all.
    FullDisk again;
    EXPECT_FALSE(AppSetting::setUserStringConfig("app_language", "fr"));
    EXPECT_EQ(notices.keys().size(), 2) << "a new streak is told again";
}

TEST_F(AppSettingTest, AFileThatCannotBeReadGivesDefaultsAndIsNeverWrittenOver) {
    // A folder where the file should be cannot be opened, not even by root.
    ASSERT_TRUE(QDir().mkpath(AppSetting::storePath() + "/inside"));
    NoticeRecorder notices;
    LogCapture log;
    // The int reader swallows the failure, returning the default with a log line, while
    // isConfigExist throws AppError; only one not-read notice comes from the two calls.
    EXPECT_EQ(AppSetting::getUserIntConfig("proxyurl_index", -1), -1);
    EXPECT_TRUE(log.contains("Error getting int config: "));
    EXPECT_THROW(AppSetting::isConfigExist("proxyurl_index"), AppError);
    EXPECT_EQ(notices.keys(), QStringList({"notice.not_read.settings"}));
    // The write after a failed read returns false, and the directory at the store path is still
    // there afterwards.
    EXPECT_FALSE(AppSetting::setUserIntConfig("proxyurl_index", 2));
    EXPECT_TRUE(QDir(AppSetting::storePath() + "/inside").exists());
}

TEST_F(AppSettingTest, UnwritableStoreReportsFalseAndTellsTheUser) {
    // The settings folder cannot be made: a file stands where it should be.
    const QString folder = QFileInfo(AppSetting::storePath()).path();
    // Only the parent is made, and then a plain file is created at the folder's own path, so the
    // folder itself cannot be made.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;
    NoticeRecorder notices;
    // The failed write returns false with a log line and a not-saved notice, yet its value still
    // reads back afterwards.
    EXPECT_FALSE(AppSetting::setUserStringConfig("k", "v"));
    EXPECT_TRUE(log.contains("Error setting string config: "));
    EXPECT_EQ(notices.keys(), QStringList({"notice.not_saved.settings"}));
    EXPECT_EQ(AppSetting::getUserStringConfig("k", ""), "v") << "in use until it can be written";
}
