#pragma once

#include "ai_model.h"
#include "chat_history.h"
#include "http_reply_stream.h"
#include "json_view.h"
#include "sse_decoder.h"
#include "stream_event.h"

#include <QNetworkRequest>
#include <QString>
#include <nlohmann/json.hpp>

class QNetworkAccessManager;

// Client of the Anthropic Messages API, fixed to one key and base address.
class AnthropicClient {
public:
    AnthropicClient(QNetworkAccessManager *network, QString apiKey, QString baseUrl);

    const QString &apiKey() const { return m_apiKey; }
    const QString &baseUrl() const { return m_baseUrl; }

    // Sends one streamed message request; retries after 503 with `retryWait`.
    ReplyStream *createMessageStream(const QByteArray &body,
                                     const HttpReplyStream::RetryWait &retryWait,
                                     QObject *parent) const;

    // One page of the model list, from after the model `afterId` ("" for the first).
    ReplyStream *createModelListStream(const QString &afterId, QObject *parent) const;

    static nlohmann::ordered_json messageRequestBody(const AIModel &model, const QString &text,
                                                     const ChatHistory &history,
                                                     const HistoryImages &images = {});

private:
    // A request to `url` with the key and the API version headers.
    QNetworkRequest request(const QUrl &url) const;

    QNetworkAccessManager *m_network;
    QString m_apiKey;
    QString m_baseUrl;
};

// Reads the Messages event stream: one piece per event, the text of a text
// delta and "" for every other event (new event and delta kinds included),
// except that a thinking delta is reasoning instead; the token counts of
// "message_start" and "message_delta" besides. "message_stop" ends the
// reply. An "error" event, or an event that cannot be read, fails it.
class AnthropicStreamDecoder : public StreamDecoder {
public:
    void feed(std::string_view bytes, std::vector<StreamEvent> &out) override;
    void finish(std::vector<StreamEvent> &out) override;

private:
    void onData(std::string_view data, std::vector<StreamEvent> &out);

    SseDecoder m_sse;
    JsonView m_json;
};
