#pragma once

#include "chat_completions_decoder.h"
#include "json_view.h"
#include "reply_stream.h"
#include "sse_decoder.h"

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;

// The streaming HTTP request of a Workers AI chat and its event reading.
class NetworkService {
public:
    explicit NetworkService(QNetworkAccessManager *network);

    // Only status 200 is a reply; anything else fails with "HTTP error <status>".
    ReplyStream *postStream(const QString &url, const QString &apiKey, const QByteArray &body,
                            QObject *parent) const;

    // A GET of one JSON document with the key.
    ReplyStream *getDocument(const QString &url, const QString &apiKey, QObject *parent) const;

private:
    QNetworkAccessManager *m_network;
};

// Reads the Workers AI event stream: the non-empty "response" text of each
// data line, or the first choice's delta content of models that stream the
// chat-completions shape, and the token counts of the last chunk. "[DONE]"
// ends the reply, also as a last line without its line end; unreadable lines
// are skipped.
class CloudflareStreamDecoder : public ChatCompletionsDecoder {
public:
    void feed(std::string_view bytes, std::vector<StreamEvent> &out) override;
    void finish(std::vector<StreamEvent> &out) override;

private:
    void onData(std::string_view data, std::vector<StreamEvent> &out, bool remaining);

    SseDecoder m_sse;
    JsonView m_json;
};
