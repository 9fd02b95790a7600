#pragma once

#include "ai_model.h"
#include "all_ai_service.h"
#include "chat_history.h"
#include "database_service.h"
#include "message_record.h"
#include "note.h"
#include "streamed_conversation.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

class ReplyStream;

// The engine of one chat: owns its messages, sends them to a model, appends
// the streamed reply and saves the conversation into the notebook. The user's
// message is on disk before its request goes out; a save merges what another
// process added to the chat meanwhile; a failed save is posted to UserNotices
// by the store and the next save writes the whole conversation again.
class ChatProcess : public QObject {
    Q_OBJECT
public:
    // The text of a failed reply that brought nothing.
    static inline const QString kReplyFailedText =
        QStringLiteral("Error: Failed to get response from AI service. Please try again later.");

    // (chat id, finished, model id): called after every change.
    using UpdateCallback = std::function<void(const QString &, bool, const QString &)>;
    using PieceSink = std::function<void(const QString &)>;

    ChatProcess(const QString &chatId, const QString &notebookId, UpdateCallback onUpdate,
                QObject *parent = nullptr);
    ~ChatProcess() override;

    // The chat's note is not stored yet: the first save stores it with the
    // conversation, in one transaction.
    void setNewNote(const Note &note) { m_newNote = note; }
    // For a caller that takes each piece of a reply as it comes and ends with
    // the reply (the CLI prints it): the text then lives only in its stored
    // form, so a long reply is held once. The reply's record keeps an empty
    // text; the saves of this chat still write the whole reply.
    void setPieceSink(PieceSink sink) { m_pieceSink = std::move(sink); }
    // The chat's own instruction, sent first instead of the app's setting (""
    // sends none; none: the setting holds); stored with the chat by its next
    // save, at once when `saveNow`.
    void setSystemPrompt(std::optional<QString> prompt, bool saveNow = false);
    const std::optional<QString> &systemPrompt() const { return m_systemPrompt; }
    // What this chat sends first ("" sends none): its own instruction, else the app's.
    QString sentSystemPrompt() const;
    static QString appSystemPrompt();
    // `images`: file names in the images folder (see ChatImages), sent with the text.
    void sendMessage(const QString &text, const AIModel &model, const QStringList &images = {});
    // Sends the last question again with the history before it, in place of
    // the failure that answered it. False when the chat is busy or its last
    // question has an answer that did not fail.
    bool retry(const AIModel &model);
    // Asks again for the last reply, as a new version of it; the earlier
    // versions stay reachable. False when the chat is busy or does not end
    // with a reply to a question.
    bool regenerate(const AIModel &model);
    // Replaces the user's message at `index` with `text` (its pictures stay),
    // drops everything after it and sends it again. False when busy or not a
    // user's message.
    bool editMessage(qsizetype index, const QString &text, const AIModel &model);
    // Shows another version of the reply at `index`; later history uses it.
    bool showReplyVersion(qsizetype index, qsizetype version);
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
    // Whether what the chat holds is on disk: no save under way, and the last
    // one did not fail (the next save writes everything again).
    bool isSaved() const { return m_savesUnderWay == 0 && !m_lastSaveFailed; }
    // Writes the chat again when its last save failed and it is idle.
    void saveIfUnsaved();

signals:
    // The last save under way has ended, whatever its outcome.
    void savesEnded();

public:
    // A streaming reply is saved at most this often, so a crash loses little.
    static constexpr int kStreamingSaveIntervalMs = 2000;

private:
    void _initialize();
    void _loadMessages();
    // What the model is told before the record at `end`.
    ChatHistory _history(qsizetype end) const;
    // Sends the question at `question` and streams the answer into the record after it.
    void _ask(qsizetype question, const AIModel &model);
    // The last question and its reply, when the chat ends with exactly that.
    std::optional<qsizetype> _lastAnsweredQuestion() const;
    // `then` runs once this save has ended, whatever its outcome.
    void _saveConversation(std::function<void()> then = {});
    QByteArray _encodeForSave();
    // With pictures the request is made on a worker (reading, scaling and
    // encoding them takes longer than a frame); it goes out when ready, or the
    // reply fails when a picture cannot be read.
    void _prepareAndStart(const QString &text, const ChatHistory &history,
                          const QStringList &images, const AIModel &model, qsizetype replyIndex,
                          quint64 request);
    void _startStream(const AllAIService::ChatRequest &request, const AIModel &model,
                      qsizetype replyIndex);
    void onPiece(const QString &piece, qsizetype replyIndex, const AIModel &model);
    void onReasoning(const QString &piece, qsizetype replyIndex, const AIModel &model);
    // A picture of the reply is kept in the images folder and shown where it
    // came, as a Markdown image; one that cannot be kept leaves a line saying why.
    void onImage(const QByteArray &data, qsizetype replyIndex, const AIModel &model);
    void onUsage(qint64 inputTokens, qint64 outputTokens, qsizetype replyIndex);
    // Notes how long the model thought (once its answer begins) and how long the reply took.
    void stampTimes(MessageRecord &reply, bool replyEnded) const;
    void onEnded(const QString &modelId);
    void onFailed(const QString &error, qsizetype replyIndex, const QString &modelId);
    void failRequest(const std::exception &e, const QString &modelId);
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
    // The reply that is streaming, or -1; a save made meanwhile marks it as
    // interrupted, which is what it is if this process never gets to the end.
    qsizetype m_replyIndex = -1;
    quint64 m_request = 0; // counts requests, so a cancelled one never starts
    qint64 m_requestStartedMs = 0;
    qint64 m_reasoningStartedMs = 0; // 0 until the reply's first thought
    QTimer m_streamingSave;
    // The last reply's stored form, while it is the last record.
    StreamedConversation m_streamed;
    PieceSink m_pieceSink;
    std::optional<QString> m_systemPrompt;

    std::shared_ptr<ConversationStamp> m_storedAt;
    // Keys of every record this chat held: a stored record outside them was
    // added by another process and is kept by the next save.
    QSet<QString> m_knownKeys;
    std::optional<Note> m_newNote;
    int m_savesUnderWay = 0;
    bool m_lastSaveFailed = false;
};
