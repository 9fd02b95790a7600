#pragma once

#include "ai_model.h"
#include "chat_completions_decoder.h"
#include "chat_history.h"
#include "http_reply_stream.h"
#include "json_view.h"
#include "sse_decoder.h"

#include <QNetworkRequest>
#include <QString>
#include <nlohmann/json.hpp>

class QNetworkAccessManager;

// Client of an OpenAI-compatible chat-completions endpoint (OpenAI, DeepSeek,
// OpenRouter and the like), fixed to one key and base address.
class OpenAIClient {
public:
    OpenAIClient(QNetworkAccessManager *network, QString apiKey, QString baseUrl);

    const QString &apiKey() const { return m_apiKey; }
    const QString &baseUrl() const { return m_baseUrl; }

    // Sends one streamed chat completion; retries after 503 with `retryWait`.
    ReplyStream *createChatCompletionStream(const QByteArray &body,
                                            const HttpReplyStream::RetryWait &retryWait,
                                            QObject *parent) const;

    // The provider's model list (GET "models"), as one JSON document.
    ReplyStream *createModelListStream(QObject *parent) const;

    static nlohmann::ordered_json chatRequestBody(const AIModel &model, const QString &text,
                                                  const ChatHistory &history,
                                                  const HistoryImages &images = {});
    // A message's "content": the text alone, or with pictures the parts
    // [{"type":"text"}, {"type":"image_url"}…] of the chat-completions protocols.
    static nlohmann::ordered_json messageContent(const QString &text, const HistoryImages &images);

private:
    // A request to `path` under the base address, with the key and the client headers.
    QNetworkRequest request(const QString &path) const;

    QNetworkAccessManager *m_network;
    QString m_apiKey;
    QString m_baseUrl;
};

// Reads the chat-completions event stream: the first choice's delta
// reasoning and content of each chunk, and the closing usage chunk, up to the
// data line "[DONE]" that ends the reply. A chunk that carries an "error"
// object, or a data line that is not JSON, fails the reply; a chunk of another
// shape is skipped.
class OpenAIStreamDecoder : public ChatCompletionsDecoder {
public:
    void feed(std::string_view bytes, std::vector<StreamEvent> &out) override;
    void finish(std::vector<StreamEvent> &out) override;

private:
    void onData(std::string_view data, std::vector<StreamEvent> &out);
    static void readChoice(const JsonView::Value &chunk, std::vector<StreamEvent> &out);

    SseDecoder m_sse;
    JsonView m_json;
};
