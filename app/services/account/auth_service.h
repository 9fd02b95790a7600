#pragma once

#include "backend_client.h"
#include "session_store.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Where the account backend is and how it is reached; from the build settings
// unless a test gives its own.
struct AuthConfig {
    // The build's backend address: the default of "authApiBaseUrl" and the
    // address of password-reset requests.
    QString defaultBaseUrl;
    QString anonKey;

    static AuthConfig fromBuild();
};

// The one account service: sign-in with an account-disabled check, sign-up,
// password reset, sign-out, account changes after re-checking the password,
// and account deletion, with a record of every sign-in and sign-out per
// device. The session lives in a SessionStore (the keychain in the app) and
// is refreshed before it expires.
class AuthService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ isAvailable NOTIFY stateChanged)
    Q_PROPERTY(bool authenticated READ isAuthenticated NOTIFY stateChanged)
    Q_PROPERTY(QString email READ currentEmail NOTIFY stateChanged)
    Q_PROPERTY(bool sessionRemembered READ isSessionRemembered NOTIFY stateChanged)

public:
    explicit AuthService(std::unique_ptr<SessionStore> store,
                         AuthConfig config = AuthConfig::fromBuild(), QObject *parent = nullptr);
    ~AuthService() override;

    // The process-wide service, keeping its session in the keychain.
    static AuthService &instance();
    // Replaces the process-wide service with a fresh, uninitialised one.
    static AuthService &resetInstance(std::unique_ptr<SessionStore> store, AuthConfig config);

    QCoro::Task<void> initialize();
    bool isInitialized() const { return m_initialized; }
    // False when this build (or the settings) name no backend: nothing is sent.
    bool isAvailable() const;
    bool isAuthenticated() const { return m_session.has_value(); }
    std::optional<AccountUser> currentUser() const;
    QString currentEmail() const { return m_session ? m_session->user.email : QString(); }
    // False while signed in when the session could not be kept for the next run.
    bool isSessionRemembered() const { return !m_session || m_sessionRemembered; }
    BackendClient *client() const { return m_client; }

    QCoro::Task<AuthResponse> signInWithPassword(QString email, QString password);
    QCoro::Task<AuthResponse> signUp(QString email, QString password);
    QCoro::Task<void> resetPassword(QString email);
    QCoro::Task<void> signOut();
    QCoro::Task<bool> updateEmail(QString newEmail, QString password);
    QCoro::Task<bool> updatePassword(QString currentPassword, QString newPassword);
    QCoro::Task<QVariantMap> deleteAccount(QString email, QString password);
    QCoro::Task<bool> checkUserStatus(QString email);
    QCoro::Task<QVariantMap> recordUserDeviceLogin(bool isLogin);
    void setUserLoginState(bool state);

    QString getUserId() const;
    static QString getDeviceId();
    static QString generateToken();

    // The access token of the signed-in account, refreshed first when it
    // expires within a minute; throws "User not authenticated" when signed out.
    QCoro::Task<QString> freshAccessToken();

    // Reverses the build's scrambling of the anonymous key: Base64, then XOR
    // with the repeating UTF-8 bytes of `scrambler`; "invalid_key" on failure.
    static QString _decryptAnonKey(const QString &scrambled, const QString &scrambler);
    static QByteArray _xorCrypt(const QByteArray &data, const QByteArray &key);

    static constexpr qint64 kRefreshMarginSeconds = 60;

signals:
    void stateChanged();
    void refreshFinished();

private:
    QCoro::Task<void> adoptSession(AccountSession session);
    QCoro::Task<void> dropSession();
    QCoro::Task<void> refresh();
    QCoro::Task<QVariantMap> removeAccount(QString email);
    BackendClient &requireClient() const;

    std::unique_ptr<SessionStore> m_store;
    AuthConfig m_config;
    QPointer<BackendClient> m_client;
    bool m_initialized = false;
    bool m_initializing = false;
    bool m_refreshing = false;
    std::optional<AccountSession> m_session;
    bool m_sessionRemembered = false;
};
