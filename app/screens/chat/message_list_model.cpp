/*
 * Keeps a copy of the records of the chat on screen and serves each record as one row through
 * named roles. show replaces the copy: a new chat id resets the model, while the same chat is
 * diffed by finding the common head and tail with sameRecord. In the differing middle it
 * overwrites rows in pairs, then removes or inserts the rest, and finally takes the caller's list
 * whole so texts stay shared. The typing badge depends on both m_processing and which row is last,
 * so show re-signals it on the old and new last rows.
 */
#include "message_list_model.h"

#include "chat_images.h"

#include <algorithm>

namespace {

// Unchanged records share their text with the chat's own list, so comparing
// the data pointers first keeps a long chat cheap to diff on every piece.
bool sameText(const QString &a, const QString &b) {
    // When the pointers differ, the text is still compared by value.
    return a.constData() == b.constData() || a == b;
}

// Other versions are compared by count only. A missing reasoning and an empty one compare equal,
// since both read as an empty string.
bool sameRecord(const MessageRecord &a, const MessageRecord &b) {
    if (!sameText(a.content, b.content) ||
        !sameText(a.reasoning.value_or(QString()), b.reasoning.value_or(QString())))
        return false;
    return a.role == b.role && a.modelName == b.modelName && a.error == b.error &&
           a.errorDetail == b.errorDetail && a.stopped == b.stopped &&
           a.reasoningMs == b.reasoningMs && a.inputTokens == b.inputTokens &&
           a.outputTokens == b.outputTokens && a.durationMs == b.durationMs &&
           a.otherVersions.size() == b.otherVersions.size() && a.versionShown == b.versionShown;
}

// -1 for none.
double seconds(std::optional<qint64> ms) {
    // For example, 1500 ms gives 1.5 seconds.
    return ms ? double(*ms) / 1000 : -1;
}

} // namespace

MessageListModel::MessageListModel(QObject *parent)
    : QAbstractListModel(parent) {}

int MessageListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MessageRecord &record = m_rows.at(index.row());
    switch (role) {
    case RoleRole:
        return record.role;
    case ContentRole:
        // The view says that a reply failed itself, in the user's language.
        if (record.error.value_or(false) && record.content == ChatProcess::kReplyFailedText)
            return QString();
        return record.content;
    case SenderRole:
        // The record's model name, or the fallback when the record names none.
        return record.modelName.value_or(m_fallbackName);
    case SenderKeyRole:
        // Fixed labels are translated by the view, so they follow a language change.
        if (record.role == QStringLiteral("user"))
            return QStringLiteral("aichatpage.sender.you");
        if (record.role == QStringLiteral("system"))
            return QStringLiteral("aichatpage.sender.system");
        // The generic label key is returned only when there is neither a model name nor a
        // fallback; otherwise the empty key tells the view to show SenderRole.
        if (!record.modelName && m_fallbackName.isEmpty())
            return QStringLiteral("aichatpage.sender.ai");
        return QString();
    case IsUserRole:
        return record.role == QStringLiteral("user");
    case IsErrorRole:
        return record.error.value_or(false);
    case ModelNameRole:
        return record.modelName.value_or(QString());
    case ShowsTypingRole:
        return showsTyping(index.row());
    case ErrorDetailRole:
        return record.errorDetail.value_or(QString());
    case StoppedRole:
        return record.stopped.value_or(false);
    case ReasoningRole:
        return record.reasoning.value_or(QString());
    case ReasoningSecondsRole:
        return seconds(record.reasoningMs);
    case InputTokensRole:
        return record.inputTokens.value_or(-1);
    case OutputTokensRole:
        return record.outputTokens.value_or(-1);
    case DurationSecondsRole:
        return seconds(record.durationMs);
    case VersionCountRole:
        // The shown version plus the others, so 2 other versions gives 3.
        return int(record.otherVersions.size()) + 1;
    case VersionShownRole:
        return int(shownVersionOf(record));
    case ImageUrlsRole: {
        QStringList urls;
        for (const QString &name : record.images)
            urls.append(ChatImages::fileUrl(name).toString());
        return urls;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
    return {{RoleRole, "role"},
            {ContentRole, "content"},
            {SenderRole, "sender"},
            {SenderKeyRole, "senderKey"},
            {IsUserRole, "isUser"},
            {IsErrorRole, "isError"},
            {ModelNameRole, "modelName"},
            {ShowsTypingRole, "showsTyping"},
            {ErrorDetailRole, "errorDetail"},
            {StoppedRole, "stopped"},
            {ReasoningRole, "reasoning"},
            {ReasoningSecondsRole, "reasoningSeconds"},
            {InputTokensRole, "inputTokens"},
            {OutputTokensRole, "outputTokens"},
            {DurationSecondsRole, "durationSeconds"},
            {VersionCountRole, "versionCount"},
            {VersionShownRole, "versionShown"},
            {ImageUrlsRole, "imageUrls"}};
}

// Only the last row can show the badge, only while processing, and never for a user message, so a
// message the user just sent shows none until a reply row follows it.
bool MessageListModel::showsTyping(qsizetype row) const {
    return m_processing && row == m_rows.size() - 1 &&
           m_rows.at(row).role != QStringLiteral("user");
}

// Skips empty ranges, such as 0 to -1 for an empty list or a diff with no paired rows.
void MessageListModel::changed(qsizetype first, qsizetype last, const QList<int> &roles) {
    if (first <= last)
        emit dataChanged(index(int(first)), index(int(last)), roles);
}

void MessageListModel::show(const QString &chatId, const MessageRecords &messages,
                            bool processing) {
    if (chatId != m_chatId) {
        // A different chat is reset whole, without a diff.
        beginResetModel();
        m_chatId = chatId;
        m_rows = messages;
        m_processing = processing;
        endResetModel();
        emit countChanged();
        return;
    }

    const qsizetype oldSize = m_rows.size();
    const qsizetype newSize = messages.size();
    // Read before the rows change, since showsTyping looks at the current rows.
    const bool wasTypingRow = oldSize > 0 && showsTyping(oldSize - 1);

    // Diff as one changed stretch between a common head and a common tail.
    qsizetype head = 0;
    while (head < oldSize && head < newSize && sameRecord(m_rows.at(head), messages.at(head)))
        ++head;
    qsizetype tail = 0;
    // The tail is capped by what the head left over, so the two never overlap. Old A B C against
    // new A B' C D gives head 1 and tail 0, so rows 1 and 2 are overwritten and D is inserted at
    // row 3.
    while (tail < oldSize - head && tail < newSize - head &&
           sameRecord(m_rows.at(oldSize - 1 - tail), messages.at(newSize - 1 - tail)))
        ++tail;
    const qsizetype oldMiddle = oldSize - head - tail;
    const qsizetype newMiddle = newSize - head - tail;

    // Paired middle rows are changed in place; only the excess becomes a removal or an insertion.
    const qsizetype common = std::min(oldMiddle, newMiddle);
    for (qsizetype i = 0; i < common; ++i)
        m_rows[head + i] = messages.at(head + i);
    changed(head, head + common - 1);
    if (oldMiddle > newMiddle) {
        beginRemoveRows({}, int(head + common), int(head + oldMiddle - 1));
        m_rows.remove(head + common, oldMiddle - newMiddle);
        endRemoveRows();
    } else if (newMiddle > oldMiddle) {
        beginInsertRows({}, int(head + common), int(head + newMiddle - 1));
        for (qsizetype i = common; i < newMiddle; ++i)
            m_rows.insert(head + i, messages.at(head + i));
        endInsertRows();
    }
    // Keep sharing the chat's texts so the next diff stays cheap.
    m_rows = messages;

    const bool processingChanged = processing != m_processing;
    m_processing = processing;
    // The typing badge moves with the last row and goes when streaming ends.
    const qsizetype last = m_rows.size() - 1;
    // When the list grew, the old last row loses its badge.
    if (wasTypingRow && oldSize - 1 < last && !showsTyping(oldSize - 1))
        changed(oldSize - 1, oldSize - 1, {ShowsTypingRole});
    // The current last row is re-signalled whenever streaming starts or stops, or the row count
    // changes.
    if (last >= 0 && (processingChanged || oldSize != newSize))
        changed(last, last, {ShowsTypingRole});
    if (oldSize != newSize)
        emit countChanged();
}

void MessageListModel::clear() {
    beginResetModel();
    // Clearing the id makes the next show a full reset, even for the same chat.
    m_chatId.clear();
    m_rows.clear();
    m_processing = false;
    endResetModel();
    emit countChanged();
}

void MessageListModel::setFallbackName(const QString &name) {
    if (name == m_fallbackName)
        return;
    m_fallbackName = name;
    // The fallback can change every row's sender and key.
    changed(0, m_rows.size() - 1, {SenderRole, SenderKeyRole});
}
