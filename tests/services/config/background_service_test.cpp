#include "background_service.h"

#include "ai_model.h"
#include "app_setting.h"
#include "encryption_util.h"
#include "fake_http_server.h"
#include "full_disk.h"
#include "notice_recorder.h"
#include "temp_home.h"

#include <QSignalSpy>
#include <QTest>

using Reply = FakeHttpServer::Reply;

namespace {
const char *kModels = R"({"status":1,"models":[{"id":"m1","productName":"One","apiKey":"sk-x"},
    {"id":"QWen Plus","productName":"Plus"}]})";

std::string configWith(const std::string &entries) {
    return R"({"status":1,"configs":[)" + entries + "]}";
}
} // namespace

class BackgroundServiceTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        AppSetting::setUserStringConfig("downCfgUrl", primary.baseUrl() + "/verbisle/cfgmac.json");
        AppSetting::setUserStringConfig("downCfgUrlbackup",
                                        backup.baseUrl() + "/verbisle/cfgmac.json");
        AppSetting::setUserStringConfig("downModelsUrl",
                                        primary.baseUrl() + "/verbisle/models.json");
        AppSetting::setUserStringConfig("backupModelsUrl",
                                        backup.baseUrl() + "/verbisle/models.json");
    }

    // Runs one check to its end and returns the status texts it went through.
    QStringList runCheck(BackgroundService &service) {
        QStringList texts;
        QObject::connect(&service, &BackgroundService::statusTextChanged,
                         [&] { texts << service.statusText(); });
        QSignalSpy finished(&service, &BackgroundService::checkFinished);
        service.start();
        EXPECT_TRUE(!finished.isEmpty() || finished.wait(10000));
        service.stop();
        return texts;
    }

    static int hits(const FakeHttpServer &server, const std::string &path) {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.path == path;
        return count;
    }

    FakeHttpServer primary;
    FakeHttpServer backup;
};

TEST_F(BackgroundServiceTest, FirstRunStoresConfigAndModels) {
    primary.on("/verbisle/cfgmac.json",
               Reply::json(configWith(R"({"name":"modelsVersion","value":3},
                                         {"name":"answer","value":42},
                                         {"name":"skipped","value":null},
                                         {"value":"no name"},
                                         {"name":"flag","value":true})")));
    primary.on("/verbisle/models.json", Reply::json(kModels));
    BackgroundService service;
    EXPECT_FALSE(service.isInitialized());
    const QStringList texts = runCheck(service);

    EXPECT_TRUE(service.isInitialized());
    EXPECT_EQ(service.statusText(), "Config and models downloaded.");
    EXPECT_EQ(texts.first(), QString::fromUtf8("BackgroundService: 正在检查配置..."));
    EXPECT_TRUE(texts.contains("Downloading config..."));
    EXPECT_EQ(AppSetting::getUserStringConfig("answer", ""), "42");
    EXPECT_EQ(AppSetting::getUserStringConfig("flag", ""), "true");
    EXPECT_FALSE(AppSetting::isConfigExist("skipped"));
    EXPECT_EQ(AppSetting::getUserIntConfig("keyCurrentModelsVersion", 0), 3);
    const QList<AIModel> defaults = AIModel::getDefaultModels();
    ASSERT_EQ(defaults.size(), 2);
    EXPECT_EQ(defaults.at(0).apiKey, "key");
    // The stored text is the encrypted "models" array.
    EXPECT_EQ(EncryptionUtil::decryptAES(AppSetting::getUserStringConfig("keyDefaultModels", "")),
              R"([{"id":"m1","productName":"One","apiKey":"sk-x"},)"
              R"({"id":"QWen Plus","productName":"Plus"}])");
    // Never-set ids of the disable list are switched off.
    EXPECT_FALSE(AppSetting::getUserBoolConfig("QWen Plus", true));
    EXPECT_FALSE(AppSetting::getUserBoolConfig("phi-2", true));
    EXPECT_EQ(hits(backup, "/verbisle/cfgmac.json"), 0);
}

// Downloaded models that cannot be saved are used and reported, and their
// version stays behind so that the next check downloads them again.
TEST_F(BackgroundServiceTest, ModelsThatCannotBeSavedAreReportedAndFetchedAgain) {
    AppSetting::setUserStringConfig("pad", QString(600, 'x')); // larger than the disk
    primary.on("/verbisle/cfgmac.json",
               Reply::json(configWith(R"({"name":"modelsVersion","value":3})")));
    primary.on("/verbisle/models.json", Reply::json(kModels));
    NoticeRecorder notices;
    {
        FullDisk disk;
        BackgroundService service;
        const QStringList texts = runCheck(service);
        EXPECT_FALSE(texts.filter("Error downloading models: ").isEmpty());
        EXPECT_TRUE(service.isInitialized()) << "the app goes on";
    }
    EXPECT_TRUE(notices.keys().contains("notice.not_saved.default_models"));
    EXPECT_EQ(AIModel::getDefaultModels().size(), 2) << "in use all the same";
    EXPECT_EQ(AppSetting::getUserIntConfig("keyCurrentModelsVersion", 0), 0);

    BackgroundService service;
    runCheck(service);
    EXPECT_EQ(hits(primary, "/verbisle/models.json"), 2);
    EXPECT_EQ(AppSetting::getUserIntConfig("keyCurrentModelsVersion", 0), 3);
    const QByteArray text = readSettingsFile();
    EXPECT_TRUE(text.contains("keyDefaultModels")) << "written once there is room";
}

struct ModelsListener {
    int calls = 0;
    void changed() { ++calls; }
};

TEST_F(BackgroundServiceTest, DisableListKeepsTheUsersChoice) {
    AppSetting::setUserBoolConfig("QWen Plus", true);
    AppSetting::setUserStringConfig("defaultInitDisableModels", "QWen Plus;m1");
    primary.on("/verbisle/cfgmac.json", Reply::json(configWith("")));
    primary.on("/verbisle/models.json", Reply::json(kModels));
    ModelsListener listener;
    AIModel::addModelsChangedListener(&listener, &ModelsListener::changed);
    BackgroundService service;
    runCheck(service);
    AIModel::removeModelsChangedListener(&listener, &ModelsListener::changed);
    // Whoever lists the enabled models hears of the new list at once.
    EXPECT_EQ(listener.calls, 1);
    EXPECT_TRUE(AppSetting::getUserBoolConfig("QWen Plus", false));
    EXPECT_FALSE(AppSetting::getUserBoolConfig("m1", true));
    EXPECT_FALSE(AppSetting::isConfigExist("phi-2"));
}

TEST_F(BackgroundServiceTest, TextStatusIsInvalidAndTheBackupIsTried) {
    primary.on("/verbisle/cfgmac.json", Reply::json(R"({"status":"1","configs":[]})"));
    backup.on("/verbisle/cfgmac.json",
              Reply::json(configWith(R"({"name":"from","value":"backup"})")));
    primary.on("/verbisle/models.json", Reply::json(kModels));
    BackgroundService service;
    const QStringList texts = runCheck(service);
    EXPECT_TRUE(texts.contains("Error downloading config: Exception: Invalid config data format"));
    EXPECT_TRUE(texts.contains("Downloading config from backup..."));
    EXPECT_EQ(AppSetting::getUserStringConfig("from", ""), "backup");
    EXPECT_EQ(service.statusText(), "Config and models downloaded.");
}

TEST_F(BackgroundServiceTest, EqualVersionsWithModelsMakeNoModelsRequest) {
    AppSetting::setUserStringConfig("keyDefaultModels", EncryptionUtil::encryptAES("[]"));
    AppSetting::setUserIntConfig("keyCurrentModelsVersion", 7);
    primary.on("/verbisle/cfgmac.json",
               Reply::json(configWith(R"({"name":"modelsVersion","value":"7"})")));
    BackgroundService service;
    runCheck(service);
    EXPECT_EQ(hits(primary, "/verbisle/models.json"), 0);
    EXPECT_EQ(hits(backup, "/verbisle/models.json"), 0);
    EXPECT_TRUE(service.isInitialized());
    EXPECT_EQ(service.statusText(), "Config and models downloaded.");
}

TEST_F(BackgroundServiceTest, DifferentVersionDownloadsAndNotFoundUsesTheBackup) {
    AppSetting::setUserStringConfig("keyDefaultModels", EncryptionUtil::encryptAES("[]"));
    AppSetting::setUserIntConfig("keyCurrentModelsVersion", 1);
    primary.on("/verbisle/cfgmac.json",
               Reply::json(configWith(R"({"name":"modelsVersion","value":2})")));
    primary.on("/verbisle/models.json", Reply::json("{}", 404));
    backup.on("/verbisle/models.json", Reply::json(kModels));
    BackgroundService service;
    const QStringList texts = runCheck(service);
    EXPECT_FALSE(texts.filter("Error downloading models").size());
    EXPECT_TRUE(texts.contains("Downloading models from backup..."));
    EXPECT_EQ(AppSetting::getUserIntConfig("keyCurrentModelsVersion", 0), 2);
    EXPECT_EQ(AIModel::getDefaultModels().size(), 2);
}

TEST_F(BackgroundServiceTest, BothConfigAddressesFailingMakesNoModelsRequest) {
    primary.on("/verbisle/cfgmac.json", Reply::json("{}", 403));
    backup.on("/verbisle/cfgmac.json", Reply::json("oops", 500));
    BackgroundService service;
    const QStringList texts = runCheck(service);
    EXPECT_TRUE(texts.contains("Error downloading config: Exception: Failed to load config: 403"));
    EXPECT_TRUE(service.statusText().startsWith("Error downloading config: "));
    EXPECT_FALSE(service.statusText().contains("Exception: ")); // the network layer's own text
    EXPECT_EQ(hits(primary, "/verbisle/models.json") + hits(backup, "/verbisle/models.json"), 0);
    // The app goes on even though nothing could be downloaded.
    EXPECT_TRUE(service.isInitialized());
}

TEST_F(BackgroundServiceTest, BrokenJsonAndDroppedConnectionsAreErrors) {
    auto dropped = Reply::stream({R"({"status":1,"con)"}, "application/json");
    dropped.hangUp = true;
    primary.on("/verbisle/cfgmac.json", Reply::json("{ not json"));
    backup.on("/verbisle/cfgmac.json", dropped);
    BackgroundService service;
    const QStringList texts = runCheck(service);
    EXPECT_TRUE(
        texts.contains("Error downloading config: Exception: The response is not valid JSON"));
    EXPECT_TRUE(service.statusText().startsWith("Error downloading config: "));
    EXPECT_TRUE(service.statusText().contains("closed")) << service.statusText().toStdString();
    EXPECT_TRUE(service.isInitialized());
}

TEST_F(BackgroundServiceTest, NoConfigurationServerEndsAtOnce) {
    AppSetting::setUserStringConfig("downCfgUrl", "");
    AppSetting::setUserStringConfig("downCfgUrlbackup", "");
    BackgroundService service;
    runCheck(service);
    EXPECT_EQ(service.statusText(), "Configuration server not configured in this build.");
    EXPECT_TRUE(service.isInitialized());
    EXPECT_TRUE(primary.requests().empty());
}

TEST_F(BackgroundServiceTest, StartAndStopAreIdempotent) {
    primary.on("/verbisle/cfgmac.json", Reply::json(configWith("")));
    primary.on("/verbisle/models.json", Reply::json(kModels));
    BackgroundService service;
    QSignalSpy finished(&service, &BackgroundService::checkFinished);
    service.start();
    service.start();
    EXPECT_TRUE(service.isRunning());
    ASSERT_TRUE(finished.wait(10000));
    QTest::qWait(100);
    EXPECT_EQ(finished.size(), 1);
    service.stop();
    service.stop();
    EXPECT_FALSE(service.isRunning());
    service.start(); // a new check at once
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(hits(primary, "/verbisle/cfgmac.json"), 2);
    service.stop();
}
