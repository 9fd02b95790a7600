#include "qwen_service.h"

#include "ai_logging.h"
#include "http_reply_stream.h"
#include "json_document_request.h"
#include "json_text.h"
#include "openai_client.h"
#include "url_join.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

using OrderedJson = nlohmann::ordered_json;

QwenService::QwenService(QNetworkAccessManager *network, QString apiKey, QString baseUrl,
                         QString endpointPath)
    : m_network(network)
    , m_apiKey(std::move(apiKey))
    , m_baseUrl(std::move(baseUrl))
    , m_endpointPath(std::move(endpointPath)) {}

QString QwenService::endpoint() const {
    if (m_endpointPath.isEmpty())
        return m_baseUrl;
    // Plain concatenation, then any run of "/" behind the scheme becomes one.
    QString url = m_baseUrl + m_endpointPath;
    const qsizetype scheme = url.indexOf(QStringLiteral("://"));
    const qsizetype from = scheme < 0 ? 0 : scheme + 3;
    static const QRegularExpression slashes(QStringLiteral("/{2,}"));
    return url.left(from) + url.mid(from).replace(slashes, QStringLiteral("/"));
}

OrderedJson QwenService::_buildMessages(const QString &text, const ChatHistory &history,
                                        const HistoryImages &images) {
    OrderedJson messages = OrderedJson::array();
    const auto add = [&messages](const QString &role, const QString &content,
                                 const HistoryImages &pictures) {
        OrderedJson message = OrderedJson::object();
        message["role"] = JsonText::utf8(role);
        message["content"] = OpenAIClient::messageContent(content, pictures);
        messages.push_back(std::move(message));
    };
    for (const QVariantMap &entry : history)
        add(historyField(entry, QStringLiteral("role")).value_or(QStringLiteral("user")),
            historyField(entry, QStringLiteral("content")).value_or(QString()),
            historyImages(entry));
    add(QStringLiteral("user"), text, images);
    return messages;
}

OrderedJson QwenService::requestBody(const QString &model, const QString &text,
                                     const ChatHistory &history, const HistoryImages &images) {
    OrderedJson body = OrderedJson::object();
    body["model"] = JsonText::utf8(model);
    body["messages"] = _buildMessages(text, history, images);
    body["stream"] = true;
    body["stream_options"] = OrderedJson{{"include_usage", true}};
    return body;
}

QString QwenService::_handleError(int status, const QByteArray &body) {
    if (status == 401)
        return QStringLiteral("Invalid Qwen API key. Please check your credentials.");
    return QStringLiteral("Qwen API error: HTTP status %1: %2")
        .arg(status)
        .arg(QString::fromUtf8(body));
}

QString QwenService::modelListUrl() const {
    QString url = endpoint();
    static const QString chatPath = QStringLiteral("/chat/completions");
    if (url.endsWith(chatPath))
        url.chop(chatPath.size());
    return joinUrlPath(url, QStringLiteral("/models"));
}

QNetworkRequest QwenService::request(const QString &url) const {
    QNetworkRequest request{QUrl(url)};
    if (!m_apiKey.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    return request;
}

ReplyStream *QwenService::modelListStream(QObject *parent) const {
    return requestJsonDocument(m_network, request(modelListUrl()), m_apiKey, parent);
}

ReplyStream *QwenService::chatStream(const QByteArray &body, QObject *parent) const {
    QNetworkRequest request = this->request(endpoint());
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Connection", "keep-alive");

    HttpReplyStream::Options options;
    options.secret = m_apiKey;
    options.statusFailure = &QwenService::_handleError;
    options.transportFailure = [](const QString &error) {
        return QStringLiteral("Qwen API error: ") + error;
    };
    return new HttpReplyStream(m_network, request, body, std::make_unique<QwenStreamDecoder>(),
                               std::move(options), parent);
}

void QwenStreamDecoder::feed(std::string_view bytes, std::vector<StreamEvent> &out) {
    m_sse.feed(bytes, [&](std::string_view data) { onData(data, out); });
}

void QwenStreamDecoder::finish(std::vector<StreamEvent> &out) {
    m_sse.reset();
    cutOffUnlessStopped(out);
}

void QwenStreamDecoder::onData(std::string_view data, std::vector<StreamEvent> &out) {
    if (stopped())
        return;
    if (data == "[DONE]")
        return stop(StreamEvent::done(), out);
    if (!m_json.parse(data)) {
        qCDebug(lcAi).noquote() << QStringLiteral("Error parsing JSON: ") + m_json.error();
        return;
    }
    const JsonView::Value chunk = m_json.root();
    if (const JsonView::Value error = chunk["error"]; !error.isAbsent())
        return fail(QStringLiteral("Qwen API error: ") + JsonText::errorMessage(error), out);
    const JsonView::Value delta = chunk["choices"][0]["delta"];
    readReasoning(delta, out);
    const JsonView::Value content = delta["content"];
    if (content.isString())
        out.push_back(StreamEvent::piece(content.toString()));
    else if (!content.isAbsent())
        qCDebug(lcAi) << "Error parsing JSON: \"content\" is not a text";
    readUsage(chunk, out);
}
