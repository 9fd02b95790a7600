#pragma once

#include "chat_completions_decoder.h"
#include "chat_history.h"
#include "json_view.h"
#include "reply_stream.h"
#include "sse_decoder.h"

#include <QNetworkRequest>
#include <QString>
#include <nlohmann/json.hpp>

class QNetworkAccessManager;

// Qwen models through DashScope's OpenAI-compatible endpoint (or the relay),
// with its own request and event-stream reading.
class QwenService {
public:
    // The endpoint is the base address followed by `endpointPath`; an empty
    // path makes the base address the endpoint.
    QwenService(QNetworkAccessManager *network, QString apiKey, QString baseUrl,
                QString endpointPath);

    // Sends a body made by requestBody.
    ReplyStream *chatStream(const QByteArray &body, QObject *parent) const;

    QString endpoint() const;
    // The compatible mode's model list: the endpoint with "models" in place of
    // "chat/completions".
    QString modelListUrl() const;
    ReplyStream *modelListStream(QObject *parent) const;
    // The chat-completions body, to the compatible mode and to any other address alike.
    static nlohmann::ordered_json requestBody(const QString &model, const QString &text,
                                              const ChatHistory &history,
                                              const HistoryImages &images = {});

private:
    // A request to `url` with the key (none when it is empty).
    QNetworkRequest request(const QString &url) const;
    static nlohmann::ordered_json _buildMessages(const QString &text, const ChatHistory &history,
                                                 const HistoryImages &images);
    // The failure text of a request that got an answer with an error status.
    static QString _handleError(int status, const QByteArray &body);

    QNetworkAccessManager *m_network;
    QString m_apiKey;
    QString m_baseUrl;
    QString m_endpointPath;
};

// Reads DashScope's compatible-mode event stream: the first choice's delta
// reasoning and content of each chunk ("" content included) and the closing
// usage chunk, up to the data line "[DONE]" that ends the reply. A chunk with
// an "error" object fails the reply; a line that cannot be read is skipped; a
// last line without its line end is dropped.
class QwenStreamDecoder : public ChatCompletionsDecoder {
public:
    void feed(std::string_view bytes, std::vector<StreamEvent> &out) override;
    void finish(std::vector<StreamEvent> &out) override;

private:
    void onData(std::string_view data, std::vector<StreamEvent> &out);

    SseDecoder m_sse;
    JsonView m_json;
};
