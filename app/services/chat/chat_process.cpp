/*
 * Runs one chat: loads its stored conversation at construction, sends a question with the history
 * before it to a model, and fills the reply record as the stream's signals arrive. sendMessage,
 * regenerate, retry and editMessage all go through _ask. _ask starts a save first and builds the
 * request only in that save's callback, and only while the same request number is current. With
 * pictures the request is built on a worker. Each change to the records calls the update callback.
 * Saves go through _saveConversation, which counts the saves under way and gives the store a merge
 * closure for records another process added meanwhile.
 */
#include "chat_process.h"

#include "all_ai_service.h"
#include "app_error.h"
#include "app_setting.h"
#include "chat_images.h"
#include "chat_logging.h"
#include "common_util.h"
#include "database_service.h"
#include "note.h"
#include "reply_stream.h"
#include "setting_keys.h"
#include "user_notices.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Put into a reply's errorDetail by _encodeForSave while that reply is still streaming, so the
// copy on disk reads as interrupted if this process stops before the end.
const QString kReplyInterruptedText =
    QStringLiteral("The reply was interrupted before it was complete");
// Never a stored time: the next save finds the row "changed" and reads it.
const QString kUnreadableRow = QStringLiteral("unreadable");

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The reply as it was before its shown version was asked for.
MessageRecord withoutShownVersion(const MessageRecord &reply) {
    // Removes the shown version from the list and rebuilds the record with the index just before
    // it: versions [A, B, C] with 2 shown become [A, B] with 1 shown.
    std::vector<MessageRecord> versions = replyVersions(reply);
    const qsizetype shown = shownVersionOf(reply);
    versions.erase(versions.begin() + shown);
    return withReplyVersions(reply, std::move(versions), shown - 1);
}

// Milliseconds since the epoch, or a date-time text. The column has text
// affinity, so a number written by another program comes back as digits.
QDateTime readUpdatedAt(const QVariant &value) {
    // The number is tried first, so a value holding the digits 12345 becomes 12345 ms after the
    // epoch. Only a non-numeric value is parsed as a date text.
    bool isInteger = false;
    const qint64 ms = value.toLongLong(&isInteger);
    if (isInteger)
        return QDateTime::fromMSecsSinceEpoch(ms);
    if (const auto stamp = TimeStamp::fromString(value.toString()))
        return stamp->toDateTime();
    // In _loadMessages this throw comes before the messages are decoded, so the outer catch there
    // leaves the chat empty and its known keys unset.
    throw AppError(QStringLiteral("Invalid date format: ") + value.toString());
}

} // namespace

ChatProcess::ChatProcess(const QString &chatId, const QString &notebookId, UpdateCallback onUpdate,
                         QObject *parent)
    : QObject(parent)
    , m_chatId(chatId)
    , m_notebookId(notebookId)
    , m_onUpdate(std::move(onUpdate))
    , m_aiService(new AllAIService(this))
    , m_storedAt(std::make_shared<ConversationStamp>()) {
    // Single-shot, and onPiece starts it only when it is idle. A stream of pieces therefore leads
    // to at most one save per kStreamingSaveIntervalMs, which is 2000 ms.
    m_streamingSave.setSingleShot(true);
    m_streamingSave.setInterval(kStreamingSaveIntervalMs);
    // A long reply is encoded once per save: while one is under way the next
    // waits for a later piece.
    connect(&m_streamingSave, &QTimer::timeout, this, [this] {
        // The tick is dropped while a save is running; the next piece starts the timer again.
        if (m_savesUnderWay == 0)
            _saveConversation();
    });
    _initialize();
}

ChatProcess::~ChatProcess() {
    // Stops the stream so that its signals no longer reach the lambdas that capture this object.
    if (m_subscription)
        m_subscription->cancel();
}

// Loads at once, so that a message sent right after creation is never
// overwritten by a late load; the page hears of it on the next turn.
void ChatProcess::_initialize() {
    // Every failure here is only logged; the chat stays usable with whatever state was set before
    // the throw.
    try {
        m_platform = CommonUtil::getPlatform();
        m_appVersion = CommonUtil::getAppVersion();
        _loadMessages();
    } catch (const std::exception &e) {
        qCDebug(lcChat).noquote() << QStringLiteral("ChatProcess: 初始化聊天时出错: ") +
                                         errorText(e);
    }
}

void ChatProcess::_loadMessages() {
    // The default holds unless the row has messages and a non-null model_id.
    m_modelId = AIModel::defaultModelId();
    try {
        const auto row = DatabaseService::instance().getConversation(m_notebookId, m_chatId);
        if (row) {
            // Set whenever a row exists, even one with no messages. The same shared stamp goes
            // into every later ConversationSave.
            m_storedAt->set(row->value(QStringLiteral("updated_at")).toString());
            const QVariant prompt = row->value(QStringLiteral("system_prompt"));
            // A null column leaves the chat's own prompt unset, so the app setting applies. A
            // stored empty text is kept, and then no system entry is sent.
            if (!prompt.isNull())
                m_systemPrompt = prompt.toString();
        }
        if (row && !row->value(QStringLiteral("messages")).isNull()) {
            const QVariant modelId = row->value(QStringLiteral("model_id"));
            if (!modelId.isNull())
                m_modelId = modelId.toString();
            const QVariant updatedAt = row->value(QStringLiteral("updated_at"));
            if (!updatedAt.isNull())
                m_updatedAt = readUpdatedAt(updatedAt);
            try {
                m_messages =
                    decodeMessageRecords(row->value(QStringLiteral("messages")).toString());
            } catch (const AppError &e) {
                // The stored text stays as it is: the first save keeps it aside.
                m_storedAt->set(kUnreadableRow);
                UserNotices::instance().post(
                    QStringLiteral("notice.damaged.conversation"),
                    QStringLiteral("The stored conversation cannot be read; it is kept unchanged "
                                   "and this chat starts empty"),
                    e.message(), false);
                // The rethrow skips the known keys. The outer catch only logs it, so the chat
                // starts with no records.
                throw;
            }
            // These keys let a later merge tell this chat's own records from ones another process
            // stored.
            const QStringList keys = messageRecordKeys(m_messages);
            m_knownKeys = QSet<QString>(keys.cbegin(), keys.cend());
        }
    } catch (const AppError &e) {
        qCDebug(lcChat).noquote() << QStringLiteral("ChatProcess: 加载消息时出错: ") + e.message();
    }
    // Posted with this object as context, so the update is dropped if the process is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { update(false, m_modelId); });
}

// The system instruction, then the questions and their replies. Failures and
// replies that brought no answer are for the user, not the model; so is a
// reply's reasoning.
ChatHistory ChatProcess::_history(qsizetype end) const {
    ChatHistory history;
    // One slot per record before `end`, plus the system entry.
    history.reserve(end + 1);
    const QString system = sentSystemPrompt();
    if (!system.isEmpty())
        history.append({{QStringLiteral("role"), QStringLiteral("system")},
                        {QStringLiteral("content"), system}});
    // Only records [0, end) are used. For _ask(4) that is records 0 to 3; the question itself goes
    // out separately as the request text.
    for (const MessageRecord &message : m_messages.first(end)) {
        const bool user = message.role == QStringLiteral("user");
        const bool answer =
            message.role == QStringLiteral("assistant") && !message.content.isEmpty();
        // This drops system records (such as failRequest's error line), anything flagged as an
        // error, and assistant replies with no content, for example one cancelled before its first
        // piece.
        if (!(user || answer) || message.error.value_or(false))
            continue;
        QVariantMap entry{{QStringLiteral("role"), message.role},
                          {QStringLiteral("content"), message.content}};
        // Pictures are attached only to user entries; reasoning is never sent.
        if (user && !message.images.isEmpty())
            entry.insert(QStringLiteral("images"), message.images);
        history.append(std::move(entry));
    }
    return history;
}

QString ChatProcess::appSystemPrompt() {
    return AppSetting::getUserStringConfig(SettingKeys::systemPrompt,
                                           SettingKeys::defaultSystemPrompt);
}

QString ChatProcess::sentSystemPrompt() const {
    // An unset prompt falls back to the setting. A set empty text returns "", and _history then
    // adds no system entry.
    return m_systemPrompt ? *m_systemPrompt : appSystemPrompt();
}

void ChatProcess::setSystemPrompt(std::optional<QString> prompt, bool saveNow) {
    m_systemPrompt = std::move(prompt);
    if (saveNow)
        _saveConversation();
}

void ChatProcess::sendMessage(const QString &text, const AIModel &model,
                              const QStringList &images) {
    // A send while busy is logged and dropped, and nothing is appended.
    if (m_isProcessing) {
        qCDebug(lcChat).noquote() << QStringLiteral("ChatProcess: 正在处理中，无法发送新消息");
        return;
    }
    // One time for the pair keeps it together when chats are merged by time.
    const qint64 now = nowMs();
    // The question and an empty reply are appended together. The reply, at size-1, is the record
    // that streaming fills, and _ask receives the question's index, size-2.
    m_messages.append(
        {.role = QStringLiteral("user"), .content = text, .timestamp = now, .images = images});
    m_messages.append({.role = QStringLiteral("assistant"), .timestamp = now, .model = model.id});
    _ask(m_messages.size() - 2, model);
}

void ChatProcess::_ask(qsizetype question, const AIModel &model) {
    m_isProcessing = true;
    m_modelId = model.id;
    m_lastError.clear();
    m_requestStartedMs = nowMs();
    m_reasoningStartedMs = 0;
    // The history is taken before m_replyIndex moves, and it covers only the records before the
    // question.
    const ChatHistory history = _history(question);
    m_replyIndex = question + 1;
    m_streamed.start(m_messages.first(m_replyIndex), m_messages.at(m_replyIndex));
    // The request goes out once the user's message is on disk (or its save
    // has failed and said so).
    const MessageRecord &asked = m_messages.at(question);
    // The text, pictures and history are copied now, so edits made while the save runs do not
    // change what is sent. If the chat is cancelled, or a newer request has raised m_request,
    // before the save ends, the request is not started.
    _saveConversation([this, request = ++m_request, text = asked.content, images = asked.images,
                       history, model, replyIndex = m_replyIndex] {
        if (m_isProcessing && request == m_request)
            _prepareAndStart(text, history, images, model, replyIndex, request);
    });
    // The page sees the pending pair at once, without waiting for the save.
    update(false, model.id);
}

std::optional<qsizetype> ChatProcess::_lastAnsweredQuestion() const {
    // This needs at least two records: [user, assistant] gives 0, while [user, assistant, system]
    // gives nothing.
    const qsizetype reply = m_messages.size() - 1;
    if (reply < 1 || m_messages.at(reply).role != QStringLiteral("assistant") ||
        m_messages.at(reply - 1).role != QStringLiteral("user"))
        return std::nullopt;
    return reply - 1;
}

bool ChatProcess::regenerate(const AIModel &model) {
    const std::optional<qsizetype> question = _lastAnsweredQuestion();
    if (m_isProcessing || !question)
        return false;
    MessageRecord &reply = m_messages[*question + 1];
    std::vector<MessageRecord> versions = replyVersions(reply);
    // The new version starts empty apart from its model id, and becomes the shown one. With one
    // earlier version, the list is [old, new] and fresh is 1, so _ask streams into the same
    // record.
    versions.push_back({.model = model.id});
    const qsizetype fresh = qsizetype(versions.size()) - 1;
    reply = withReplyVersions(reply, std::move(versions), fresh);
    m_streamed.reset();
    _ask(*question, model);
    return true;
}

bool ChatProcess::editMessage(qsizetype index, const QString &text, const AIModel &model) {
    if (m_isProcessing || index < 0 || index >= m_messages.size() ||
        m_messages.at(index).role != QStringLiteral("user"))
        return false;
    const QStringList images = m_messages.at(index).images;
    // Drops the edited message and everything after it. sendMessage then appends a new pair and
    // cannot refuse, because the chat is not busy.
    m_messages.resize(index);
    m_streamed.reset();
    sendMessage(text, model, images);
    return true;
}

// Not while a reply streams: the stored form of the records before it is kept as it was.
bool ChatProcess::showReplyVersion(qsizetype index, qsizetype version) {
    if (m_isProcessing || index < 0 || index >= m_messages.size())
        return false;
    MessageRecord &reply = m_messages[index];
    // Valid versions run from 0 to the count of other versions: with two others, 0, 1 and 2 are
    // allowed.
    if (version < 0 || version > qsizetype(reply.otherVersions.size()))
        return false;
    if (version == shownVersionOf(reply))
        return true;
    // Same list of versions, another one shown. The result is saved, because later history uses
    // the shown version.
    reply = withReplyVersions(reply, replyVersions(reply), version);
    m_streamed.reset();
    update(false, m_modelId);
    _saveConversation();
    return true;
}

bool ChatProcess::retry(const AIModel &model) {
    if (m_isProcessing)
        return false;
    qsizetype question = m_messages.size() - 1;
    // Scans back to the last user record. If there is none, there is nothing to retry.
    while (question >= 0 && m_messages.at(question).role != QStringLiteral("user"))
        --question;
    if (question < 0)
        return false;
    for (qsizetype i = question + 1; i < m_messages.size(); ++i) {
        const MessageRecord &record = m_messages.at(i);
        // Every record after the question must have failed: flagged as an error, or an assistant
        // reply with no content. One good record refuses the retry. With nothing after the
        // question, it is sent again.
        const bool failed =
            record.error.value_or(false) ||
            (record.role == QStringLiteral("assistant") && record.content.isEmpty());
        if (!failed)
            return false;
    }
    m_streamed.reset();
    // A failed new version of a reply gives way to another; the earlier ones stay.
    const qsizetype reply = question + 1;
    if (reply < m_messages.size() && !m_messages.at(reply).otherVersions.empty()) {
        // The cut to reply+1 makes the chat end with the question and its reply, which regenerate
        // requires. The failed shown version is then removed and a fresh one is added.
        m_messages.resize(reply + 1);
        m_messages[reply] = withoutShownVersion(m_messages.at(reply));
        return regenerate(model);
    }
    // A copy, because the resize below destroys the record before sendMessage reads it.
    const MessageRecord asked = m_messages.at(question);
    m_messages.resize(question);
    sendMessage(asked.content, model, asked.images);
    return true;
}

void ChatProcess::_prepareAndStart(const QString &text, const ChatHistory &history,
                                   const QStringList &images, const AIModel &model,
                                   qsizetype replyIndex, quint64 request) {
    if (!ChatImages::anyImages(history, images))
        return _startStream(AllAIService::chatRequest(model, text, history), model, replyIndex);
    struct Outcome {
        AllAIService::ChatRequest request;
        QString pictureError;
    };
    // The watcher has this object as parent, and it deletes itself once finished.
    auto *watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcher<Outcome>::finished, this,
            [this, watcher, model, replyIndex, request] {
                watcher->deleteLater();
                // A result that arrives after a cancel or a newer request is thrown away.
                if (!m_isProcessing || request != m_request)
                    return;
                const Outcome outcome = watcher->result();
                if (!outcome.pictureError.isEmpty())
                    return onFailed(outcome.pictureError, replyIndex, model.id);
                _startStream(outcome.request, model, replyIndex);
            });
    // The worker gets copies and touches no member. Any exception becomes pictureError, which is
    // reported through onFailed.
    watcher->setFuture(QtConcurrent::run([text, history, images, model] {
        try {
            const ChatImages::Prepared prepared =
                ChatImages::prepare(history, images, ChatImages::limitsFor(model.type));
            return Outcome{
                AllAIService::chatRequest(model, text, prepared.history, prepared.images), {}};
        } catch (const std::exception &e) {
            return Outcome{{}, errorText(e)};
        }
    }));
}

void ChatProcess::_startStream(const AllAIService::ChatRequest &request, const AIModel &model,
                               qsizetype replyIndex) {
    try {
        m_aiService->setAIModel(model, m_platform, m_appVersion);
        ReplyStream *stream = m_aiService->chatStream(request);
        // Kept as a QPointer, so cancel and endRequest can reach the stream while it lives.
        m_subscription = stream;
        connect(
            stream, &ReplyStream::pieceReceived, this,
            [this, replyIndex, model](const QString &piece) { onPiece(piece, replyIndex, model); });
        connect(stream, &ReplyStream::reasoningReceived, this,
                [this, replyIndex, model](const QString &piece) {
                    onReasoning(piece, replyIndex, model);
                });
        connect(stream, &ReplyStream::imageReceived, this,
                [this, replyIndex, model](const QString &, const QByteArray &data) {
                    onImage(data, replyIndex, model);
                });
        connect(stream, &ReplyStream::usageReported, this,
                [this, replyIndex](qint64 input, qint64 output) {
                    onUsage(input, output, replyIndex);
                });
        connect(stream, &ReplyStream::ended, this, [this, id = model.id] { onEnded(id); });
        connect(stream, &ReplyStream::failed, this,
                [this, replyIndex, id = model.id](const QString &error) {
                    onFailed(error, replyIndex, id);
                });
    } catch (const std::exception &e) {
        // A throw while setting up appends a system error record. The empty reply record stays
        // where it is.
        failRequest(e, model.id);
    }
}

void ChatProcess::failRequest(const std::exception &e, const QString &modelId) {
    const QString error = errorText(e);
    m_lastError = error;
    qCDebug(lcChat).noquote() << QStringLiteral("ChatProcess: 发送消息时出错: ") + error;
    // Flagged as an error, so _history leaves it out of later requests. This path does not save.
    m_messages.append({.role = QStringLiteral("system"),
                       .content = QStringLiteral("Error: ") + error,
                       .timestamp = nowMs(),
                       .error = true});
    endRequest();
    update(true, modelId);
    update(false, modelId);
}

void ChatProcess::onPiece(const QString &piece, qsizetype replyIndex, const AIModel &model) {
    // If records were removed meanwhile, the index can lie past the end, and the piece is dropped.
    if (replyIndex >= m_messages.size())
        return;
    MessageRecord &reply = m_messages[replyIndex];
    if (!piece.isEmpty())
        stampTimes(reply, false);
    m_streamed.append(piece);
    // With a sink, the text goes to the sink and to m_streamed; the record's content stays empty.
    if (m_pieceSink)
        m_pieceSink(piece);
    else
        reply.content += piece;
    reply.modelName = model.productName;
    // Keep what has arrived on disk while it streams, at a bounded rate.
    if (!m_streamingSave.isActive())
        m_streamingSave.start();
    update(false, model.id);
}

void ChatProcess::onReasoning(const QString &piece, qsizetype replyIndex, const AIModel &model) {
    if (replyIndex >= m_messages.size() || piece.isEmpty())
        return;
    MessageRecord &reply = m_messages[replyIndex];
    // The first reasoning piece starts the clock. If it starts at 1000 and the first answer piece
    // comes at 4000, stampTimes records 3000.
    if (m_reasoningStartedMs == 0)
        m_reasoningStartedMs = nowMs();
    if (!reply.reasoning)
        reply.reasoning.emplace();
    // Reasoning pieces do not start the streaming save timer.
    reply.reasoning->append(piece);
    reply.modelName = model.productName;
    update(false, model.id);
}

void ChatProcess::onImage(const QByteArray &data, qsizetype replyIndex, const AIModel &model) {
    QString line;
    try {
        line = QStringLiteral("![image](file://%1)").arg(ChatImages::storeBytes(data));
    } catch (const ImageError &e) {
        // Only ImageError is turned into text; any other exception leaves this method.
        line = QStringLiteral("*A picture of the reply cannot be shown: %1*").arg(e.message());
    }
    // Blank lines around the image line make it its own Markdown paragraph. It then goes through
    // onPiece like any other text.
    onPiece(QStringLiteral("\n\n") + line + QStringLiteral("\n\n"), replyIndex, model);
}

// Each report carries the totals so far.
void ChatProcess::onUsage(qint64 inputTokens, qint64 outputTokens, qsizetype replyIndex) {
    if (replyIndex >= m_messages.size())
        return;
    MessageRecord &reply = m_messages[replyIndex];
    // A negative count leaves the stored value as it was.
    if (inputTokens >= 0)
        reply.inputTokens = inputTokens;
    if (outputTokens >= 0)
        reply.outputTokens = outputTokens;
}

// Called for every piece: the clock is read only when a time is stamped.
void ChatProcess::stampTimes(MessageRecord &reply, bool replyEnded) const {
    if (m_reasoningStartedMs != 0 && !reply.reasoningMs)
        reply.reasoningMs = nowMs() - m_reasoningStartedMs;
    if (replyEnded)
        reply.durationMs = nowMs() - m_requestStartedMs;
}

void ChatProcess::onEnded(const QString &modelId) {
    // Stamped before endRequest, which resets m_replyIndex to -1.
    if (m_replyIndex >= 0 && m_replyIndex < m_messages.size())
        stampTimes(m_messages[m_replyIndex], true);
    endRequest();
    qCDebug(lcChat).noquote() << QStringLiteral("ChatProcess: 流式响应完成");
    m_updatedAt = QDateTime::currentDateTime();
    update(true, modelId);
    // Saved after endRequest, so _encodeForSave no longer treats the reply as streaming and does
    // not mark it as interrupted.
    _saveConversation();
}

// The text received stays, marked as an error with the reason; a reply that
// brought nothing gets the fixed error text.
void ChatProcess::onFailed(const QString &error, qsizetype replyIndex, const QString &modelId) {
    qCDebug(lcChat).noquote() << QStringLiteral("ChatProcess: 发送消息时出错: ") + error;
    m_lastError = error;
    if (replyIndex < m_messages.size()) {
        MessageRecord &reply = m_messages[replyIndex];
        // The record alone is not enough: with a sink it stays empty even after text arrived, so
        // the stored form is checked too.
        if (reply.content.isEmpty() && !m_streamed.hasText())
            reply.content = ChatProcess::kReplyFailedText;
        stampTimes(reply, true);
        reply.error = true;
        reply.errorDetail = error;
    }
    // The request ends before the save, so the reply is saved with this error rather than the
    // interrupted one.
    endRequest();
    update(true, modelId);
    _saveConversation();
}

void ChatProcess::endRequest() {
    m_isProcessing = false;
    m_replyIndex = -1;
    // Stopping the timer prevents a streaming save after the request has ended.
    m_streamingSave.stop();
    if (m_subscription)
        m_subscription->deleteLater();
    m_subscription.clear();
}

// The question and what the reply brought so far stay, the reply marked as
// stopped and saved like any other; a reply that brought nothing goes (a new
// version of one gives way to the version before).
void ChatProcess::cancel() {
    // Read before endRequest, which resets it to -1.
    const qsizetype replyIndex = m_replyIndex;
    if (m_subscription)
        m_subscription->cancel(); // nothing is delivered after this
    endRequest();
    if (replyIndex >= 0 && replyIndex < m_messages.size()) {
        MessageRecord &reply = m_messages[replyIndex];
        // "Nothing" means no content, no streamed text and no reasoning.
        if (reply.content.isEmpty() && !m_streamed.hasText() && !reply.reasoning) {
            if (reply.otherVersions.empty())
                m_messages.removeAt(replyIndex);
            else
                reply = withoutShownVersion(reply);
            m_streamed.reset();
        } else {
            stampTimes(reply, true);
            reply.stopped = true;
        }
    }
    m_updatedAt = QDateTime::currentDateTime();
    qCDebug(lcChat).noquote() << QStringLiteral("ChatProcess: 取消处理");
    update(true, m_modelId);
    _saveConversation();
}

void ChatProcess::deleteMessage(qsizetype index) {
    // There is no busy check here, unlike the edit methods.
    if (index < 0 || index >= m_messages.size())
        return;
    m_streamed.reset();
    const QString role = m_messages.at(index).role;
    if (role == QStringLiteral("user")) {
        if (index + 1 < m_messages.size() &&
            m_messages.at(index + 1).role == QStringLiteral("assistant"))
            m_messages.removeAt(index + 1);
        m_messages.removeAt(index);
    } else if (role == QStringLiteral("assistant") && index > 0 &&
               m_messages.at(index - 1).role == QStringLiteral("user")) {
        // A reply goes together with its question: deleting index 3 of [u, a, u, a] leaves [u, a].
        m_messages.remove(index - 1, 2);
    } else {
        m_messages.removeAt(index);
    }
    update(false, m_modelId);
    m_updatedAt = QDateTime::currentDateTime();
    _saveConversation();
}

void ChatProcess::clearMessages() {
    m_messages.clear();
    m_streamed.reset();
    update(false, m_modelId);
    _saveConversation();
    m_updatedAt = QDateTime::currentDateTime();
}

void ChatProcess::saveIfUnsaved() {
    // This retries only after a failed save, with no save running and no reply streaming.
    if (m_lastSaveFailed && m_savesUnderWay == 0 && !m_isProcessing)
        _saveConversation();
}

void ChatProcess::_saveConversation(std::function<void()> then) {
    const QStringList keys = messageRecordKeys(m_messages);
    // The keys only grow, so a record this chat deleted is not taken for one another process
    // added.
    m_knownKeys.unite(QSet<QString>(keys.cbegin(), keys.cend()));
    ConversationSave save{m_modelId, _encodeForSave(), m_storedAt, {}, m_newNote, m_systemPrompt};
    // The closure captures copies of the encoded records and the keys as they are now. Stored text
    // that cannot be decoded makes it return nothing instead of a merge.
    save.merge = [ours = save.messages,
                  known = m_knownKeys](const QByteArray &stored) -> std::optional<QByteArray> {
        MessageRecords theirs;
        try {
            theirs = decodeMessageRecords(stored);
        } catch (const AppError &) {
            return std::nullopt;
        }
        return encodeMessageRecords(mergeMessageRecords(decodeMessageRecords(ours), theirs, known));
    };
    // Counted before the store is called. Each path ends in `done`, which counts it down.
    ++m_savesUnderWay;
    // A callback that arrives after this object is destroyed does nothing.
    const QPointer<ChatProcess> self(this);
    auto done = [self, then = std::move(then)](const QString &error) {
        if (!self)
            return;
        --self->m_savesUnderWay;
        self->m_lastSaveFailed = !error.isEmpty();
        if (error.isEmpty()) {
            // The note is dropped only after a successful save, so a failed one sends it again.
            self->m_newNote.reset();
            qCDebug(lcChat).noquote()
                << QStringLiteral("ChatProcess: 保存消息成功，聊天ID: ") + self->m_chatId;
        } else {
            qCDebug(lcChat).noquote() << QStringLiteral("ChatProcess: 保存消息时出错: ") + error;
        }
        // `then` runs on failure too, which is why _ask's request still goes out after a failed
        // save.
        if (then)
            then();
        // `then` runs caller code, so the pointer is checked again before the signal is emitted.
        if (self && self->m_savesUnderWay == 0)
            emit self->savesEnded();
    };
    try {
        // Written on the store's own thread: a commit waits for the disk.
        DatabaseService::instance().saveConversationInBackground(m_notebookId, m_chatId,
                                                                 std::move(save), done);
    } catch (const AppError &e) {
        // Heard on the next turn, like any other outcome of a save.
        QTimer::singleShot(0, this, [done, error = e.message()] { done(error); });
    }
}

// While a reply streams, the save holds it as far as it came, marked as
// interrupted: what it is if this process never gets to the end. A reply that
// has brought nothing yet is left out. The last reply's text comes from its
// stored form, kept as it streamed.
QByteArray ChatProcess::_encodeForSave() {
    const qsizetype last = m_messages.size() - 1;
    // With no streamed text, the records are encoded as they are, unless the streaming reply is
    // the last record. In that case the reply is dropped, or cut back to its earlier versions.
    if (!m_streamed.isActive() || !m_streamed.hasText()) {
        if (m_replyIndex < 0 || m_replyIndex != last)
            return encodeMessageRecords(m_messages);
        // A new version that brought nothing yet is left out, the earlier ones kept.
        MessageRecords saved = m_messages.first(last);
        if (!m_messages.at(last).otherVersions.empty())
            saved.append(withoutShownVersion(m_messages.at(last)));
        return encodeMessageRecords(saved);
    }
    MessageRecord reply = m_messages.at(last);
    // Still streaming: [u, a] with m_replyIndex 1 is saved with the reply flagged as an error and
    // given the interrupted detail.
    if (m_replyIndex == last) {
        reply.error = true;
        reply.errorDetail = kReplyInterruptedText;
        return m_streamed.text(reply);
    }
    // Streaming has ended but its stored text is still held. It is encoded once more and then
    // released, unless a sink means the record has no text of its own.
    QByteArray text = m_streamed.text(reply);
    // The record holds the text itself, so the stored form is not kept.
    if (!m_pieceSink)
        m_streamed.reset();
    return text;
}

void ChatProcess::update(bool finished, const QString &modelId) {
    // With no callback set, changes are not reported.
    if (m_onUpdate)
        m_onUpdate(m_chatId, finished, modelId);
}
