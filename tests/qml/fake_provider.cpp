/*
 * Runs a loopback HTTP server whose one route, registered here, answers every chat-completions
 * request with whatever reply was last scripted, and points the app's stored custom-model settings
 * at that server. The serve* methods build an event-stream or JSON reply outside the lock and then
 * swap it into m_reply under m_mutex, which the route handler also takes, so a request sees either
 * the old reply or the new one whole. installModels saves the earlier settings in m_saved before
 * overwriting them. restoreModels, which the destructor also runs, writes them back and clears
 * m_saved. The lastRequest* readers parse the newest recorded request body and answer empty or
 * zero on any shape they do not expect.
 */
#include "fake_provider.h"

#include "app_error.h"
#include "app_setting.h"
#include "database_service.h"
#include "encryption_util.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <nlohmann/json.hpp>

namespace {

const QString kCustomModelsKey = QStringLiteral("keyCustomModels");
const QString kModelIdKey = QStringLiteral("modelId");

// Frames one server-sent event: the JSON is dumped on a single line after "data: " and ended by a
// blank line, so {"a":1} becomes "data: {\"a\":1}\n\n".
std::string streamEvent(const nlohmann::json &data) {
    return "data: " + data.dump() + "\n\n";
}

// The brace nesting makes choices an array holding one object, giving
// {"choices":[{"delta":{key:piece}}]} and not an object keyed by delta.
std::string deltaEvent(const char *key, const QString &piece) {
    return streamEvent({{"choices", {{{"delta", {{key, piece.toStdString()}}}}}}});
}

// Returns nullopt for a key that was never set, so that case can be told apart from a key holding
// an empty string; restoreModels depends on this difference.
std::optional<QString> storedValue(const QString &key) {
    if (!AppSetting::isConfigExist(key))
        return std::nullopt;
    return AppSetting::getUserStringConfig(key, QString());
}

} // namespace

FakeProvider::FakeProvider(QObject *parent)
    : QObject(parent) {
    // Until a serve* call, every request gets a stream that only ends, with no content.
    m_reply = FakeHttpServer::Reply::stream({"data: [DONE]\n\n"});
    // The lambda returns m_reply by value, copied while the lock is held, so a serve* call made
    // during a request cannot change the reply halfway through.
    m_server.on("/v1/chat/completions", [this](const FakeHttpServer::Request &) {
        std::lock_guard lock(m_mutex);
        return m_reply;
    });
}

FakeProvider::~FakeProvider() {
    // The settings outlive this object, so the destructor puts the saved models back even when a
    // test never calls restoreModels.
    restoreModels();
}

QStringList FakeProvider::installModels(const QStringList &names) {
    // Only the first install since the last restore saves values, so repeated installs still
    // restore the settings from before the first one, not an earlier test's models.
    if (!m_saved)
        m_saved = Saved{storedValue(kCustomModelsKey), storedValue(kModelIdKey)};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    QStringList ids;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Ids follow position: names ["A","B"] give "flow-0" and "flow-1", and both point at
        // baseUrl() + "/v1".
        const QString id = QStringLiteral("flow-%1").arg(i);
        ids << id;
        list.push_back({{"id", id.toStdString()},
                        {"productName", names.at(i).toStdString()},
                        {"modelId", id.toStdString()},
                        {"baseUrl", (baseUrl() + "/v1").toStdString()},
                        {"publisher", "Test"},
                        {"apiKey", "sk-test"},
                        {"temperature", 0.7},
                        {"maxTokens", 4096},
                        {"type", "ModelType.openai"}});
    }
    // The whole list replaces any stored models. An empty names list stores an empty array and
    // leaves the model id unchanged.
    AppSetting::setUserStringConfig(
        kCustomModelsKey, EncryptionUtil::encryptAES(QString::fromStdString(list.dump())));
    if (!ids.isEmpty())
        AppSetting::setUserStringConfig(kModelIdKey, ids.first());
    return ids;
}

void FakeProvider::restoreModels() {
    if (!m_saved)
        return;
    // The store cannot drop a key; these values read the same as none.
    AppSetting::setUserStringConfig(
        kCustomModelsKey, m_saved->customModels.value_or(EncryptionUtil::encryptAES("[]")));
    AppSetting::setUserStringConfig(
        kModelIdKey, m_saved->modelId.value_or(AppSetting::getUserStringConfig(
                         QStringLiteral("defaultModelId"), QStringLiteral("Gemini-2.0-exp"))));
    // Clearing m_saved makes a second restore, such as the destructor's, do nothing, and lets the
    // next install save afresh.
    m_saved.reset();
}

void FakeProvider::serveReply(const QStringList &pieces, int pauseMs) {
    // A plain answer is the reasoning form with no reasoning pieces and negative token counts, so
    // no usage chunk is added.
    serveReasoningReply({}, pieces, pauseMs, -1, -1);
}

void FakeProvider::serveReasoningReply(const QStringList &reasoningPieces,
                                       const QStringList &answerPieces, int pauseMs,
                                       int inputTokens, int outputTokens) {
    std::vector<std::string> body;
    for (const QString &piece : reasoningPieces)
        body.push_back(deltaEvent("reasoning_content", piece));
    for (const QString &piece : answerPieces)
        body.push_back(deltaEvent("content", piece));
    // The usage chunk is sent only when both counts are non-negative. For example, 12 and 30 give
    // empty choices and total_tokens 42.
    if (inputTokens >= 0 && outputTokens >= 0)
        body.push_back(streamEvent({{"choices", nlohmann::json::array()},
                                    {"usage",
                                     {{"prompt_tokens", inputTokens},
                                      {"completion_tokens", outputTokens},
                                      {"total_tokens", inputTokens + outputTokens}}}}));
    // Every scripted stream ends with the [DONE] event, after the usage chunk.
    body.emplace_back("data: [DONE]\n\n");
    // Everything is built before taking the lock, so m_mutex is held only for the assignment.
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::stream(std::move(body));
    reply.pause = std::chrono::milliseconds(pauseMs);
    std::lock_guard lock(m_mutex);
    m_reply = reply;
}

void FakeProvider::serveFailure(int status, const QString &jsonBody) {
    std::lock_guard lock(m_mutex);
    // jsonBody is passed on unparsed here; the status and body stay in place until the next serve*
    // call.
    m_reply = FakeHttpServer::Reply::json(jsonBody.toStdString(), status);
}

int FakeProvider::requestCount() const {
    return int(m_server.requests().size());
}

QStringList FakeProvider::requestedPaths() const {
    QStringList paths;
    for (const auto &request : m_server.requests())
        paths << QString::fromStdString(request.path);
    return paths;
}

QString FakeProvider::lastRequestModel() const {
    // auto makes a local copy of the recorded requests, so requests arriving during parsing do not
    // change what is read.
    const auto requests = m_server.requests();
    if (requests.empty())
        return QString();
    // With exceptions off, a malformed body parses to a discarded value, which fails is_object()
    // and yields an empty string.
    const auto body = nlohmann::json::parse(requests.back().body, nullptr, false);
    if (!body.is_object() || !body.contains("model") || !body["model"].is_string())
        return QString();
    return QString::fromStdString(body["model"].get<std::string>());
}

QString FakeProvider::lastRequestSystemMessage() const {
    const auto requests = m_server.requests();
    if (requests.empty())
        return QString();
    const auto body = nlohmann::json::parse(requests.back().body, nullptr, false);
    if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array() ||
        body["messages"].empty())
        return QString();
    // Only the very first message counts, and only with role "system" and string content. A system
    // message later in the list, or content given as an array of parts, yields empty.
    const auto &first = body["messages"][0];
    if (first.value("role", "") != "system" || !first.contains("content") ||
        !first["content"].is_string())
        return QString();
    return QString::fromStdString(first["content"].get<std::string>());
}

int FakeProvider::clientDisconnects() const {
    return m_server.clientDisconnects();
}

int FakeProvider::lastRequestImageCount() const {
    const auto requests = m_server.requests();
    if (requests.empty())
        return 0;
    const auto body = nlohmann::json::parse(requests.back().body, nullptr, false);
    if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array() ||
        body["messages"].empty())
        return 0;
    // Only the last message is examined. Content that is a plain string is not an array and counts
    // zero.
    const auto &content = body["messages"].back().value("content", nlohmann::json());
    if (!content.is_array())
        return 0;
    int images = 0;
    for (const auto &part : content)
        images += part.value("type", "") == "image_url" &&
                  part["image_url"].value("url", "").starts_with("data:image/");
    return images;
}

QString FakeProvider::clipboardText() const {
    return QGuiApplication::clipboard()->text();
}

void FakeProvider::setClipboardText(const QString &text) {
    QGuiApplication::clipboard()->setText(text);
}

void FakeProvider::setClipboardImage(int width, int height, const QString &color) {
    QImage image(width, height, QImage::Format_RGB32);
    // QColor parses the colour name, and the whole RGB32 image is filled with that one colour.
    image.fill(QColor(color));
    QGuiApplication::clipboard()->setImage(image);
}

void FakeProvider::freshStart() {
    DatabaseService &store = DatabaseService::instance();
    // initialize runs first so the folder path can be read. The path is taken before reset(), and
    // the folder is then deleted from disk.
    store.initialize();
    const QString folder = store.notebookFolderPath();
    store.reset();
    QDir(folder).removeRecursively();
}

QStringList FakeProvider::notebookNames() const {
    QStringList names;
    try {
        // If getNotebooks throws AppError, the list comes back empty instead of failing the QML
        // test.
        for (const Notebook &notebook : DatabaseService::instance().getNotebooks())
            names << notebook.name;
    } catch (const AppError &) {
        // The store has not started: it knows no notebook.
    }
    return names;
}

bool FakeProvider::writeTextFile(const QString &path, const QString &text) const {
    QFile file(path);
    // The parent folder is created first. The write counts as success whenever write() does not
    // return -1, so an empty text still succeeds.
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(text.toUtf8()) >= 0;
}

QUrl FakeProvider::writePngFile(const QString &name, int width, int height,
                                const QString &color) const {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(color));
    const QString path = QDir::temp().filePath(name);
    // An image that cannot be saved yields an empty QUrl, which QML can check before using the
    // address.
    return image.save(path, "PNG") ? QUrl::fromLocalFile(path) : QUrl();
}
