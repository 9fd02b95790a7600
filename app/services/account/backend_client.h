#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

// The signed-in account as the backend describes it.
struct AccountUser {
    QString id;
    QString email;
    // Set while an e-mail change waits for its confirmation.
    QString newEmail;
};

// Tokens of one backend session; a secret as a whole.
struct AccountSession {
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // seconds since the epoch
    AccountUser user;

    bool expiresWithin(qint64 seconds, const QDateTime &now) const {
        return expiresAt - seconds <= now.toSecsSinceEpoch();
    }
    QByteArray toJson() const;
    static std::optional<AccountSession> fromJson(const QByteArray &json);
};

// What the backend answers to a sign-in or sign-up: a session, an account
// without a session (sign-up awaiting e-mail confirmation), or neither.
struct AuthResponse {
    std::optional<AccountSession> session;
    std::optional<AccountUser> user;
};

// A small client of the hosted backend's REST interface: password sign-in,
// sign-up, token refresh, user update, sign-out and database functions by
// remote procedure call. It holds no session; the caller passes the access
// token of the signed-in account, or none to act with the anonymous key.
class BackendClient : public QObject {
    Q_OBJECT

public:
    BackendClient(const QString &baseUrl, const QString &anonKey, QObject *parent = nullptr);

    QString baseUrl() const { return m_baseUrl; }
    QString anonKey() const { return m_anonKey; }
    QNetworkAccessManager *network() const { return m_network; }

    // Throw AuthError with the backend's own message on a refused request,
    // AppError on a transport failure.
    QCoro::Task<AuthResponse> signInWithPassword(const QString &email, const QString &password);
    QCoro::Task<AuthResponse> signUp(const QString &email, const QString &password,
                                     const QString &redirectTo);
    QCoro::Task<AccountSession> refreshSession(QString refreshToken);
    QCoro::Task<AccountUser> updateUser(QString accessToken, nlohmann::ordered_json attributes);
    // Ends the session at the backend; a session the backend no longer knows
    // counts as ended.
    QCoro::Task<void> signOut(QString accessToken);
    // Calls a database function; throws AppError with the backend's message
    // when the call is refused (an unknown function or parameter name, too).
    QCoro::Task<nlohmann::ordered_json> rpc(QString function, nlohmann::ordered_json params,
                                            QString accessToken = {});

    static constexpr int kTransferTimeoutMs = 30 * 1000;

private:
    struct Response {
        int status = 0;
        nlohmann::ordered_json json;
    };
    QCoro::Task<Response> send(QByteArray verb, QString path, QString accessToken,
                               std::optional<nlohmann::ordered_json> body);
    QCoro::Task<AuthResponse> authRequest(QString path, nlohmann::ordered_json body);

    QString m_baseUrl;
    QString m_anonKey;
    QNetworkAccessManager *m_network;
};

// The backend's message of a refused request: "msg", else "error_description",
// else the gateway's "message", else "error"; empty when there is none.
QString backendErrorMessage(const nlohmann::ordered_json &body);
