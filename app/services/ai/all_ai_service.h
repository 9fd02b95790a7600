#pragma once

#include "ai_model.h"
#include "chat_history.h"
#include "http_reply_stream.h"
#include "reply_stream.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AnthropicClient;
class GeminiClient;
class OpenAIClient;
class QNetworkAccessManager;
class QwenService;
class TextChatModel;

// The one way to a provider: builds the client for the chosen model, direct
// or through the relay, and turns a conversation into a reply stream.
class AllAIService : public QObject {
    Q_OBJECT
public:
    explicit AllAIService(QObject *parent = nullptr);
    ~AllAIService() override;

    // Makes the model current and builds its client; an equal model changes
    // nothing. Throws AppError when the client cannot be built (the model is
    // current all the same). A relayed model without a usable relay address
    // does not throw: its sends fail, and setting it again tries again.
    void setAIModel(const AIModel &model, const QString &platform, const QString &appVersion);
    const std::optional<AIModel> &currentModel() const { return m_model; }

    // A chat request's body in `model`'s protocol, or why there is none.
    // Plain work on values: a body with pictures is made off the window's thread.
    struct ChatRequest {
        QByteArray body;
        QString error;
    };
    static ChatRequest chatRequest(const AIModel &model, const QString &text,
                                   const ChatHistory &history, const HistoryImages &images = {});
    // The reply to a request made for the current model, as a stream owned by
    // this service (delete it when done, or leave it to the service). Failures
    // read "Error in <productName> chat: " and the adapter's text.
    ReplyStream *chatStream(const ChatRequest &request);
    // The reply to `text` with `images` after `history`: both steps at once.
    ReplyStream *chatStream(const QString &text, const ChatHistory &history,
                            const HistoryImages &images = {});

    // One page of the current model's provider list of models, as one JSON
    // document, from the same address and with the same key as its chats. The
    // cursor is the provider's ("" for the first page): Anthropic's last id,
    // Gemini's page token, the Workers AI page number.
    ReplyStream *modelListStream(const QString &cursor);

    // `base` + "/" + `path`, with one "/" dropped from each side of the joint first.
    static QString madeUrlFromTwoPath(const QString &base, const QString &path);

    // How long to wait before resending after a 503 (tests shorten it).
    void setRetryWait(HttpReplyStream::RetryWait wait);

    // The address and key requests of the current model use (the relay's when relayed).
    const QString &requestBaseUrl() const { return m_requestBaseUrl; }

private:
    void _initAIModel(const AIModel &model, const QString &platform, const QString &appVersion);
    void buildClient(const AIModel &model, const QString &key, const QString &baseUrl);
    void dropClientOf(ModelType type);
    ReplyStream *providerChatStream(const ChatRequest &request);

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::optional<AIModel> m_model;
    QString m_requestBaseUrl;
    QString m_setupError; // why the current model has no client, when that is worth retrying
    HttpReplyStream::RetryWait m_retryWait = &HttpReplyStream::defaultRetryWait;

    std::unique_ptr<OpenAIClient> _client;
    std::unique_ptr<AnthropicClient> _claudeclient;
    std::unique_ptr<GeminiClient> _geminiClient;
    std::unique_ptr<TextChatModel> _cloudflarechat;
    std::unique_ptr<QwenService> _qwenService;
};
