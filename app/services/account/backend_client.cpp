/*
 * Talks HTTP to the account backend. send() builds each request with the anonymous key and a
 * bearer token, awaits the reply and returns the status with the parsed body. Sign-in, sign-up and
 * refresh go through authRequest(), which turns a 2xx body into a session and user, while
 * updateUser, signOut and rpc check the status themselves. Failing statuses become AuthError with
 * the backend's message, status and error_code, except in rpc, which throws a plain AppError.
 * AccountSession's stored JSON has the shape the backend returns, so the same parser reads both.
 */
#include "backend_client.h"

#include "auth_error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

using Json = nlohmann::ordered_json;

namespace {

// Empty when the value is not an object, or the field is missing or not a string. For example,
// {"id": 5} gives empty for "id".
QString text(const Json &object, const char *name) {
    if (!object.is_object())
        return QString();
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

// An id is required; email and new_email may be empty.
std::optional<AccountUser> userFrom(const Json &json) {
    const QString id = text(json, "id");
    if (id.isEmpty())
        return std::nullopt;
    return AccountUser{id, text(json, "email"), text(json, "new_email")};
}

// The expiry is an absolute expires_at, else expires_in added to now, else one hour from now. For
// example, expires_in 3600 with now at 1000 seconds gives expiresAt 4600. Without a user object
// the user keeps an empty id.
std::optional<AccountSession> sessionFrom(const Json &json, const QDateTime &now) {
    const QString access = text(json, "access_token");
    if (access.isEmpty())
        return std::nullopt;
    AccountSession session;
    session.accessToken = access;
    session.refreshToken = text(json, "refresh_token");
    if (json.contains("expires_at") && json.at("expires_at").is_number())
        session.expiresAt = json.at("expires_at").get<qint64>();
    else if (json.contains("expires_in") && json.at("expires_in").is_number())
        session.expiresAt = now.toSecsSinceEpoch() + json.at("expires_in").get<qint64>();
    else
        session.expiresAt = now.toSecsSinceEpoch() + 3600;
    // A null Json stands in for a missing "user", which makes text() return empty and userFrom
    // return nothing.
    if (const auto user = userFrom(json.contains("user") ? json.at("user") : Json()))
        session.user = *user;
    return session;
}

// Built outside the coroutines: GCC 12 miscompiles braced lists inside them.
Json refreshBody(const QString &token) {
    return Json{{"refresh_token", token.toStdString()}};
}

// Drops one trailing slash from the base, so base "b/" and path "/x" give "b/x".
QString joinPath(const QString &base, const QString &path) {
    return (base.endsWith(u'/') ? base.chopped(1) : base) + path;
}

} // namespace

// Writes the fields sessionFrom reads back. The absolute expires_at keeps a restored session's
// real expiry instead of one computed from the load time.
QByteArray AccountSession::toJson() const {
    const Json json = {{"access_token", accessToken.toStdString()},
                       {"refresh_token", refreshToken.toStdString()},
                       {"expires_at", expiresAt},
                       {"user",
                        {{"id", user.id.toStdString()},
                         {"email", user.email.toStdString()},
                         {"new_email", user.newEmail.toStdString()}}}};
    return QByteArray::fromStdString(json.dump());
}

// Unparseable bytes, or a session missing its refresh token or user id, give nothing. initialize()
// clears such an entry from the store.
std::optional<AccountSession> AccountSession::fromJson(const QByteArray &bytes) {
    const Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    auto session = sessionFrom(json, QDateTime::currentDateTimeUtc());
    if (!session || session->refreshToken.isEmpty() || session->user.id.isEmpty())
        return std::nullopt;
    return session;
}

// Returns the first non-empty string among msg, error_description, message and error, in that
// order. For example, {"error":"e","error_description":"d"} gives "d". Non-string fields are
// skipped.
QString backendErrorMessage(const Json &body) {
    for (const char *name : {"msg", "error_description", "message", "error"}) {
        const QString message = text(body, name);
        if (!message.isEmpty())
            return message;
    }
    return QString();
}

BackendClient::BackendClient(const QString &baseUrl, const QString &anonKey, QObject *parent)
    : QObject(parent)
    , m_baseUrl(baseUrl)
    , m_anonKey(anonKey)
    , m_network(new QNetworkAccessManager(this)) {}

// Throws AppError before anything is sent when the base address is empty or the joined URL is not
// absolute.
QCoro::Task<BackendClient::Response>
BackendClient::send(QByteArray verb, QString path, QString accessToken, std::optional<Json> body) {
    const QUrl url(joinPath(m_baseUrl, path));
    if (m_baseUrl.isEmpty() || !url.isValid() || url.isRelative())
        throw AppError(QStringLiteral("Account backend not configured"));
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setRawHeader("apikey", m_anonKey.toUtf8());
    request.setRawHeader("Authorization",
                         "Bearer " + (accessToken.isEmpty() ? m_anonKey : accessToken).toUtf8());
    request.setRawHeader("Accept", "application/json");
    QByteArray payload;
    // A Content-Type and payload are added only when a body is given; signOut sends none.
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        payload =
            QByteArray::fromStdString(body->dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    QNetworkReply *reply = m_network->sendCustomRequest(request, verb, payload);
    co_await reply;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer arrived (no connection, timeout) and is reported with Qt's
    // text. Any real status, 4xx and 5xx included, is returned for the caller to judge.
    if (status == 0)
        throw AppError(reply->errorString());
    const QByteArray bytes = reply->readAll();
    Response response{status, Json()};
    // An empty body, or one that does not parse, leaves json null instead of throwing, so the
    // callers' field lookups find nothing.
    if (!bytes.trimmed().isEmpty()) {
        response.json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        if (response.json.is_discarded())
            response.json = Json();
    }
    co_return response;
}

QCoro::Task<AuthResponse> BackendClient::authRequest(QString path, Json body) {
    const QByteArray verb = "POST";
    const Response response = co_await send(verb, path, QString(), body);
    // Without a backend message, a 502 with an HTML body gives "Request failed with status 502".
    if (response.status < 200 || response.status > 299) {
        QString message = backendErrorMessage(response.json);
        if (message.isEmpty())
            message = QStringLiteral("Request failed with status %1").arg(response.status);
        throw AuthError(message, response.status, text(response.json, "error_code"));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    AuthResponse result;
    result.session = sessionFrom(response.json, now);
    // The user comes from the session when it has an id, and from the top-level body only when
    // there is no session at all.
    if (result.session && !result.session->user.id.isEmpty())
        result.user = result.session->user;
    else if (!result.session)
        result.user = userFrom(response.json);
    if (result.session && !result.user)
        result.session.reset(); // a session without its account is of no use
    co_return result;
}

QCoro::Task<AuthResponse> BackendClient::signInWithPassword(const QString &email,
                                                            const QString &password) {
    return authRequest(QStringLiteral("/auth/v1/token?grant_type=password"),
                       Json{{"email", email.toStdString()}, {"password", password.toStdString()}});
}

QCoro::Task<AuthResponse> BackendClient::signUp(const QString &email, const QString &password,
                                                const QString &redirectTo) {
    return authRequest(QStringLiteral("/auth/v1/signup?redirect_to=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(redirectTo)),
                       Json{{"email", email.toStdString()},
                            {"password", password.toStdString()},
                            {"data", Json::object()}});
}

QCoro::Task<AccountSession> BackendClient::refreshSession(QString refreshToken) {
    const AuthResponse response = co_await authRequest(
        QStringLiteral("/auth/v1/token?grant_type=refresh_token"), refreshBody(refreshToken));
    // A 2xx answer without a usable session throws with status 200. AuthService::refresh() does
    // not count that as a refusal, so the stored session is kept.
    if (!response.session)
        throw AuthError(QStringLiteral("The backend returned no session"), 200);
    co_return *response.session;
}

QCoro::Task<AccountUser> BackendClient::updateUser(QString accessToken, Json attributes) {
    const Response response = co_await send(
        QByteArrayLiteral("PUT"), QStringLiteral("/auth/v1/user"), accessToken, attributes);
    if (response.status < 200 || response.status > 299) {
        QString message = backendErrorMessage(response.json);
        if (message.isEmpty())
            message = QStringLiteral("Request failed with status %1").arg(response.status);
        throw AuthError(message, response.status, text(response.json, "error_code"));
    }
    // A 2xx answer must name the account by id, or AuthError is thrown with that status.
    const auto user = userFrom(response.json);
    if (!user)
        throw AuthError(QStringLiteral("The backend returned no account"), response.status);
    co_return *user;
}

QCoro::Task<void> BackendClient::signOut(QString accessToken) {
    const Response response =
        co_await send(QByteArrayLiteral("POST"), QStringLiteral("/auth/v1/logout?scope=local"),
                      accessToken, std::nullopt);
    // 401, 403 and 404 mean the backend no longer knows the session.
    const bool gone = response.status == 401 || response.status == 403 || response.status == 404;
    // For example, 404 returns normally while 500 throws.
    if ((response.status < 200 || response.status > 299) && !gone) {
        QString message = backendErrorMessage(response.json);
        if (message.isEmpty())
            message = QStringLiteral("Request failed with status %1").arg(response.status);
        throw AuthError(message, response.status, text(response.json, "error_code"));
    }
}

QCoro::Task<Json> BackendClient::rpc(QString function, Json params, QString accessToken) {
    const Response response = co_await send(
        QByteArrayLiteral("POST"), QStringLiteral("/rest/v1/rpc/") + function, accessToken, params);
    // The backend's code is appended in parentheses, so "denied" with code "x1" becomes "denied
    // (x1)".
    if (response.status < 200 || response.status > 299) {
        QString message = backendErrorMessage(response.json);
        if (message.isEmpty())
            message = QStringLiteral("Request failed with status %1").arg(response.status);
        const QString code = text(response.json, "code");
        throw AppError(code.isEmpty() ? message : message + QStringLiteral(" (") + code + u')');
    }
    // A 2xx answer is returned as parsed; it is null when the body was empty or not JSON.
    co_return response.json;
}
