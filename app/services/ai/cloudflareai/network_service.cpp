#include "network_service.h"

#include "ai_logging.h"
#include "http_reply_stream.h"
#include "json_document_request.h"
#include "json_text.h"

#include <QNetworkRequest>
#include <QUrl>

NetworkService::NetworkService(QNetworkAccessManager *network)
    : m_network(network) {}

namespace {
QNetworkRequest keyedRequest(const QString &url, const QString &apiKey) {
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    return request;
}
} // namespace

ReplyStream *NetworkService::getDocument(const QString &url, const QString &apiKey,
                                         QObject *parent) const {
    return requestJsonDocument(m_network, keyedRequest(url, apiKey), apiKey, parent);
}

ReplyStream *NetworkService::postStream(const QString &url, const QString &apiKey,
                                        const QByteArray &body, QObject *parent) const {
    QNetworkRequest request = keyedRequest(url, apiKey);
    request.setRawHeader("Accept", "text/event-stream");

    HttpReplyStream::Options options;
    options.secret = apiKey;
    options.accepts = [](int status) { return status == 200; };
    options.statusFailure = [](int status, const QByteArray &) {
        return QStringLiteral("HTTP error %1").arg(status);
    };
    options.transportFailure = [](const QString &error) {
        qCDebug(lcAi).noquote() << "Stream processing error: " + error;
        return error;
    };
    return new HttpReplyStream(m_network, request, body,
                               std::make_unique<CloudflareStreamDecoder>(), std::move(options),
                               parent);
}

void CloudflareStreamDecoder::feed(std::string_view bytes, std::vector<StreamEvent> &out) {
    m_sse.feed(bytes, [&](std::string_view data) { onData(data, out, false); });
}

void CloudflareStreamDecoder::finish(std::vector<StreamEvent> &out) {
    m_sse.finish([&](std::string_view data) { onData(data, out, true); });
    cutOffUnlessStopped(out);
}

void CloudflareStreamDecoder::onData(std::string_view data, std::vector<StreamEvent> &out,
                                     bool remaining) {
    if (stopped() || data.empty())
        return;
    if (data == "[DONE]")
        return stop(StreamEvent::done(), out);
    if (!m_json.parse(data)) {
        qCDebug(lcAi).noquote() << (remaining ? QStringLiteral("Error parsing remaining JSON: ")
                                              : QStringLiteral("Error parsing JSON: ")) +
                                       m_json.error() + QStringLiteral(", data: ") +
                                       JsonText::text(data);
        return;
    }
    // Most models send "response"; some newer ones stream the chat-completions shape.
    const JsonView::Value chunk = m_json.root();
    const JsonView::Value response = chunk["response"];
    QString text = response.isString() ? response.toString()
                                       : chunk["choices"][0]["delta"]["content"].toString();
    if (!text.isEmpty())
        out.push_back(StreamEvent::piece(std::move(text)));
    readUsage(chunk, out);
}
