/*
 * Tests CommonUtil's compact UUID, platform and version, device id, graphics device probe and
 * proxy choice, as well as errorText from app_error. The proxy tests use the TempHomeTest fixture,
 * so proxy_urls and the stored proxyurl_index go to a temporary settings store. The other cases
 * are plain TEST cases that need no home.
 */
#include "common_util.h"

#include "app_error.h"
#include "app_setting.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>

class CommonUtilTest : public TempHomeTest {};

TEST(CommonUtil, CompactUuidIs32LowercaseHexDigits) {
    // 32 lowercase hex digits with a 4 as the thirteenth, the UUID version digit in a form without
    // hyphens; all 200 draws must also differ.
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{19}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = CommonUtil::generateCompactUuid();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST(CommonUtil, ReportsTheRealPlatformAndTheBuildVersion) {
#if defined(Q_OS_LINUX)
    EXPECT_EQ(CommonUtil::getPlatform(), "Linux");
#elif defined(Q_OS_MACOS)
    EXPECT_EQ(CommonUtil::getPlatform(), "macOS");
#endif
    EXPECT_FALSE(CommonUtil::getAppVersion().isEmpty());
}

TEST(CommonUtil, DeviceIdIsTheMachineIdWhenThereIsOne) {
    // When the system gives no machine id, the device id must be a positive number in text form.
    const QByteArray machine = QSysInfo::machineUniqueId();
    const QString id = CommonUtil::getDeviceId();
    if (!machine.isEmpty())
        EXPECT_EQ(id, QString::fromLatin1(machine));
    else
        EXPECT_GT(id.toLongLong(), 0);
}

#if defined(Q_OS_LINUX)
TEST(CommonUtil, GraphicsDeviceIsFoundByItsNode) {
    // The probe is given a device folder path; the files made under it are what it looks for.
    QTemporaryDir dev;
    const auto make = [&](const QString &name) {
        QDir(dev.path()).mkpath(QFileInfo(name).path());
        QFile(dev.filePath(name)).open(QIODevice::WriteOnly);
    };
    EXPECT_FALSE(CommonUtil::hasGraphicsDevice(dev.path()));
    make("dri/by-path/pci-0000:00:02.0-card");
    // A card link under dri/by-path alone does not count; nvidiactl does, and so does
    // dri/renderD128 once nvidiactl is removed.
    EXPECT_FALSE(CommonUtil::hasGraphicsDevice(dev.path()));
    make("nvidiactl");
    EXPECT_TRUE(CommonUtil::hasGraphicsDevice(dev.path()));
    QFile::remove(dev.filePath("nvidiactl"));
    make("dri/renderD128");
    EXPECT_TRUE(CommonUtil::hasGraphicsDevice(dev.path()));
    // With LIBGL_ALWAYS_SOFTWARE=1 the probe reports no device even though a render node exists;
    // the variable is unset afterwards so later tests in the process are not affected.
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    EXPECT_FALSE(CommonUtil::hasGraphicsDevice(dev.path()));
    qunsetenv("LIBGL_ALWAYS_SOFTWARE");
}
#endif

TEST_F(CommonUtilTest, ProxyUrlChoiceIsKeptPerInstallation) {
    // The list is split on ';' and the spaces around entries are dropped. The first call picks
    // index 0 or 1 and stores it, and each later call returns the same URL.
    AppSetting::setUserStringConfig("proxy_urls", "https://a.example; https://b.example ");
    const QString first = CommonUtil::getProxyUrl();
    const qint64 index = AppSetting::getUserIntConfig("proxyurl_index", -1);
    ASSERT_TRUE(index == 0 || index == 1);
    EXPECT_EQ(first, index == 0 ? "https://a.example" : "https://b.example");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(CommonUtil::getProxyUrl(), first);
}

TEST_F(CommonUtilTest, ProxyIndexBeyondAShorterListIsDrawnAgain) {
    // A stored index of 3 is out of range for two entries, so a new index is picked and stored.
    AppSetting::setUserIntConfig("proxyurl_index", 3);
    AppSetting::setUserStringConfig("proxy_urls", "https://a.example;https://b.example");
    const QString url = CommonUtil::getProxyUrl();
    const qint64 index = AppSetting::getUserIntConfig("proxyurl_index", -1);
    ASSERT_TRUE(index == 0 || index == 1);
    EXPECT_EQ(url, index == 0 ? "https://a.example" : "https://b.example");
}

TEST_F(CommonUtilTest, EmptyProxyEntriesAreNotSkipped) {
    // An empty list yields one empty entry, giving the URL "" and index 0; after a trailing ';',
    // index 1 selects the empty second entry instead of skipping it.
    AppSetting::setUserStringConfig("proxy_urls", "");
    EXPECT_EQ(CommonUtil::getProxyUrl(), "");
    EXPECT_EQ(AppSetting::getUserIntConfig("proxyurl_index", -1), 0);

    AppSetting::setUserStringConfig("proxy_urls", "https://a.example;");
    AppSetting::setUserIntConfig("proxyurl_index", 1);
    EXPECT_EQ(CommonUtil::getProxyUrl(), "");
}

TEST(AppError, ErrorTextIsTheOwnMessageOrTheUtf8Text) {
    // On an AppError seen as std::exception, errorText returns its own message, including
    // non-ASCII and astral characters; on another exception, what() is read as UTF-8.
    const QString message = QStringLiteral("Notizbuch \u201eM\u00fcll\u201c fehlt \U0001F4D3");
    const AppError app(message);
    const std::exception &caught = app;
    EXPECT_EQ(errorText(caught), message);

    const std::runtime_error plain("caf\xc3\xa9 \xe2\x80\x94 closed");
    EXPECT_EQ(errorText(plain), QStringLiteral("caf\u00e9 \u2014 closed"));
}
