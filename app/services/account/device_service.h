#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// This device as the backend sees it: its public IP address and the record
// of an app start while nobody is signed in.
class DeviceService : public QObject {
    Q_OBJECT

public:
    explicit DeviceService(BackendClient *client, QObject *parent = nullptr);

    // The public IP address from the primary lookup service, else the backup
    // one, else "127.0.0.1". Never fails.
    QCoro::Task<QString> getClientIp();
    // Records this start at the backend; the backend's answer, or none on any
    // failure (each one logged). Never fails.
    QCoro::Task<std::optional<QVariantMap>> recordDeviceAccess();
    static QVariantMap getDeviceAndPlatformInfo();

    // 32 lowercase hex digits from the device id and the UTC date; unlike the
    // client token it does not involve the account.
    static QString deviceToken(const QString &deviceId, const QDateTime &moment);

    static constexpr int kLookupTimeoutMs = 10 * 1000;

private:
    QCoro::Task<QString> lookUp(QString url);

    BackendClient *m_client;
};
