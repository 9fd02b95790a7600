#include "gemini_client.h"

#include "ai_logging.h"
#include "http_reply_stream.h"
#include "json_text.h"
#include "url_join.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

using OrderedJson = nlohmann::ordered_json;

GeminiClient &GeminiClient::instance() {
    static GeminiClient client;
    return client;
}

void GeminiClient::configure(const QString &apiKey, const QString &baseUrl) {
    m_apiKey = apiKey;
    m_baseUrl = baseUrl;
    m_configured = true;
}

QString GeminiClient::modelName(const QString &modelId) {
    if (modelId.startsWith(QStringLiteral("models/")))
        return modelId;
    return QStringLiteral("models/") + modelId;
}

QString GeminiClient::versionedBase(const QString &baseUrl) {
    static const QRegularExpression version(QStringLiteral("^v\\d+((alpha|beta)\\d*)?$"));
    QString path = QUrl(baseUrl).path();
    if (path.endsWith(u'/'))
        path.chop(1);
    const QString last = path.section(u'/', -1);
    if (version.match(last).hasMatch())
        return baseUrl;
    return joinUrlPath(baseUrl, QStringLiteral("v1beta"));
}

QUrl GeminiClient::streamUrl(const QString &baseUrl, const QString &modelId,
                             const QString &apiKey) {
    QUrl url(joinUrlPath(versionedBase(baseUrl),
                         modelName(modelId) + QStringLiteral(":streamGenerateContent")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), apiKey);
    url.setQuery(query);
    return url;
}

ReplyStream *GeminiClient::streamGenerateContent(QNetworkAccessManager *network,
                                                 const QString &modelId, const QByteArray &body,
                                                 QObject *parent) const {
    QNetworkRequest request(streamUrl(m_baseUrl, modelId, m_apiKey));
    request.setRawHeader("Content-Type", "application/json");

    HttpReplyStream::Options options;
    options.secret = m_apiKey;
    options.statusFailure = [](int status, const QByteArray &body) {
        JsonView reply;
        QString error = QStringLiteral("Something went wrong!");
        if (reply.parse(std::string_view(body.constData(), size_t(body.size()))) &&
            !reply.root()["error"].isAbsent())
            error = JsonText::compact(reply.root()["error"].raw());
        return QStringLiteral("HTTP status %1: %2").arg(status).arg(error);
    };
    return new HttpReplyStream(network, request, body, std::make_unique<GeminiStreamDecoder>(),
                               std::move(options), parent);
}

OrderedJson GeminiClient::generateContentBody(const AIModel &model, const QString &text,
                                              const ChatHistory &history) {
    OrderedJson contents = OrderedJson::array();
    const auto add = [&contents](const QString &content, const char *role) {
        OrderedJson part = OrderedJson::object();
        part["text"] = JsonText::utf8(content);
        OrderedJson entry = OrderedJson::object();
        entry["parts"] = OrderedJson::array({std::move(part)});
        entry["role"] = role;
        contents.push_back(std::move(entry));
    };
    for (const QVariantMap &entry : history) {
        const auto role = historyField(entry, QStringLiteral("role"));
        const auto content = historyField(entry, QStringLiteral("content"));
        if (!role || role->isEmpty() || !content || content->isEmpty())
            continue;
        add(*content, *role == QStringLiteral("user") ? "user" : "model");
    }
    add(text, "user");

    OrderedJson config = OrderedJson::object();
    config["stopSequences"] = nullptr;
    config["temperature"] = model.temperature;
    config["maxOutputTokens"] = model.maxTokens;
    config["topP"] = nullptr;
    config["topK"] = nullptr;

    OrderedJson body = OrderedJson::object();
    body["contents"] = std::move(contents);
    body["generationConfig"] = std::move(config);
    return body;
}

void GeminiStreamDecoder::feed(std::string_view bytes, std::vector<StreamEvent> &out) {
    m_array.feed(bytes, [&](std::string_view element) { onElement(element, out); });
}

void GeminiStreamDecoder::finish(std::vector<StreamEvent> &) {
    // An element cut off by the end of the body cannot be read; it is skipped.
    if (m_array.hasUnfinishedElement())
        qCDebug(lcAi) << "Gemini reply ended inside a response object";
}

void GeminiStreamDecoder::onElement(std::string_view element, std::vector<StreamEvent> &out) {
    if (m_failed)
        return;
    if (!m_json.parse(element)) {
        qCDebug(lcAi).noquote() << QStringLiteral("Skipped unreadable Gemini response: ") +
                                       m_json.error();
        return;
    }
    const JsonView::Value response = m_json.root();
    if (const JsonView::Value error = response["error"]; !error.isAbsent()) {
        m_failed = true;
        out.push_back(StreamEvent::failure(JsonText::errorMessage(error)));
        return;
    }
    const JsonView::Value part = response["candidates"][0]["content"]["parts"].last();
    if (part.isMissing())
        return;
    if (const JsonView::Value text = part["text"]; !text.isMissing()) {
        out.push_back(StreamEvent::piece(text.toString()));
        return;
    }
    const bool inlineData = !part["inlineData"].isMissing();
    if (inlineData || !part["fileData"].isMissing()) {
        m_failed = true;
        out.push_back(
            StreamEvent::failure(inlineData ? QStringLiteral("Unsupported reply part: inline data")
                                            : QStringLiteral("Unsupported reply part: file data")));
        return;
    }
    qCDebug(lcAi) << "Skipped unreadable Gemini response: a part without text";
}
