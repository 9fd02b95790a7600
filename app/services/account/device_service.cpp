/*
 * Finds this device's public IP address, gathers its device and platform details, derives a daily
 * device token and reports an app start to the backend. `recordDeviceAccess` drives the whole
 * path: device info, then the IP address from `getClientIp` (primary lookup service, then backup,
 * then loopback), then the token, then the `record_device_access` database function called through
 * `BackendClient::rpc` with parameters from `accessParams`. The address lookups and the database
 * call both go through the backend client, which may be null; each method checks it first. Every
 * `AppError` along the way is logged and turned into an empty result rather than passed on.
 */
#include "device_service.h"

#include "account_logging.h"
#include "app_error.h"
#include "app_setting.h"
#include "backend_client.h"
#include "build_settings.h"
#include "common_util.h"
#include "relay_identity.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSysInfo>
#include <qcoro/qcoronetworkreply.h>

using Json = nlohmann::ordered_json;

namespace {
// Built outside the coroutines: GCC 12 miscompiles braced lists inside them.
Json accessParams(const QString &deviceId, const QString &token, const QString &ip,
                  const QVariantMap &info) {
    // The keys are the database function's named parameters, which the backend refuses when
    // unknown. Both access addresses get the current IP, and the virtual and emulator flags are
    // always false.
    return Json{
        {"p_device_id", deviceId.toStdString()},
        {"p_token", token.toStdString()},
        {"p_first_access_ip", ip.toStdString()},
        {"p_last_access_ip", ip.toStdString()},
        {"p_app_version", info.value(QStringLiteral("appVersion")).toString().toStdString()},
        {"p_platform", info.value(QStringLiteral("platformName")).toString().toStdString()},
        {"p_is_virtual", false},
        {"p_is_emulator", false}};
}
} // namespace

// The client may be null; `lookUp` and `recordDeviceAccess` check it and fail with an `AppError`
// instead of using it.
DeviceService::DeviceService(BackendClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client) {}

QCoro::Task<QString> DeviceService::lookUp(QString url) {
    const QUrl address(url);
    // An empty, invalid or relative address counts as an unconfigured service; `getClientIp`
    // catches this error and moves on to the next service.
    if (url.isEmpty() || !address.isValid() || address.isRelative())
        throw AppError(QStringLiteral("IP lookup service not configured"));
    if (!m_client)
        throw AppError(QStringLiteral("Account backend not configured"));
    QNetworkRequest request(address);
    request.setTransferTimeout(kLookupTimeoutMs);
    // The lookup borrows the backend client's network manager, and the 10-second transfer timeout
    // stops a service that hangs.
    QNetworkReply *reply = m_client->network()->get(request);
    co_await reply;
    // `deleteLater` rather than `delete`, because the reply is still read below; it is freed once
    // control returns to the event loop.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 0 means no HTTP answer arrived at all (for example a refused connection or a
    // timeout), so the reply's own error text is reported.
    if (status == 0)
        throw AppError(reply->errorString());
    if (status != 200)
        co_return QString(); // an answer, but not an address: try the next service
    const QByteArray body = reply->readAll();
    // Parsing without exceptions turns a malformed body into a discarded value, which the object
    // check below rejects as an `AppError`.
    const Json json = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!json.is_object() || !json.contains("ip") || !json.at("ip").is_string())
        throw AppError(QStringLiteral("The answer holds no \"ip\" text"));
    co_return QString::fromStdString(json.at("ip").get<std::string>());
}

// Each service runs in its own try block, so a failing primary still leads to the backup. Both
// addresses come from user settings, with build-time defaults.
QCoro::Task<QString> DeviceService::getClientIp() {
    QString ip;
    try {
        const QString url = AppSetting::getUserStringConfig(
            QStringLiteral("getipurlsimple"), QString::fromUtf8(BuildSettings::ipLookupUrl));
        ip = co_await lookUp(url);
    } catch (const AppError &e) {
        qCDebug(lcAccount).noquote() << "Failed to get IP from primary source: " + e.message();
    }
    // An empty answer from the primary (a non-200 status) also falls through to the backup.
    if (!ip.isEmpty())
        co_return ip;
    try {
        const QString url = AppSetting::getUserStringConfig(
            QStringLiteral("getipurldefault"), QString::fromUtf8(BuildSettings::ipLookupBackupUrl));
        ip = co_await lookUp(url);
    } catch (const AppError &e) {
        qCDebug(lcAccount).noquote() << "Failed to get IP from backup source: " + e.message();
    }
    // Loopback keeps the promise never to fail; the backend then records this address.
    if (ip.isEmpty())
        ip = QStringLiteral("127.0.0.1");
    co_return ip;
}

// Needs no network. `platformName` joins the platform and the OS release with one space, while
// `platformLite` and `osVersion` each hold one part alone.
QVariantMap DeviceService::getDeviceAndPlatformInfo() {
    const QString platform = CommonUtil::getPlatform();
    const QString release = QSysInfo::productVersion();
    return {{QStringLiteral("deviceId"), RelayIdentity::getDeviceId()},
            {QStringLiteral("platformName"), platform + u' ' + release},
            {QStringLiteral("platformLite"), platform},
            {QStringLiteral("isVirtual"), false},
            {QStringLiteral("isEmulator"), false},
            {QStringLiteral("appVersion"), CommonUtil::getAppVersion()},
            {QStringLiteral("osVersion"), release}};
}

// The message is "device", the id and the UTC date as YYYY-MM-DD, separated by newlines, so the
// token changes at UTC midnight whatever the local zone. HMAC-SHA256 gives 32 bytes (64 hex
// digits), and only the first 32 digits are kept.
QString DeviceService::deviceToken(const QString &deviceId, const QDateTime &moment) {
    const QString day = moment.toUTC().date().toString(Qt::ISODate);
    const QByteArray message = (QStringLiteral("device\n") + deviceId + u'\n' + day).toUtf8();
    const QByteArray mac = QMessageAuthenticationCode::hash(
        message, QByteArray(BuildSettings::clientTokenSecret), QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toHex().left(32));
}

QCoro::Task<std::optional<QVariantMap>> DeviceService::recordDeviceAccess() {
    try {
        const QVariantMap info = getDeviceAndPlatformInfo();
        const QString deviceId = info.value(QStringLiteral("deviceId")).toString();
        const QString ip = co_await getClientIp();
        const QString token = deviceToken(deviceId, QDateTime::currentDateTimeUtc());
        if (ip.isEmpty())
            throw AppError(QStringLiteral("Failed to get client IP"));
        // `called` separates an rpc that returned from one that threw, since `result` stays a null
        // JSON value in both cases.
        Json result;
        bool called = false;
        // The inner catch only logs the rpc's details; the check after it turns the failure into
        // the generic message caught by the outer handler.
        try {
            if (!m_client)
                throw AppError(QStringLiteral("Account backend not configured"));
            const QString function = QStringLiteral("record_device_access");
            const Json params = accessParams(deviceId, token, ip, info);
            result = co_await m_client->rpc(function, params);
            called = true;
        } catch (const AppError &e) {
            qCDebug(lcAccount) << "Error details:";
            qCDebug(lcAccount).noquote() << "Error: " + e.message();
            qCDebug(lcAccount) << "Stack trace: (not available)";
        }
        // An answer that is not an object, such as an array or null, counts as a failure.
        if (!called || !result.is_object())
            throw AppError(QStringLiteral("Failed to record device access"));
        // A non-null "error" member is a refusal reported inside a successful call; a null "error"
        // counts as success.
        if (result.contains("error") && !result.at("error").is_null()) {
            qCDebug(lcAccount).noquote()
                << "Error from record_device_access: " +
                       QString::fromStdString(
                           result.at("error").dump(-1, ' ', false, Json::error_handler_t::replace));
            co_return std::nullopt;
        }
        // The JSON is converted by way of its text. The replace handler swaps invalid UTF-8 for
        // replacement characters, so `dump` does not throw on such input.
        co_return QJsonDocument::fromJson(
            QByteArray::fromStdString(result.dump(-1, ' ', false, Json::error_handler_t::replace)))
            .object()
            .toVariantMap();
    } catch (const AppError &e) {
        // Every `AppError` raised above ends here and becomes an empty optional.
        qCDebug(lcAccount).noquote() << "Error recording device access: " + e.message();
    }
    co_return std::nullopt;
}
