#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

// Who a relayed request comes from: the account, the device and a daily
// client token that the relay checks.
class RelayIdentity {
public:
    // The signed-in account's id; "0" while nobody is signed in.
    static QString getUserId();
    // The account service feeds the signed-in id here; an empty source means signed out.
    static void setUserIdSource(std::function<QString()> source);

    // The device identifier; when it cannot be had, the first 16 hex digits
    // of the MD5 of the current time in milliseconds (new at each failure).
    static QString getDeviceId();
    // Replaces where the device identifier comes from (empty: the system's).
    // A source signals failure by throwing or by giving an empty text.
    static void setDeviceIdSource(std::function<QString()> source);

    // The client token for this account and device, today (UTC).
    static QString generateToken();
    // 32 lowercase hex digits: HMAC-SHA256, keyed by the build's client-token
    // secret, over the account id, the device id and the UTC calendar date.
    static QString clientToken(const QString &userId, const QString &deviceId,
                               const QDateTime &moment);
};
