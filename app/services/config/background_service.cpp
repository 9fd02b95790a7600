/*
 * Fetches the remote configuration and model list on a timer and reports progress through a status
 * text and an initialized flag. Each check tries the main config address, then the backup. A valid
 * config stores its name/value pairs as user settings and then moves on to the models, again main
 * first, then backup. Every request goes through get, which throws on transport failures and bad
 * JSON, and each attempt turns those errors into status text. After its awaits, each coroutine
 * checks a QPointer to the service before touching members.
 */
#include "background_service.h"

#include "ai_model.h"
#include "app_error.h"
#include "app_setting.h"
#include "build_settings.h"
#include "config_logging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <qcoro/qcoronetworkreply.h>

using Json = nlohmann::ordered_json;

namespace {

// These semicolon-separated ids apply when the defaultInitDisableModels setting is absent.
const QString kDefaultDisabledModels = QStringLiteral(
    "UNA Cybertron 7B;phi-2;MISTRAL 7B AWQ;SQLCoder 7B;OpenChat 3.5;GEMMA 7B IT;QWen 1.5 7B;"
    "QWen Plus;Claude 3.5 Sonnet;LLAMA 3.3 70B;Gemini-2.0-flash-thinking");

// An empty server gives an empty address, which get rejects. A trailing slash is dropped, so
// server "a/" and path "/b" give "a/b".
QString serverFile(const char *server, const char *path) {
    const QString base = QString::fromUtf8(server);
    if (base.isEmpty())
        return QString();
    return (base.endsWith(u'/') ? base.chopped(1) : base) + QString::fromLatin1(path);
}

QString configUrl() {
    // A user setting named downCfgUrl takes precedence over the built-in address.
    return AppSetting::getUserStringConfig(
        QStringLiteral("downCfgUrl"),
        serverFile(BuildSettings::configServer, "/verbisle/cfgmac.json"));
}

QString configBackupUrl() {
    // When the build sets no backup server, the main one is used, so both attempts may reach the
    // same address.
    const char *server = *BuildSettings::configBackupServer ? BuildSettings::configBackupServer
                                                            : BuildSettings::configServer;
    return AppSetting::getUserStringConfig(QStringLiteral("downCfgUrlbackup"),
                                           serverFile(server, "/verbisle/cfgmac.json"));
}

QString modelsUrl() {
    return AppSetting::getUserStringConfig(
        QStringLiteral("downModelsUrl"),
        serverFile(BuildSettings::configServer, "/verbisle/models.json"));
}

QString modelsBackupUrl() {
    const char *server = *BuildSettings::configBackupServer ? BuildSettings::configBackupServer
                                                            : BuildSettings::configServer;
    return AppSetting::getUserStringConfig(QStringLiteral("backupModelsUrl"),
                                           serverFile(server, "/verbisle/models.json"));
}

bool hasStatusOne(const Json &json) {
    if (!json.is_object())
        return false;
    const auto it = json.find("status");
    // Only an object with a numeric status equal to 1 passes. 1.0 passes, but "1" as a string does
    // not.
    return it != json.end() && it->is_number() && it->get<double>() == 1.0;
}

// A configuration value as text: strings as they are, anything else as JSON.
QString textForm(const Json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Thrown errors read "Exception: …" in the status text; transport errors keep
// the network layer's own text.
struct DownloadError {
    QString text;
};

DownloadError exception(const QString &text) {
    return {QStringLiteral("Exception: ") + text};
}

} // namespace

BackgroundService::BackgroundService(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this)) {
    // Each timeout starts a new check. The returned task is not awaited.
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { runCheck(); });
}

BackgroundService::~BackgroundService() = default;

BackgroundService &BackgroundService::instance() {
    // The service is parented to the application object, which owns it.
    static auto *service = new BackgroundService(qApp);
    return *service;
}

void BackgroundService::start() {
    // A second start while running does nothing. The first check runs at once rather than after a
    // full interval.
    if (m_timer.isActive())
        return;
    m_timer.start();
    runCheck();
}

void BackgroundService::stop() {
    m_timer.stop();
}

bool BackgroundService::isModelsExist() {
    return AppSetting::isConfigExist(QStringLiteral("keyDefaultModels"));
}

QCoro::Task<void> BackgroundService::runCheck() {
    QPointer<BackgroundService> self(this);
    setStatusText(QStringLiteral("BackgroundService: 正在检查配置..."));
    try {
        const bool modelsExist = isModelsExist();
        // When models are already stored, the app is released before any download.
        if (modelsExist)
            setInitialized();
        if (configUrl().isEmpty() && configBackupUrl().isEmpty()) {
            setStatusText(QStringLiteral("Configuration server not configured in this build."));
        } else {
            co_await doDownloadConfig(modelsExist);
        }
    } catch (const AppError &e) {
        if (self)
            setStatusText(QStringLiteral("BackgroundService: 检查配置时出错: ") + e.message());
    }
    // self is null once the service is gone, and then nothing more is touched.
    if (!self)
        co_return;
    // The app goes on after the first check, whatever it achieved.
    setInitialized();
    qCDebug(lcConfig).noquote() << m_statusText;
    emit checkFinished();
}

QCoro::Task<void> BackgroundService::doDownloadConfig(bool modelsExist) {
    // The backup is tried only when the main attempt returns false.
    const bool done =
        co_await attemptConfig(configUrl(), QStringLiteral("Downloading config..."), modelsExist);
    if (!done)
        co_await attemptConfig(configBackupUrl(),
                               QStringLiteral("Downloading config from backup..."), modelsExist);
}

QCoro::Task<bool> BackgroundService::attemptConfig(const QString &url, const QString &progressText,
                                                   bool modelsExist) {
    QPointer<BackgroundService> self(this);
    QString error;
    try {
        setStatusText(progressText);
        const Response response = co_await get(url);
        if (response.status != 200)
            throw exception(QStringLiteral("Failed to load config: %1").arg(response.status));
        const bool valid = co_await processConfig(response.json, modelsExist);
        if (!valid)
            throw exception(QStringLiteral("Invalid config data format"));
        co_return true;
    } catch (const DownloadError &e) {
        error = e.text;
    } catch (const AppError &e) {
        error = e.message();
    }
    if (self)
        setStatusText(QStringLiteral("Error downloading config: ") + error);
    co_return false;
}

QCoro::Task<bool> BackgroundService::processConfig(const Json &json, bool modelsExist) {
    // A configs value that is not an array is accepted but stores nothing.
    if (!hasStatusOne(json) || !json.contains("configs") || json.at("configs").is_null())
        co_return false;
    const Json &configs = json.at("configs");
    if (configs.is_array()) {
        for (const Json &entry : configs) {
            if (!entry.is_object())
                continue;
            const auto name = entry.find("name");
            const auto value = entry.find("value");
            // Entries lacking a name or value, or holding null, are skipped. Other types are
            // stored as JSON text, so a value 5 is stored as "5".
            if (name == entry.end() || name->is_null() || value == entry.end() || value->is_null())
                continue;
            AppSetting::setUserStringConfig(textForm(*name), textForm(*value));
        }
    }
    co_await downloadModels(modelsExist);
    co_return true;
}

QCoro::Task<void> BackgroundService::downloadModels(bool modelsExist) {
    QPointer<BackgroundService> self(this);
    const qint64 current =
        AppSetting::getUserIntConfig(QStringLiteral("keyCurrentModelsVersion"), 0);
    // modelsVersion is the setting the config just stored. With current 3 and announced 4 the
    // models download; with 4 and 4 and models present, the check finishes at once.
    const qint64 announced = AppSetting::getUserIntConfig(QStringLiteral("modelsVersion"), 0);
    if (current == announced && modelsExist) {
        finish();
        co_return;
    }
    const bool stored = co_await attemptModels(modelsUrl(), announced);
    if (stored && self) {
        finish();
        co_return;
    }
    if (!self)
        co_return;
    // finish runs only when one of the two attempts stored the models.
    setStatusText(QStringLiteral("Downloading models from backup..."));
    const bool storedFromBackup = co_await attemptModels(modelsBackupUrl(), announced);
    if (storedFromBackup && self)
        finish();
}

QCoro::Task<bool> BackgroundService::attemptModels(const QString &url, qint64 version) {
    QPointer<BackgroundService> self(this);
    try {
        const Response response = co_await get(url);
        // A non-200 answer, or a list that processModels rejects, gives false without changing the
        // status text.
        co_return response.status == 200 && processModels(response.json, version);
    } catch (const DownloadError &e) {
        if (self)
            setStatusText(QStringLiteral("Error downloading models: ") + e.text);
    } catch (const AppError &e) {
        if (self)
            setStatusText(QStringLiteral("Error downloading models: ") + e.message());
    }
    co_return false;
}

bool BackgroundService::processModels(const Json &json, qint64 version) {
    if (!hasStatusOne(json) || !json.contains("models"))
        return false;
    const std::string models =
        json.at("models").dump(-1, ' ', false, Json::error_handler_t::replace);
    // Unsaved, the version stays behind so that the next check downloads again.
    if (!AIModel::saveDefaultModels(QString::fromStdString(models)))
        throw exception(QStringLiteral("the models could not be saved"));
    // The stored version is raised only after the save succeeds.
    AppSetting::setUserIntConfig(QStringLiteral("keyCurrentModelsVersion"), version);
    const QStringList disabled =
        AppSetting::getUserStringConfig(QStringLiteral("defaultInitDisableModels"),
                                        kDefaultDisabledModels)
            .split(u';');
    // Only ids with no setting yet are set to false, so the user's earlier choice for an id is
    // kept.
    for (const QString &id : disabled)
        if (!AppSetting::isConfigExist(id))
            AppSetting::setUserBoolConfig(id, false);
    // The model picker offers what the download enabled from now on.
    AIModel::notifyModelsChanged();
    return true;
}

QCoro::Task<BackgroundService::Response> BackgroundService::get(const QString &url) {
    const QUrl address(url);
    // Empty, invalid and relative addresses are rejected before any request is sent.
    if (url.isEmpty() || !address.isValid() || address.isRelative())
        throw exception(QStringLiteral("Configuration server not configured"));
    QNetworkRequest request(address);
    // Redirects from HTTPS to HTTP are not followed. A transfer that stalls longer than
    // kTransferTimeoutMs is aborted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    co_await reply;
    // Deletion is deferred, so the reply can still be read below.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Statuses below 500 are answers; transport failures (codes below 200) are not.
    const auto error = reply->error();
    // A 404 has error code 200 or more and is returned as an answer. A refused connection has
    // status 0 and throws.
    if (status == 0 || status >= 500 || (error != QNetworkReply::NoError && error < 200))
        throw DownloadError{reply->errorString()};
    const QByteArray body = reply->readAll();
    Response response{status, {}};
    // Only a 200 body is parsed; other answers carry a null json.
    if (status == 200) {
        response.json = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
        if (response.json.is_discarded())
            throw exception(QStringLiteral("The response is not valid JSON"));
    }
    co_return response;
}

void BackgroundService::finish() {
    setInitialized();
    setStatusText(QStringLiteral("Config and models downloaded."));
}

void BackgroundService::setInitialized() {
    // The signal fires only on the first change, so initializedChanged is emitted at most once.
    if (m_initialized)
        return;
    m_initialized = true;
    emit initializedChanged();
}

void BackgroundService::setStatusText(const QString &text) {
    // Setting an equal text emits nothing.
    if (m_statusText == text)
        return;
    m_statusText = text;
    emit statusTextChanged();
}
