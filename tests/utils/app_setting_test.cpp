#include "app_setting.h"

#include "log_capture.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

class AppSettingTest : public TempHomeTest {};

TEST_F(AppSettingTest, IntReaderToleratesText) {
    writeSettingsFile(R"({"text12": "12", "text12_5": "12.5", "real": 2.9, "negreal": -2.9,
                          "hex": " 0x1F ", "neg": "-7", "flag": true, "int": 42})");
    struct Case {
        const char *key;
        qint64 expected;
        bool invalidLine;
    };
    const Case cases[] = {{"text12", 12, false},  {"text12_5", -1, true}, {"real", 2, false},
                          {"negreal", -2, false}, {"hex", 31, false},     {"neg", -7, false},
                          {"flag", -1, true},     {"int", 42, false},     {"absent", -1, false}};
    for (const Case &c : cases) {
        LogCapture log;
        EXPECT_EQ(AppSetting::getUserIntConfig(c.key, -1), c.expected) << c.key;
        EXPECT_EQ(log.contains("Invalid type for int config: "), c.invalidLine) << c.key;
    }
}

TEST_F(AppSettingTest, BoolReaderToleratesText) {
    writeSettingsFile(R"({"caps": "TRUE", "yes": "yes", "one": 1, "zero": 0, "real": 2.5,
                          "flag": false})");
    EXPECT_TRUE(AppSetting::getUserBoolConfig("caps", false));
    EXPECT_FALSE(AppSetting::getUserBoolConfig("yes", true));
    EXPECT_TRUE(AppSetting::getUserBoolConfig("one", false));
    EXPECT_FALSE(AppSetting::getUserBoolConfig("zero", true));
    EXPECT_FALSE(AppSetting::getUserBoolConfig("flag", true));
    EXPECT_TRUE(AppSetting::getUserBoolConfig("absent", true));
    LogCapture log;
    EXPECT_TRUE(AppSetting::getUserBoolConfig("real", true));
    EXPECT_TRUE(log.contains("Invalid type for bool config: double"));
}

TEST_F(AppSettingTest, StringReaderGivesTextForms) {
    writeSettingsFile(R"({"flag": true, "num": 12, "real": 2.5, "text": "héllo"})");
    EXPECT_EQ(AppSetting::getUserStringConfig("flag", "x"), "true");
    EXPECT_EQ(AppSetting::getUserStringConfig("num", "x"), "12");
    EXPECT_EQ(AppSetting::getUserStringConfig("real", "x"), "2.5");
    EXPECT_EQ(AppSetting::getUserStringConfig("text", "x"), QString::fromUtf8("héllo"));
    EXPECT_EQ(AppSetting::getUserStringConfig("absent", "fallback"), "fallback");
}

TEST_F(AppSettingTest, WritersPersistTypedValuesAtOnce) {
    EXPECT_FALSE(AppSetting::isConfigExist("dark_mode"));
    EXPECT_TRUE(AppSetting::setUserBoolConfig("dark_mode", true));
    EXPECT_TRUE(AppSetting::setUserIntConfig("proxyurl_index", 3));
    EXPECT_TRUE(AppSetting::setUserStringConfig("app_language", QString::fromUtf8("zh_CN 中文")));
    EXPECT_TRUE(AppSetting::isConfigExist("dark_mode"));

    // Another program reading the file sees the values with their types.
    const QByteArray text = readSettingsFile();
    const auto json = nlohmann::json::parse(text.constBegin(), text.constEnd());
    EXPECT_EQ(json.at("dark_mode"), true);
    EXPECT_EQ(json.at("proxyurl_index"), 3);
    EXPECT_TRUE(json.at("proxyurl_index").is_number_integer());
    EXPECT_EQ(json.at("app_language"), "zh_CN 中文");
}

TEST_F(AppSettingTest, CorruptFileCostsOnlyItselfAndIsKeptAside) {
    writeSettingsFile("{ this is not json");
    EXPECT_EQ(AppSetting::getUserIntConfig("anything", 5), 5);
    EXPECT_TRUE(AppSetting::setUserIntConfig("after", 1));
    EXPECT_EQ(AppSetting::getUserIntConfig("after", 0), 1);
    QFile aside(AppSetting::storePath() + ".corrupt");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{ this is not json"));
}

TEST_F(AppSettingTest, UnwritableStoreReportsFalse) {
    // The settings folder cannot be made: a file stands where it should be.
    const QString folder = QFileInfo(AppSetting::storePath()).path();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;
    EXPECT_FALSE(AppSetting::setUserStringConfig("k", "v"));
    EXPECT_TRUE(log.contains("Error setting string config: "));
}
