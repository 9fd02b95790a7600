/*
 * Keeps the signed-in account session and runs each account action against the backend through a
 * BackendClient. initialize() must finish first: it creates the client only when a backend address
 * is configured and restores a stored session from the SessionStore. Sessions enter only through
 * adoptSession() and leave through dropSession(); both update the store and emit stateChanged.
 * Actions that send the access token get it from freshAccessToken(), which calls refresh() when
 * the session is about to expire, and concurrent refreshes wait on refreshFinished instead of
 * sending a second request. Coroutines hold a QPointer to the service, so work that resumes after
 * the service is deleted returns without touching members.
 */
#include "auth_service.h"

#include "account_logging.h"
#include "app_setting.h"
#include "auth_error.h"
#include "build_settings.h"
#include "device_service.h"
#include "keychain_session_store.h"
#include "relay_identity.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

using Json = nlohmann::ordered_json;

namespace {

// Holds the process-wide service in a QPointer, which reads null once the object is deleted and
// lets instance() build a new one.
QPointer<AuthService> &sharedInstance() {
    static QPointer<AuthService> service;
    return service;
}

// Converts by dumping the JSON and reparsing it with Qt. Invalid UTF-8 is replaced rather than
// thrown on, and anything but an object yields an empty map.
QVariantMap toVariantMap(const Json &json) {
    return QJsonDocument::fromJson(
               QByteArray::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace)))
        .object()
        .toVariantMap();
}

// Compact text of a JSON value for log lines; invalid UTF-8 is replaced instead of throwing.
QString dumpText(const Json &json) {
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The failure shape of deleteAccount's map: the message under "error", the literal "error" under
// "status" and a numeric code such as 401 or 500.
QVariantMap failure(const QString &error, int code) {
    return {{QStringLiteral("error"), error},
            {QStringLiteral("status"), QStringLiteral("error")},
            {QStringLiteral("code"), code}};
}

// The user's setting wins over the build default. Trimming makes an address of only spaces count
// as none, so isAvailable() stays false and initialize() creates no client.
QString settingsBaseUrl(const AuthConfig &config) {
    return AppSetting::getUserStringConfig(QStringLiteral("authApiBaseUrl"), config.defaultBaseUrl)
        .trimmed();
}

// Request bodies are built outside the coroutines: GCC 12 miscompiles braced
// lists inside them.
Json field(const char *name, const QString &value) {
    Json json = Json::object();
    json[name] = value.toStdString();
    return json;
}

// The keys are sent as the named arguments of the record_user_device_login call.
Json loginRecordParams(const QString &deviceId, const QString &userId, const QString &ip,
                       const QString &token) {
    return Json{{"p_device_id", deviceId.toStdString()},
                {"p_user_id", userId.toStdString()},
                {"p_login_ip", ip.toStdString()},
                {"p_token", token.toStdString()}};
}

// The keys are sent as the named arguments of the remove_user_end call.
Json removeParams(const QString &deviceId, const QString &userId, const QString &token,
                  const QString &email) {
    return Json{{"p_device_id", deviceId.toStdString()},
                {"p_user_id", userId.toStdString()},
                {"p_token", token.toStdString()},
                {"p_email", email.toStdString()}};
}

} // namespace

// A key that fails to unscramble becomes "invalid_key" instead of stopping start-up.
AuthConfig AuthConfig::fromBuild() {
    return {QString::fromUtf8(BuildSettings::authUrl),
            AuthService::_decryptAnonKey(QString::fromUtf8(BuildSettings::authAnonKeyScrambled),
                                         QString::fromUtf8(BuildSettings::authAnonKeyScrambler))};
}

AuthService::AuthService(std::unique_ptr<SessionStore> store, AuthConfig config, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_config(std::move(config)) {
    // The relay identity reaches this service through a QPointer. After the service is deleted,
    // the source yields an empty user id instead of calling into freed memory.
    QPointer<AuthService> self(this);
    RelayIdentity::setUserIdSource([self] { return self ? self->getUserId() : QString(); });
}

AuthService::~AuthService() = default;

// Created on first use with the keychain store and the build config, and parented to the
// application object. After resetInstance() the shared pointer names the replacement instead.
AuthService &AuthService::instance() {
    QPointer<AuthService> &service = sharedInstance();
    if (!service)
        service = new AuthService(std::make_unique<KeychainSessionStore>(), AuthConfig::fromBuild(),
                                  qApp);
    return *service;
}

AuthService &AuthService::resetInstance(std::unique_ptr<SessionStore> store, AuthConfig config) {
    QPointer<AuthService> &service = sharedInstance();
    if (service) {
        service->stateChanged(); // lets views drop what they showed
        // deleteLater rather than delete: the old service may still have suspended coroutines.
        // Their QPointers turn null when it goes, so they return without touching it.
        service->deleteLater();
    }
    service = new AuthService(std::move(store), std::move(config), qApp);
    RelayIdentity::setUserIdSource(
        [s = QPointer<AuthService>(service)] { return s ? s->getUserId() : QString(); });
    return *service;
}

// Before initialization this only checks that an address is configured. Afterwards it reports
// whether initialize() actually created a client.
bool AuthService::isAvailable() const {
    if (m_initialized)
        return m_client != nullptr;
    return !settingsBaseUrl(m_config).isEmpty();
}

std::optional<AccountUser> AuthService::currentUser() const {
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

// Throws AppError when initialize() created no client or has not run. A caller's catch of AppError
// therefore also covers an unconfigured backend.
BackendClient &AuthService::requireClient() const {
    if (!m_client)
        throw AppError(QStringLiteral("Account backend not configured"));
    return *m_client;
}

QCoro::Task<void> AuthService::initialize() {
    QPointer<AuthService> self(this);
    // A second caller waits here until the first initialization ends. stateChanged is also emitted
    // for other changes, so the flag is checked again after every emission. The caller then
    // returns at the m_initialized check.
    while (self && m_initializing)
        co_await qCoro(this, &AuthService::stateChanged);
    if (!self || m_initialized)
        co_return;
    // Set before the first suspension so that concurrent callers see it.
    m_initializing = true;
    const QString baseUrl = settingsBaseUrl(m_config);
    if (!baseUrl.isEmpty()) {
        // The client is parented to the service. Without an address m_client stays null, and
        // requireClient() throws for every later backend action.
        m_client = new BackendClient(baseUrl, m_config.anonKey, this);
        // The store answers asynchronously and the service may be deleted meanwhile, hence the
        // self check after it.
        const std::optional<QByteArray> stored = co_await m_store->load();
        if (!self)
            co_return;
        if (stored) {
            // A stored value that does not parse into a full session (refresh token and user id
            // required) is cleared, so it is not read again on the next run.
            if (auto session = AccountSession::fromJson(*stored)) {
                m_session = std::move(*session);
                m_sessionRemembered = true;
            } else {
                co_await m_store->clear();
            }
        }
    }
    if (!self)
        co_return;
    // Counts as done even with no backend or no stored session. The emission below also wakes
    // callers waiting in the loop above.
    m_initialized = true;
    m_initializing = false;
    emit stateChanged();
    // Only a session ending within kRefreshMarginSeconds (60) is refreshed here. For example, one
    // expiring 30 seconds from now is refreshed, while one expiring in 10 minutes is used as is.
    if (m_session &&
        m_session->expiresWithin(kRefreshMarginSeconds, QDateTime::currentDateTimeUtc())) {
        try {
            co_await refresh();
        } catch (const AppError &e) {
            // Offline at start: the stored session stays and is refreshed on next use.
            qCDebug(lcAccount).noquote() << "Error refreshing session: " + e.message();
        }
    }
}

// The session is serialized before it is moved in. Memory is updated and views are notified before
// the slower store call. stateChanged fires a second time only when the remembered state changes,
// for example when the first save succeeds or the keychain refuses.
QCoro::Task<void> AuthService::adoptSession(AccountSession session) {
    QPointer<AuthService> self(this);
    const QByteArray bytes = session.toJson();
    m_session = std::move(session);
    emit stateChanged();
    const bool kept = co_await m_store->save(bytes);
    if (!self)
        co_return;
    if (!kept)
        qCWarning(lcAccount) << "The sign-in cannot be remembered: no keychain service";
    if (kept != m_sessionRemembered) {
        m_sessionRemembered = kept;
        emit stateChanged();
    }
}

// Memory is cleared and views are notified before the store is cleared, so a slow store never
// shows a signed-out user as signed in.
QCoro::Task<void> AuthService::dropSession() {
    QPointer<AuthService> self(this);
    m_session.reset();
    m_sessionRemembered = false;
    emit stateChanged();
    co_await m_store->clear();
}

// One refresh runs at a time. A call made during a refresh waits for refreshFinished, then throws
// if the first refresh dropped the session and otherwise returns. It does not see the first
// refresh's other errors, such as a network failure.
QCoro::Task<void> AuthService::refresh() {
    QPointer<AuthService> self(this);
    if (m_refreshing) {
        co_await qCoro(this, &AuthService::refreshFinished);
        if (self && !m_session)
            throw AppError(QStringLiteral("User not authenticated"));
        co_return;
    }
    if (!m_session)
        throw AppError(QStringLiteral("User not authenticated"));
    // Errors are caught into locals instead of escaping at once, so that m_refreshing is cleared
    // and waiters are released on failure as well as on success.
    m_refreshing = true;
    std::optional<AccountSession> renewed;
    std::optional<AppError> error;
    bool refused = false;
    try {
        BackendClient &client = requireClient();
        renewed = co_await client.refreshSession(m_session->refreshToken);
    } catch (const AuthError &e) {
        // A refresh token the backend refuses will never work again.
        refused = e.status() >= 400 && e.status() < 500;
        error = e;
    } catch (const AppError &e) {
        error = e;
    }
    if (!self)
        co_return;
    if (renewed) {
        if (renewed->user.id.isEmpty())
            renewed->user = m_session->user;
        co_await adoptSession(std::move(*renewed));
    } else if (refused) {
        qCDebug(lcAccount).noquote() << "Session ended by the backend: " + error->message();
        co_await dropSession();
    }
    if (!self)
        co_return;
    // The error is rethrown only after waiters are released, so the caller still learns why the
    // refresh failed.
    m_refreshing = false;
    emit refreshFinished();
    if (error)
        throw *error;
}

// When the session ends within the margin, it is refreshed first. A refresh error propagates, so
// an expired session that cannot be renewed throws instead of returning the stale token.
QCoro::Task<QString> AuthService::freshAccessToken() {
    if (!m_session)
        throw AppError(QStringLiteral("User not authenticated"));
    if (m_session->expiresWithin(kRefreshMarginSeconds, QDateTime::currentDateTimeUtc()))
        co_await refresh();
    // Guards against the session having been dropped while refresh() was suspended.
    if (!m_session)
        throw AppError(QStringLiteral("User not authenticated"));
    // A copy: QCoro moves from a returned lvalue.
    co_return QString(m_session->accessToken);
}

// Refuses a disabled account before sending the password. checkUserStatus answers true when the
// check itself fails, so an unreachable status function does not block sign-in. When a user comes
// back, the device login is recorded, the email is stored as last_login_email and kUserLogin is
// set.
QCoro::Task<AuthResponse> AuthService::signInWithPassword(QString email, QString password) {
    QPointer<AuthService> self(this);
    try {
        const bool active = co_await checkUserStatus(email);
        if (!active)
            throw AppError(
                QCoreApplication::translate("AuthService", "auth.errors.account_disabled"));
        BackendClient &client = requireClient();
        AuthResponse response = co_await client.signInWithPassword(email, password);
        // A failure while recording the login below is rethrown from this method even though the
        // session has already been adopted and stored.
        if (response.session && self)
            co_await adoptSession(*response.session);
        if (response.user && self) {
            co_await recordUserDeviceLogin(true);
            AppSetting::setUserStringConfig(QStringLiteral("last_login_email"), email);
            setUserLoginState(true);
        }
        co_return response;
    } catch (const AppError &e) {
        qCDebug(lcAccount).noquote() << "Error signing in: " + e.message();
        // A bare rethrow keeps the original type, so callers can still read an AuthError's status
        // and code.
        throw;
    }
}

QCoro::Task<AuthResponse> AuthService::signUp(QString email, QString password) {
    QPointer<AuthService> self(this);
    try {
        // The verification link target is the configured emailVerifyUrl, or the build default,
        // with "/confirm/" appended. BackendClient percent-encodes it into redirect_to.
        const QString redirect =
            AppSetting::getUserStringConfig(QStringLiteral("emailVerifyUrl"),
                                            QString::fromUtf8(BuildSettings::emailVerifyUrl)) +
            QStringLiteral("/confirm/");
        BackendClient &client = requireClient();
        AuthResponse response = co_await client.signUp(email, password, redirect);
        // A session is adopted only if the backend returned one. Unlike sign-in, no device login
        // is recorded and kUserLogin is left alone.
        if (response.session && self)
            co_await adoptSession(*response.session);
        co_return response;
    } catch (const AppError &e) {
        qCDebug(lcAccount).noquote() << "Error signing up: " + e.message();
        throw;
    }
}

// Builds its own request instead of going through BackendClient, so it works even before
// initialize() has created a client. It uses the build's address and borrows the client's network
// manager when a client exists.
QCoro::Task<void> AuthService::resetPassword(QString email) {
    const QString base = m_config.defaultBaseUrl;
    if (base.isEmpty())
        throw AuthError(QStringLiteral("Account backend not configured"));
    QNetworkRequest request(
        QUrl((base.endsWith(u'/') ? base.chopped(1) : base) + QStringLiteral("/auth/v1/recover")));
    request.setTransferTimeout(BackendClient::kTransferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("apikey", m_config.anonKey.toUtf8());
    const QByteArray body = QByteArray::fromStdString(field("email", email).dump());
    QNetworkAccessManager *network =
        m_client ? m_client->network() : new QNetworkAccessManager(this);
    QNetworkReply *reply = network->post(request, body);
    co_await reply;
    // Deletion waits for the event loop, and nothing below suspends, so the reply can still be
    // read.
    reply->deleteLater();
    if (!m_client)
        network->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    // Parsing without exceptions: an empty or invalid body gives a discarded value, which is not
    // an object, so the lookups below find nothing.
    const Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    // Only exactly 200 counts as sent. Another 2xx status, such as 204, still throws, with the
    // backend's msg or a fixed text.
    if (status == 200)
        co_return;
    if (status > 200 && status <= 299) {
        const QString msg = json.is_object() && json.contains("msg") && json.at("msg").is_string()
                                ? QString::fromStdString(json.at("msg").get<std::string>())
                                : QString();
        throw AuthError(msg.isEmpty() ? QStringLiteral("Failed to send reset password email") : msg,
                        status);
    }
    // The backend's own words first; the gateway's "message" (a missing or
    // wrong key) is kept too rather than replaced by the transport's text.
    QString message = json.is_object() ? backendErrorMessage(json) : QString();
    // Falls back from the backend's message to Qt's transport text, then to a fixed text. For
    // example, no connection (status 0, no body) gives Qt's error string.
    if (message.isEmpty())
        message = reply->errorString();
    if (message.isEmpty())
        message = QStringLiteral("Reset password failed");
    const QString code =
        json.is_object() && json.contains("error_code") && json.at("error_code").is_string()
            ? QString::fromStdString(json.at("error_code").get<std::string>())
            : QString();
    throw AuthError(message, status, code);
}

// The sign-out is recorded while the session still exists, because recordUserDeviceLogin needs an
// access token. If recording fails, including when nobody is signed in, signOut throws before
// anything is dropped.
QCoro::Task<void> AuthService::signOut() {
    QPointer<AuthService> self(this);
    co_await recordUserDeviceLogin(false);
    if (!self || !m_session)
        co_return;
    try {
        BackendClient &client = requireClient();
        // freshAccessToken may refresh first. Its errors are swallowed together with the backend's
        // own errors.
        const QString token = co_await freshAccessToken();
        co_await client.signOut(token);
    } catch (const AppError &e) {
        // The local session goes whatever the backend says.
        qCDebug(lcAccount).noquote() << "Error signing out at the backend: " + e.message();
    }
    if (!self)
        co_return;
    // Clears memory and the store, then sets kUserLogin to false.
    co_await dropSession();
    setUserLoginState(false);
}

QCoro::Task<QVariantMap> AuthService::recordUserDeviceLogin(bool isLogin) {
    QPointer<AuthService> self(this);
    try {
        if (!m_session)
            throw AppError(QStringLiteral("User not authenticated"));
        BackendClient &client = requireClient();
        const QString deviceId = getDeviceId();
        QString ip = QStringLiteral("127.0.0.1");
        QString userId = QString::fromUtf8(BuildSettings::signOutMarker);
        if (isLogin) {
            DeviceService device(&client);
            ip = co_await device.getClientIp();
            if (!self || !m_session)
                throw AppError(QStringLiteral("User not authenticated"));
            userId = m_session->user.id;
        }
        const QString token =
            RelayIdentity::clientToken(userId, deviceId, QDateTime::currentDateTimeUtc());
        // An empty IP from the lookup also falls back to the loopback address.
        if (ip.isEmpty())
            ip = QStringLiteral("127.0.0.1");
        const QString accessToken = co_await freshAccessToken();
        // Arguments of an awaited call are plain locals: GCC 12 destroys some
        // temporaries of a co_await expression twice.
        const QString function = QStringLiteral("record_user_device_login");
        const Json params = loginRecordParams(deviceId, userId, ip, token);
        const Json result = co_await client.rpc(function, params, accessToken);
        // Only a JSON object counts as an answer. An "error" field inside it is logged, but the
        // map is still returned as a normal result.
        if (!result.is_object())
            throw AppError(QStringLiteral("Failed to record device login"));
        if (result.contains("error") && !result.at("error").is_null())
            qCDebug(lcAccount).noquote()
                << "Error from record_user_device_login: " + dumpText(result.at("error"));
        co_return toVariantMap(result);
    } catch (const AppError &e) {
        qCDebug(lcAccount).noquote() << "Error recording device login: " + e.message();
        throw;
    }
}

// Fails open: an AppError from the call, or an answer without a boolean is_active, is logged and
// yields true. Only an explicit false refuses. For example, {"is_active": false} gives false,
// while {} or a 500 gives true.
QCoro::Task<bool> AuthService::checkUserStatus(QString email) {
    try {
        BackendClient &client = requireClient();
        const QString function = QStringLiteral("check_user_status");
        const Json params = field("p_user_email", email);
        const Json result = co_await client.rpc(function, params);
        qCDebug(lcAccount).noquote() << "User status check response: " + dumpText(result);
        if (!result.is_object() || !result.contains("is_active") ||
            !result.at("is_active").is_boolean())
            throw AppError(QStringLiteral("The answer has no \"is_active\" flag"));
        co_return result.at("is_active").get<bool>();
    } catch (const AppError &e) {
        qCDebug(lcAccount).noquote() << "Error checking user status: " + e.message();
    }
    co_return true;
}

// The password is re-checked by signing in again with the session's email. Returns false instead
// of throwing on any AppError, including a wrong password, and returns false at once when nobody
// with an email is signed in.
QCoro::Task<bool> AuthService::updateEmail(QString newEmail, QString password) {
    QPointer<AuthService> self(this);
    if (!m_session || m_session->user.email.isEmpty())
        co_return false;
    try {
        BackendClient &client = requireClient();
        const QString userId = m_session->user.id;
        AuthResponse verified;
        try {
            verified = co_await client.signInWithPassword(m_session->user.email, password);
        } catch (const AppError &e) {
            qCDebug(lcAccount).noquote() << "Error verifying the password: " + e.message();
            co_return false;
        }
        if (!self || !m_session)
            co_return false;
        if (verified.session && verified.session->user.id == userId)
            co_await adoptSession(*verified.session);
        const QString token = co_await freshAccessToken();
        const Json attributes = field("email", newEmail);
        const AccountUser user = co_await client.updateUser(token, attributes);
        // The returned user replaces the session's only while it is still the same account. The
        // session then keeps the backend's email and new_email values and is stored again.
        if (self && m_session && m_session->user.id == user.id) {
            AccountSession session = *m_session;
            session.user = user;
            co_await adoptSession(std::move(session));
        }
        co_return true;
    } catch (const AppError &e) {
        qCDebug(lcAccount).noquote() << "Error updating email: " + e.message();
    }
    co_return false;
}

// Unlike updateEmail, this throws on failure. An AuthError from the re-check becomes "Current
// password is incorrect", and any AppError is rethrown as a plain AppError prefixed "Failed to
// update password: ", so a wrong password reads "Failed to update password: Current password is
// incorrect".
QCoro::Task<bool> AuthService::updatePassword(QString currentPassword, QString newPassword) {
    QPointer<AuthService> self(this);
    if (!m_session || m_session->user.email.isEmpty())
        co_return false;
    try {
        BackendClient &client = requireClient();
        const QString userId = m_session->user.id;
        AuthResponse verified;
        bool wrongPassword = false;
        try {
            verified = co_await client.signInWithPassword(m_session->user.email, currentPassword);
        } catch (const AuthError &) {
            wrongPassword = true;
        }
        if (wrongPassword)
            throw AppError(QStringLiteral("Current password is incorrect"));
        if (!self || !m_session)
            throw AppError(QStringLiteral("User not authenticated"));
        if (verified.session && verified.session->user.id == userId)
            co_await adoptSession(*verified.session);
        const QString token = co_await freshAccessToken();
        const Json attributes = field("password", newPassword);
        co_await client.updateUser(token, attributes);
        co_return true;
    } catch (const AppError &e) {
        throw AppError(QStringLiteral("Failed to update password: ") + e.message());
    }
}

// Reports through the map instead of throwing. It gives 401 for no session, a refused re-check or
// a session lost meanwhile, and 500 with the message for any other AppError; otherwise it returns
// removeAccount's result. The session from the re-check is adopted only when it has the current
// user id.
QCoro::Task<QVariantMap> AuthService::deleteAccount(QString email, QString password) {
    QPointer<AuthService> self(this);
    if (!m_session)
        co_return failure(QStringLiteral("User not authenticated"), 401);
    try {
        BackendClient &client = requireClient();
        const QString userId = m_session->user.id;
        AuthResponse verified;
        bool refused = false;
        try {
            verified = co_await client.signInWithPassword(email, password);
        } catch (const AppError &e) {
            qCDebug(lcAccount).noquote()
                << "Error authenticating user for deletion: " + e.message();
            refused = true;
        }
        if (refused)
            co_return failure(QStringLiteral("Invalid email or password"), 401);
        if (!self || !m_session)
            co_return failure(QStringLiteral("User not authenticated"), 401);
        if (verified.session && verified.session->user.id == userId)
            co_await adoptSession(*verified.session);
        co_return co_await removeAccount(email);
    } catch (const AppError &e) {
        qCDebug(lcAccount).noquote() << "Error in deleteAccount: " + e.message();
        co_return failure(e.message(), 500);
    }
}

// Precondition: a session exists, which deleteAccount checks before calling. The relay token is
// built from the session's user id and the device id before the access token is fetched.
QCoro::Task<QVariantMap> AuthService::removeAccount(QString email) {
    QPointer<AuthService> self(this);
    BackendClient &client = requireClient();
    const QString deviceId = getDeviceId();
    const QString userId = m_session->user.id;
    const QString token =
        RelayIdentity::clientToken(userId, deviceId, QDateTime::currentDateTimeUtc());
    qCDebug(lcAccount).noquote() << "Calling remove_user_end with: userID=" + userId +
                                        ", email=" + email;
    const QString accessToken = co_await freshAccessToken();
    const QString function = QStringLiteral("remove_user_end");
    const Json params = removeParams(deviceId, userId, token, email);
    const Json result = co_await client.rpc(function, params, accessToken);
    qCDebug(lcAccount).noquote() << "Response from remove_user_end: " + dumpText(result);
    // A non-object answer becomes a 500 failure. An answer with a non-null "error" is returned as
    // is, and the session is kept.
    if (!result.is_object())
        co_return failure(QStringLiteral("Failed to process account deletion"), 500);
    if (result.contains("error") && !result.at("error").is_null()) {
        qCDebug(lcAccount).noquote()
            << "Error from remove_user_end: " + dumpText(result.at("error"));
        co_return toVariantMap(result);
    }
    // The account is gone: a failing sign-out record must not keep a dead
    // session here or report the deletion as failed.
    bool signedOut = true;
    try {
        // If any step of signOut throws, the fallback below still clears the local session and
        // kUserLogin.
        co_await signOut();
    } catch (const AppError &e) {
        qCDebug(lcAccount).noquote() << "Error signing out after deletion: " + e.message();
        signedOut = false;
    }
    // The fallback is skipped when the service was deleted during signOut.
    if (!signedOut && self) {
        co_await dropSession();
        setUserLoginState(false);
    }
    co_return toVariantMap(result);
}

// Stores the flag under kUserLogin in the user settings.
void AuthService::setUserLoginState(bool state) {
    AppSetting::setUserBoolConfig(QStringLiteral("kUserLogin"), state);
}

QString AuthService::getUserId() const {
    return m_session ? m_session->user.id : QString();
}

QString AuthService::getDeviceId() {
    return RelayIdentity::getDeviceId();
}

QString AuthService::generateToken() {
    return RelayIdentity::generateToken();
}

// XORs each byte with the key byte at its index modulo the key length. Applying it twice with the
// same key restores the data. With a 3-byte key, data byte 4 uses key byte 1 (4 % 3). The
// empty-key check keeps the modulo from dividing by zero.
QByteArray AuthService::_xorCrypt(const QByteArray &data, const QByteArray &key) {
    if (key.isEmpty())
        throw AppError(QStringLiteral("empty scrambling key"));
    // Left uninitialised because the loop writes every byte.
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        out[i] = char(data.at(i) ^ key.at(i % key.size()));
    return out;
}

// Strict Base64 decoding rejects stray characters instead of skipping them, and the unscrambled
// bytes must be valid UTF-8. Any failure is logged and gives the fixed "invalid_key".
QString AuthService::_decryptAnonKey(const QString &scrambled, const QString &scrambler) {
    try {
        const auto decoded = QByteArray::fromBase64Encoding(
            scrambled.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw AppError(QStringLiteral("the stored key is not Base64"));
        const QByteArray plain = _xorCrypt(*decoded, scrambler.toUtf8());
        QStringDecoder utf8(QStringDecoder::Utf8);
        // QStringDecoder is used because it exposes invalid sequences through hasError().
        const QString key = utf8(plain);
        if (utf8.hasError())
            throw AppError(QStringLiteral("the key is not UTF-8"));
        return key;
    } catch (const AppError &e) {
        qCWarning(lcAccount).noquote() << "Error decrypting AnonKey: " + e.message();
        return QStringLiteral("invalid_key");
    }
}
