#pragma once

#include "chat_history.h"
#include "chat_message.h"
#include "network_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class ReplyStream;

// One chat against one Workers AI text model. The message list is replaced
// by loadMessages before each send; a send adds the user text, and the reply
// once it has ended. Vision models take one picture, in "image" beside the
// messages as its bytes (an array of numbers): the send's last picture, else
// the latest one of the history.
class TextChatModel : public QObject {
    Q_OBJECT
public:
    // Throws AppError("Account ID cannot be empty" / "API Key cannot be empty").
    TextChatModel(QNetworkAccessManager *network, const QString &accountId, const QString &apiKey,
                  const QString &baseUrl, qint64 maxTokens, const QString &model,
                  double temperature, QObject *parent = nullptr);

    // What a send carries before the new text: the messages, and the latest picture.
    struct Conversation {
        QList<ChatMessage> messages;
        std::optional<HistoryImage> image;
    };
    // Throws AppError("Invalid role") for a role it cannot send.
    static Conversation readHistory(const ChatHistory &history);
    // The body of a send of `text` with `images` after `conversation`.
    static QByteArray requestBody(const Conversation &conversation, const QString &text,
                                  const HistoryImages &images, qint64 maxTokens,
                                  double temperature);

    // Throws AppError("Invalid role") for a role it cannot send.
    void loadMessages(const ChatHistory &list);
    ReplyStream *chatStream(const QString &text, const HistoryImages &images, QObject *parent);
    // Sends a body made by requestBody; the message list stays as it is.
    ReplyStream *postChat(const QByteArray &body, QObject *parent) const;

    // One page (from 1) of the account's text generation models.
    static constexpr int kModelSearchPageSize = 100;
    QUrl modelSearchUrl(int page) const;
    ReplyStream *modelSearchStream(int page, QObject *parent) const;

    const QString &baseUrl() const { return m_baseUrl; }
    const QList<ChatMessage> &messages() const { return m_conversation.messages; }

private:
    QString m_accountId;
    QString m_apiKey;
    QString m_accountUrl;
    QString m_baseUrl;
    QString m_model;
    qint64 m_maxTokens;
    double m_temperature;
    Conversation m_conversation;
    NetworkService m_networkService;
};
