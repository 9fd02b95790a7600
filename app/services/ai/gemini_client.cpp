/*
 * Builds Gemini request addresses and bodies, and decodes the streamed reply.
 * streamGenerateContent and listModels form their URLs from the stored base address, a version
 * segment and the key in the query, then hand the request to HttpReplyStream or
 * requestJsonDocument. generateContentBody turns the chat history plus the new text into the JSON
 * body. GeminiStreamDecoder splits the body into array elements and turns each first candidate's
 * parts into piece, reasoning, image and usage events.
 */
#include "gemini_client.h"

#include "ai_logging.h"
#include "http_reply_stream.h"
#include "json_document_request.h"
#include "json_text.h"
#include "url_join.h"

#include <QNetworkRequest>
#include <QRegularExpression>

using OrderedJson = nlohmann::ordered_json;

GeminiClient::GeminiClient(QString apiKey, QString baseUrl)
    : m_apiKey(std::move(apiKey))
    , m_baseUrl(std::move(baseUrl)) {}

// A modelId of "abc" gives "models/abc", and "models/abc" is returned unchanged.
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

namespace {
// `address` with the query items that have a value, fully encoded: a "+" left
// bare in a query reads as a space.
QUrl withQuery(const QString &address, const QList<std::pair<QString, QString>> &items) {
    // Items with an empty value are dropped, so an empty key or first-page token adds nothing.
    // When no item is left, the address keeps whatever query it had; otherwise setQuery replaces
    // it.
    QStringList parts;
    for (const auto &[name, value] : items)
        if (!value.isEmpty())
            parts.append(name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    QUrl url(address);
    if (!parts.isEmpty())
        url.setQuery(parts.join(u'&'), QUrl::StrictMode);
    return url;
}
} // namespace

QUrl GeminiClient::streamUrl(const QString &baseUrl, const QString &modelId,
                             const QString &apiKey) {
    return withQuery(joinUrlPath(versionedBase(baseUrl),
                                 modelName(modelId) + QStringLiteral(":streamGenerateContent")),
                     {{QStringLiteral("key"), apiKey}});
}

QUrl GeminiClient::modelListUrl(const QString &baseUrl, const QString &apiKey,
                                const QString &pageToken) {
    // pageSize is always sent; pageToken only after the first page, and the key only when set.
    return withQuery(joinUrlPath(versionedBase(baseUrl), QStringLiteral("models")),
                     {{QStringLiteral("pageSize"), QStringLiteral("1000")},
                      {QStringLiteral("pageToken"), pageToken},
                      {QStringLiteral("key"), apiKey}});
}

ReplyStream *GeminiClient::listModels(QNetworkAccessManager *network, const QString &pageToken,
                                      QObject *parent) const {
    return requestJsonDocument(
        network, QNetworkRequest(modelListUrl(m_baseUrl, m_apiKey, pageToken)), m_apiKey, parent);
}

ReplyStream *GeminiClient::streamGenerateContent(QNetworkAccessManager *network,
                                                 const QString &modelId, const QByteArray &body,
                                                 QObject *parent) const {
    QNetworkRequest request(streamUrl(m_baseUrl, modelId, m_apiKey));
    request.setRawHeader("Content-Type", "application/json");

    HttpReplyStream::Options options;
    options.secret = m_apiKey;
    // For a body that parses as JSON and holds an "error" object, the failure text shows that
    // object compacted. For a 400 answer of [{"error":{...}}], it reads "HTTP status 400: "
    // followed by it. Any other body gives the fixed generic text.
    options.statusFailure = [](int status, const QByteArray &body) {
        JsonView reply;
        QString error = QStringLiteral("Something went wrong!");
        if (reply.parse(std::string_view(body.constData(), size_t(body.size())))) {
            // The streaming endpoint wraps its error object in an array.
            const JsonView::Value root = reply.root();
            const JsonView::Value detail = (root.isArray() ? root[0] : root)["error"];
            if (!detail.isAbsent())
                error = JsonText::compact(detail.raw());
        }
        return QStringLiteral("HTTP status %1: %2").arg(status).arg(error);
    };
    return new HttpReplyStream(network, request, body, std::make_unique<GeminiStreamDecoder>(),
                               std::move(options), parent);
}

OrderedJson GeminiClient::generateContentBody(const AIModel &model, const QString &text,
                                              const ChatHistory &history,
                                              const HistoryImages &images) {
    OrderedJson contents = OrderedJson::array();
    const auto add = [&contents](const QString &content, const HistoryImages &pictures,
                                 const char *role) {
        OrderedJson parts = OrderedJson::array();
        // An image-only turn carries only inline_data parts. A turn with neither text nor pictures
        // still gets one empty text part, so no turn is sent without parts.
        if (!content.isEmpty() || pictures.isEmpty())
            parts.push_back(OrderedJson{{"text", JsonText::utf8(content)}});
        for (const HistoryImage &image : pictures)
            parts.push_back(OrderedJson{{"inline_data",
                                         {{"mime_type", JsonText::utf8(image.mimeType)},
                                          {"data", image.data.toBase64().toStdString()}}}});
        OrderedJson entry = OrderedJson::object();
        entry["parts"] = std::move(parts);
        entry["role"] = role;
        contents.push_back(std::move(entry));
    };
    // The system instruction is a field of its own here, not a turn.
    for (const QVariantMap &entry : history) {
        const auto role = historyField(entry, QStringLiteral("role"));
        const auto content = historyField(entry, QStringLiteral("content"));
        const HistoryImages pictures = historyImages(entry);
        // Skips entries with no role, no content, or empty content without pictures, and the
        // system entry. Any role other than "user", such as "assistant", is sent as "model".
        if (!role || role->isEmpty() || !content || (content->isEmpty() && pictures.isEmpty()) ||
            isSystemEntry(entry))
            continue;
        add(*content, pictures, *role == QStringLiteral("user") ? "user" : "model");
    }
    // The new message always goes last as a user turn, even when empty.
    add(text, images, "user");

    OrderedJson config = OrderedJson::object();
    config["stopSequences"] = nullptr;
    config["temperature"] = model.temperature;
    config["maxOutputTokens"] = model.maxTokens;
    config["topP"] = nullptr;
    config["topK"] = nullptr;
    // Models without thinking refuse the field, so it is sent only when asked for.
    if (model.thinkingBudget > 0)
        config["thinkingConfig"] =
            OrderedJson{{"includeThoughts", true}, {"thinkingBudget", model.thinkingBudget}};

    OrderedJson body = OrderedJson::object();
    // Inserted before "contents", so ordered_json writes systemInstruction first.
    if (const QString system = historySystemText(history); !system.isEmpty()) {
        OrderedJson part = OrderedJson::object();
        part["text"] = JsonText::utf8(system);
        body["systemInstruction"] = OrderedJson{{"parts", OrderedJson::array({std::move(part)})}};
    }
    body["contents"] = std::move(contents);
    body["generationConfig"] = std::move(config);
    return body;
}

void GeminiStreamDecoder::feed(std::string_view bytes, std::vector<StreamEvent> &out) {
    // Each element of the top-level array reaches onElement as soon as it closes. An element that
    // failed or ended the stream takes precedence over the array's own state.
    m_array.feed(bytes, [&](std::string_view element) { onElement(element, out); });
    if (stopped())
        return;
    switch (m_array.state()) {
    case JsonArrayDecoder::State::Reading:
        break;
    case JsonArrayDecoder::State::Closed:
        stop(StreamEvent::done(), out);
        break;
    case JsonArrayDecoder::State::Malformed:
        fail(QStringLiteral("Invalid JSON in reply stream: something other than a response "
                            "object in the array"),
             out);
        break;
    }
}

void GeminiStreamDecoder::finish(std::vector<StreamEvent> &out) {
    // Responses streamed one by one, not in an array, end with a finish reason.
    if (!stopped() && !m_array.inArray() && !m_array.hasUnfinishedElement() && m_finishReasonRead)
        stop(StreamEvent::done(), out);
    cutOffUnlessStopped(out);
}

void GeminiStreamDecoder::onElement(std::string_view element, std::vector<StreamEvent> &out) {
    if (stopped())
        return;
    // m_json is reused for every element, so values from earlier elements must not be kept.
    if (!m_json.parse(element))
        return fail(QStringLiteral("Invalid JSON in reply stream: ") + m_json.error(), out);
    const JsonView::Value response = m_json.root();
    if (const JsonView::Value error = response["error"]; !error.isAbsent())
        return fail(JsonText::errorMessage(error), out);
    const JsonView::Value candidate = response["candidates"][0];
    // Only the first candidate is read. Its finish reason is remembered for finish(), which ends a
    // reply that is not wrapped in an array.
    if (!candidate["finishReason"].isAbsent())
        m_finishReasonRead = true;
    const JsonView::Value parts = candidate["content"]["parts"];
    // Parts are handled in order. A part that stops the stream, such as fileData, drops the parts
    // after it and the usage of this element.
    for (std::size_t i = 0, count = parts.size(); i < count && !stopped(); ++i)
        readPart(parts[i], out);
    if (stopped())
        return;
    // Every response repeats the counts so far; thinking is output too.
    const JsonView::Value usage = response["usageMetadata"];
    // The prompt count is input; both candidatesTokenCount and thoughtsTokenCount are passed as
    // output.
    addUsage({usage["promptTokenCount"]},
             {usage["candidatesTokenCount"], usage["thoughtsTokenCount"]}, out);
}

void GeminiStreamDecoder::readPart(const JsonView::Value &part, std::vector<StreamEvent> &out) {
    if (const JsonView::Value text = part["text"]; !text.isMissing()) {
        // A text part marked "thought": true is reasoning, not answer text.
        if (part["thought"].isTrue())
            addReasoning(text.toString(), out);
        else
            out.push_back(StreamEvent::piece(text.toString()));
        return;
    }
    // Models that draw answer with pictures; the wire form uses either spelling.
    const JsonView::Value camel = part["inlineData"];
    // The camelCase key is preferred; the snake_case one is read only when the first is missing.
    // The same holds for the MIME type.
    if (const JsonView::Value inline_ = camel.isMissing() ? part["inline_data"] : camel;
        !inline_.isMissing()) {
        const JsonView::Value type =
            inline_["mimeType"].isMissing() ? inline_["mime_type"] : inline_["mimeType"];
        const QByteArray base64 = inline_["data"].toString().toLatin1();
        auto decoded =
            QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        // Data that is not valid base64 still yields an image event, with empty bytes rather than
        // a failure.
        out.push_back(
            StreamEvent::image(type.toString(), decoded ? std::move(*decoded) : QByteArray()));
        return;
    }
    if (!part["fileData"].isMissing())
        return fail(QStringLiteral("Unsupported reply part: file data"), out);
    // Any other kind of part is logged and skipped without failing the reply.
    qCDebug(lcAi) << "Skipped unreadable Gemini response: a part without text";
}
