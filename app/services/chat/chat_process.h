#pragma once

#include "ai_model.h"
#include "chat_history.h"
#include "message_record.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class AllAIService;
class ReplyStream;

// The engine of one chat: owns its messages, sends them to a model, appends
// the streamed reply and saves the conversation into the notebook.
class ChatProcess : public QObject {
    Q_OBJECT
public:
    // (chat id, finished, model id): called after every change.
    using UpdateCallback = std::function<void(const QString &, bool, const QString &)>;

    ChatProcess(const QString &chatId, const QString &notebookId, UpdateCallback onUpdate,
                QObject *parent = nullptr);
    ~ChatProcess() override;

    void sendMessage(const QString &text, const AIModel &model);
    void cancel();
    void deleteMessage(qsizetype index);
    void clearMessages();

    const QString &chatId() const { return m_chatId; }
    const QString &notebookId() const { return m_notebookId; }
    const MessageRecords &messages() const { return m_messages; }
    const QString &modelId() const { return m_modelId; }
    const QDateTime &updatedAt() const { return m_updatedAt; }
    bool isProcessing() const { return m_isProcessing; }
    // Why the last request failed ("" when it did not); the records keep only a fixed text.
    const QString &lastError() const { return m_lastError; }

    // A streaming reply is saved at most this often, so a crash loses little.
    static constexpr int kStreamingSaveIntervalMs = 2000;

private:
    void _initialize();
    void _loadMessages();
    ChatHistory _getFilteredMessages() const;
    void _saveConversation();
    void onPiece(const QString &piece, qsizetype replyIndex, const AIModel &model);
    void onEnded(const QString &modelId);
    void onFailed(const QString &error, qsizetype replyIndex, const QString &modelId);
    void endRequest();
    void update(bool finished, const QString &modelId);

    QString m_chatId;
    QString m_notebookId;
    UpdateCallback m_onUpdate;
    MessageRecords m_messages;
    QString m_modelId;
    QString m_platform;
    QString m_appVersion;
    QDateTime m_updatedAt;
    bool m_isProcessing = false;
    QString m_lastError;
    AllAIService *m_aiService;
    QPointer<ReplyStream> m_subscription;
    QTimer m_streamingSave;
};
