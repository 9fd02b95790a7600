/*
 * Small process-wide helpers: device and build identity, standard folders, the relay address
 * chosen through settings, a graphics probe, whole-file replacement, names for files kept aside
 * and reading of embedded resources. getProxyUrl is the one helper that reads and writes settings,
 * through AppSetting. SettingsFile uses replaceFile for every save and asideName for a damaged
 * file.
 */
#include "common_util.h"

#include "app_setting.h"
#include "build_settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QResource>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>

#include <cerrno>

QString CommonUtil::getDeviceId() {
    const QByteArray id = QSysInfo::machineUniqueId();
    if (!id.isEmpty())
        return QString::fromLatin1(id);
    // Fallback used when the system reports no id; it is not stored, so each call gives a new
    // value.
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

QString CommonUtil::getAppVersion() {
    return QString::fromLatin1(BuildSettings::appVersion);
}

QString CommonUtil::getPlatform() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

QString CommonUtil::getSupportFilePathDir() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString CommonUtil::imagesFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QString() : QDir(documents).filePath(QStringLiteral("images"));
}

QString CommonUtil::generateCompactUuid() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString CommonUtil::getProxyUrl() {
    const QStringList urls =
        AppSetting::getUserStringConfig(QStringLiteral("proxy_urls"),
                                        QString::fromUtf8(BuildSettings::relayUrls))
            .split(u';');
    if (urls.isEmpty())
        return QString();
    qint64 index = AppSetting::getUserIntConfig(QStringLiteral("proxyurl_index"), -1);
    // A missing, negative or out-of-range index (say 5 with three addresses) is replaced by a
    // random one in 0..2 and stored, so later calls keep the same relay; if storing fails, the
    // next call may pick again.
    if (index < 0 || index >= urls.size()) {
        index = QRandomGenerator::global()->bounded(qint64(urls.size()));
        AppSetting::setUserIntConfig(QStringLiteral("proxyurl_index"), index);
    }
    // Trimmed, so a list written as "a; b" still yields "b".
    return urls.at(index).trimmed();
}

bool CommonUtil::hasGraphicsDevice(const QString &deviceFolder) {
#if defined(Q_OS_LINUX)
    // Any non-zero value of the variable means software GL was asked for.
    if (qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0)
        return false;
    // Mesa's drivers open a DRI node, NVIDIA's its own control node.
    const QDir dri(deviceFolder + QStringLiteral("/dri"));
    // QDir::System is needed because device nodes are not regular files and would not be listed
    // otherwise.
    if (!dri.entryList({QStringLiteral("renderD*"), QStringLiteral("card*")},
                       QDir::System | QDir::Files)
             .isEmpty())
        return true;
    return QFileInfo::exists(deviceFolder + QStringLiteral("/nvidiactl"));
#else
    Q_UNUSED(deviceFolder)
    return true;
#endif
}

QString CommonUtil::replaceFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Cleared first, so a value left by an earlier call is not reported as this write's reason.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The file device keeps no reason for a write cut short; errno does.
        const int error = errno;
        // Drops the temporary file; the file at `path` is left as it was.
        file.cancelWriting();
        // When errno holds no reason, the device's own error text is used instead.
        return error != 0 ? qt_error_string(error) : file.errorString();
    }
    // Commit moves the finished temporary file into place in one rename.
    if (!file.commit())
        return file.errorString();
    return {};
}

QString CommonUtil::asideName(const QString &base,
                              const std::function<bool(const QString &)> &taken) {
    const QString stamped =
        base + u'.' +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    QString name = stamped;
    for (int n = 2; taken(name); ++n)
        name = stamped + u'-' + QString::number(n);
    return name;
}

QByteArray CommonUtil::embeddedFile(const QString &resourcePath) {
    const QResource file(resourcePath);
    // A compressed resource is unpacked into a new buffer; an uncompressed one is wrapped without
    // a copy, so the bytes live only as long as the resource stays registered.
    if (file.compressionAlgorithm() != QResource::NoCompression)
        return file.uncompressedData();
    return QByteArray::fromRawData(reinterpret_cast<const char *>(file.data()), file.size());
}
