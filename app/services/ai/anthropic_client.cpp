#include "anthropic_client.h"

#include "json_document_request.h"
#include "json_text.h"
#include "url_join.h"

#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

using OrderedJson = nlohmann::ordered_json;

AnthropicClient::AnthropicClient(QNetworkAccessManager *network, QString apiKey, QString baseUrl)
    : m_network(network)
    , m_apiKey(std::move(apiKey))
    , m_baseUrl(std::move(baseUrl)) {}

QNetworkRequest AnthropicClient::request(const QUrl &url) const {
    QNetworkRequest request(url);
    if (!m_apiKey.isEmpty())
        request.setRawHeader("x-api-key", m_apiKey.toUtf8());
    request.setRawHeader("content-type", "application/json");
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("anthropic-version", "2023-06-01");
    request.setRawHeader("anthropic-beta", "message-batches-2024-09-24,prompt-caching-2024-07-31,"
                                           "computer-use-2024-10-22");
    return request;
}

ReplyStream *AnthropicClient::createMessageStream(const QByteArray &body,
                                                  const HttpReplyStream::RetryWait &retryWait,
                                                  QObject *parent) const {
    HttpReplyStream::Options options;
    options.retriesOn503 = 3;
    options.retryWait = retryWait;
    options.secret = m_apiKey;
    return new HttpReplyStream(
        m_network, request(QUrl(joinUrlPath(m_baseUrl, QStringLiteral("/messages")))), body,
        std::make_unique<AnthropicStreamDecoder>(), std::move(options), parent);
}

ReplyStream *AnthropicClient::createModelListStream(const QString &afterId, QObject *parent) const {
    QUrl url(joinUrlPath(m_baseUrl, QStringLiteral("/models")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("1000"));
    if (!afterId.isEmpty())
        query.addQueryItem(QStringLiteral("after_id"), afterId);
    url.setQuery(query);
    return requestJsonDocument(m_network, request(url), m_apiKey, parent);
}

namespace {
// The text alone, or with pictures the blocks: the pictures first, then the text.
OrderedJson messageContent(const QString &text, const HistoryImages &images) {
    if (images.isEmpty())
        return JsonText::utf8(text);
    OrderedJson blocks = OrderedJson::array();
    for (const HistoryImage &image : images)
        blocks.push_back(OrderedJson{{"type", "image"},
                                     {"source",
                                      {{"type", "base64"},
                                       {"media_type", JsonText::utf8(image.mimeType)},
                                       {"data", image.data.toBase64().toStdString()}}}});
    // An empty text block is refused.
    if (!text.isEmpty())
        blocks.push_back(OrderedJson{{"type", "text"}, {"text", JsonText::utf8(text)}});
    return blocks;
}
} // namespace

OrderedJson AnthropicClient::messageRequestBody(const AIModel &model, const QString &text,
                                                const ChatHistory &history,
                                                const HistoryImages &images) {
    OrderedJson messages = OrderedJson::array();
    const auto add = [&messages](const QString &content, const HistoryImages &pictures, bool user) {
        OrderedJson message = OrderedJson::object();
        message["content"] = messageContent(content, pictures);
        message["role"] = user ? "user" : "assistant";
        messages.push_back(std::move(message));
    };
    // The system instruction is a field of its own here, not a message.
    for (const QVariantMap &entry : history) {
        if (!isSystemEntry(entry))
            add(historyField(entry, QStringLiteral("content")).value_or(QString()),
                historyImages(entry),
                historyField(entry, QStringLiteral("role")) == QStringLiteral("user"));
    }
    add(text, images, true);

    OrderedJson body = OrderedJson::object();
    body["model"] = JsonText::utf8(model.modelId);
    if (const QString system = historySystemText(history); !system.isEmpty())
        body["system"] = JsonText::utf8(system);
    body["messages"] = std::move(messages);
    if (model.thinkingBudget > 0) {
        // The budget is part of max_tokens: a limit not above it leaves the answer its own room.
        body["max_tokens"] = model.maxTokens > model.thinkingBudget
                                 ? model.maxTokens
                                 : model.thinkingBudget + model.maxTokens;
        // Thinking refuses a temperature.
        body["thinking"] =
            OrderedJson{{"type", "enabled"}, {"budget_tokens", model.thinkingBudget}};
    } else {
        body["max_tokens"] = model.maxTokens;
        body["temperature"] = model.temperature;
    }
    body["stream"] = true;
    return body;
}

void AnthropicStreamDecoder::feed(std::string_view bytes, std::vector<StreamEvent> &out) {
    m_sse.feed(bytes, [&](std::string_view data) { onData(data, out); });
}

void AnthropicStreamDecoder::finish(std::vector<StreamEvent> &out) {
    m_sse.finish([&](std::string_view data) { onData(data, out); });
    cutOffUnlessStopped(out);
}

void AnthropicStreamDecoder::onData(std::string_view data, std::vector<StreamEvent> &out) {
    if (stopped())
        return;
    if (!m_json.parse(data))
        return fail(QStringLiteral("Invalid event in reply stream: ") + m_json.error(), out);
    const JsonView::Value event = m_json.root();
    const JsonView::Value type = event["type"];
    if (!type.isString())
        return fail(QStringLiteral("Invalid event in reply stream: no \"type\""), out);
    if (type.equals("error")) {
        const JsonView::Value detail = event["error"];
        const QString text = detail.isObject() ? detail["type"].toString() + QStringLiteral(": ") +
                                                     detail["message"].toString()
                                               : JsonText::compact(detail.raw());
        return fail(QStringLiteral("Claude API error: ") + text, out);
    }
    if (type.equals("message_stop")) {
        out.push_back(StreamEvent::piece(QString()));
        return stop(StreamEvent::done(), out);
    }
    // Counts are totals so far; cache writes and reads are input too.
    if (type.equals("message_start") || type.equals("message_delta")) {
        const JsonView::Value usage =
            type.equals("message_start") ? event["message"]["usage"] : event["usage"];
        addUsage({usage["input_tokens"], usage["cache_creation_input_tokens"],
                  usage["cache_read_input_tokens"]},
                 {usage["output_tokens"]}, out);
    }
    if (!type.equals("content_block_delta")) {
        out.push_back(StreamEvent::piece(QString()));
        return;
    }
    const JsonView::Value delta = event["delta"];
    const JsonView::Value deltaType = delta["type"];
    if (!deltaType.isString())
        return fail(
            QStringLiteral("Invalid event in reply stream: content_block_delta without a delta"),
            out);
    const bool thinking = deltaType.equals("thinking_delta");
    if (!thinking && !deltaType.equals("text_delta")) {
        out.push_back(StreamEvent::piece(QString()));
        return;
    }
    const char *key = thinking ? "thinking" : "text";
    const JsonView::Value text = delta[key];
    if (!text.isString())
        return fail(QStringLiteral("Invalid event in reply stream: %1 without %2")
                        .arg(deltaType.toString(), QLatin1String(key)),
                    out);
    if (thinking)
        addReasoning(text.toString(), out);
    else
        out.push_back(StreamEvent::piece(text.toString()));
}
