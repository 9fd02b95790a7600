#include "relay_identity.h"

#include "ai_logging.h"
#include "app_error.h"
#include "build_settings.h"
#include "client_token.h"
#include "common_util.h"

#include <QCryptographicHash>

namespace {
std::function<QString()> &userIdSource() {
    static std::function<QString()> source;
    return source;
}

std::function<QString()> &deviceIdSource() {
    static std::function<QString()> source;
    return source;
}
} // namespace

QString RelayIdentity::getUserId() {
    const QString id = userIdSource() ? userIdSource()() : QString();
    return id.isEmpty() ? QStringLiteral("0") : id;
}

void RelayIdentity::setUserIdSource(std::function<QString()> source) {
    userIdSource() = std::move(source);
}

QString RelayIdentity::getDeviceId() {
    try {
        const QString id = deviceIdSource() ? deviceIdSource()() : CommonUtil::getDeviceId();
        if (id.isEmpty())
            throw AppError(QStringLiteral("the system gave no device identifier"));
        return id;
    } catch (const std::exception &e) {
        qCDebug(lcAi).noquote() << "Error getting device ID: " + QString::fromUtf8(e.what());
        const QByteArray now = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        return QString::fromLatin1(
            QCryptographicHash::hash(now, QCryptographicHash::Md5).toHex().left(16));
    }
}

void RelayIdentity::setDeviceIdSource(std::function<QString()> source) {
    deviceIdSource() = std::move(source);
}

QString RelayIdentity::generateToken() {
    return clientToken(getUserId(), getDeviceId(), QDateTime::currentDateTimeUtc());
}

QString RelayIdentity::clientToken(const QString &userId, const QString &deviceId,
                                   const QDateTime &moment) {
    const qint64 daysSinceEpoch = QDate(1970, 1, 1).daysTo(moment.toUTC().date());
    return QString::fromStdString(ClientToken::make(
        BuildSettings::clientTokenSecret, userId.toStdString(), deviceId.toStdString(),
        std::chrono::sys_days(std::chrono::days(daysSinceEpoch))));
}
