#include "openai_client.h"

#include "ai_logging.h"
#include "build_settings.h"
#include "json_document_request.h"
#include "json_text.h"
#include "url_join.h"

#include <QNetworkRequest>
#include <QUrl>

using OrderedJson = nlohmann::ordered_json;

OpenAIClient::OpenAIClient(QNetworkAccessManager *network, QString apiKey, QString baseUrl)
    : m_network(network)
    , m_apiKey(std::move(apiKey))
    , m_baseUrl(std::move(baseUrl)) {}

QNetworkRequest OpenAIClient::request(const QString &path) const {
    QNetworkRequest request(QUrl(joinUrlPath(m_baseUrl, path)));
    if (!m_apiKey.isEmpty())
        request.setRawHeader("authorization", "Bearer " + m_apiKey.toUtf8());
    request.setRawHeader("content-type", "application/json");
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("OpenAI-Beta", "assistants=v2");
    const QByteArray website(BuildSettings::websiteUrl);
    if (!website.isEmpty())
        request.setRawHeader("HTTP-Referer", website);
    request.setRawHeader("X-Title", "Verbisle");
    return request;
}

ReplyStream *OpenAIClient::createChatCompletionStream(const QByteArray &body,
                                                      const HttpReplyStream::RetryWait &retryWait,
                                                      QObject *parent) const {
    HttpReplyStream::Options options;
    options.retriesOn503 = 3;
    options.retryWait = retryWait;
    options.secret = m_apiKey;
    return new HttpReplyStream(m_network, request(QStringLiteral("/chat/completions")), body,
                               std::make_unique<OpenAIStreamDecoder>(), std::move(options), parent);
}

ReplyStream *OpenAIClient::createModelListStream(QObject *parent) const {
    return requestJsonDocument(m_network, request(QStringLiteral("/models")), m_apiKey, parent);
}

OrderedJson OpenAIClient::messageContent(const QString &text, const HistoryImages &images) {
    if (images.isEmpty())
        return JsonText::utf8(text);
    OrderedJson parts = OrderedJson::array();
    if (!text.isEmpty())
        parts.push_back(OrderedJson{{"type", "text"}, {"text", JsonText::utf8(text)}});
    for (const HistoryImage &image : images)
        parts.push_back(OrderedJson{{"type", "image_url"},
                                    {"image_url", {{"url", imageDataUrl(image).toStdString()}}}});
    return parts;
}

OrderedJson OpenAIClient::chatRequestBody(const AIModel &model, const QString &text,
                                          const ChatHistory &history, const HistoryImages &images) {
    OrderedJson messages = OrderedJson::array();
    for (const QVariantMap &entry : history) {
        const auto role = historyField(entry, QStringLiteral("role"));
        OrderedJson message = OrderedJson::object();
        message["role"] = role == QStringLiteral("user")     ? "user"
                          : role == QStringLiteral("system") ? "system"
                                                             : "assistant";
        message["content"] =
            messageContent(historyField(entry, QStringLiteral("content")).value_or(QString()),
                           historyImages(entry));
        messages.push_back(std::move(message));
    }
    OrderedJson last = OrderedJson::object();
    last["role"] = "user";
    last["content"] = messageContent(text, images);
    messages.push_back(std::move(last));

    OrderedJson body = OrderedJson::object();
    body["model"] = JsonText::utf8(model.modelId);
    body["messages"] = std::move(messages);
    body["frequency_penalty"] = 0.0;
    body["n"] = 1;
    body["presence_penalty"] = 0.0;
    body["stream"] = true;
    body["stream_options"] = OrderedJson{{"include_usage", true}};
    body["temperature"] = model.temperature;
    body["top_p"] = 1.0;
    return body;
}

void OpenAIStreamDecoder::feed(std::string_view bytes, std::vector<StreamEvent> &out) {
    m_sse.feed(bytes, [&](std::string_view data) { onData(data, out); });
}

void OpenAIStreamDecoder::finish(std::vector<StreamEvent> &out) {
    m_sse.finish([&](std::string_view data) { onData(data, out); });
    cutOffUnlessStopped(out);
}

void OpenAIStreamDecoder::onData(std::string_view data, std::vector<StreamEvent> &out) {
    if (stopped())
        return;
    if (data.ends_with("[DONE]"))
        return stop(StreamEvent::done(), out);
    if (!m_json.parse(data))
        return fail(QStringLiteral("Invalid JSON in reply stream: ") + m_json.error(), out);
    const JsonView::Value chunk = m_json.root();
    if (const JsonView::Value error = chunk["error"]; !error.isAbsent())
        return fail(JsonText::errorMessage(error), out);
    readChoice(chunk, out);
    readUsage(chunk, out);
}

void OpenAIStreamDecoder::readChoice(const JsonView::Value &chunk, std::vector<StreamEvent> &out) {
    const auto skip = [](const char *why) {
        qCDebug(lcAi).noquote() << QStringLiteral("Error processing stream chunk: ") +
                                       QLatin1String(why);
    };
    const JsonView::Value choices = chunk["choices"];
    if (!choices.isArray())
        return skip("no \"choices\" array");
    if (choices.size() == 0)
        return;
    const JsonView::Value delta = choices[0]["delta"];
    if (!delta.isObject())
        return skip("the first choice has no \"delta\" object");
    readReasoning(delta, out);
    const JsonView::Value content = delta["content"];
    if (content.isAbsent())
        return;
    if (!content.isString())
        return skip("\"content\" is not a text");
    QString text = content.toString();
    if (!text.isEmpty())
        out.push_back(StreamEvent::piece(std::move(text)));
}
