/*
 * Flattens a MessageListModel into one list in which each message gives a head row, one row per
 * block of a MarkdownBlockModel parsed from its content, and a foot row. m_rows holds one Message
 * per source message, in the same order. Each Message owns its block model, a mirrored block count
 * and the flat row where it starts, and renumber recomputes those starts after every change.
 * Signals from the source model and from each block model are turned into signals on flat rows,
 * and the begin/end pairs bracket every change to m_rows. data maps a flat row back to its message
 * by binary search, then answers from the block model or passes the role on to the message model.
 */
#include "chat_row_model.h"

#include <algorithm>

// One message's stretch of the flat list. blockCount is changed only inside the block model's
// "done" signals, so during an about-to-change signal rowCount still reports what the view was
// last told.
struct ChatRowModel::Message {
    std::unique_ptr<MarkdownBlockModel> blocks;
    int blockCount = 0;
    int firstRow = 0;
};

namespace {

// data gives a block row's view as ParagraphRow plus the block's kind, and this pins the last kind
// to RuleRow: ParagraphRow is 2 and RuleRow is 8, so Rule must be kind 6.
static_assert(ChatRowModel::RuleRow - ChatRowModel::ParagraphRow ==
                  int(MarkdownBlockKind::Kind::Rule),
              "block rows follow the order of the block kinds");

// Turns one of this model's three block roles into the block model's role. data only calls it for
// those three, so the -1 branch is not reached from there.
int blockRoleFor(int role) {
    switch (role) {
    case ChatRowModel::BlockKeyRole:
        return MarkdownBlockModel::BlockKeyRole;
    case ChatRowModel::BlockKindRole:
        return MarkdownBlockModel::KindRole;
    case ChatRowModel::BlockRole:
        return MarkdownBlockModel::BlockRole;
    default:
        return -1;
    }
}

// Turns the roles a block model reports as changed into flat-row roles. A kind change also changes
// RowViewRole, because the view is chosen by kind. Unknown roles are dropped, and an empty input
// stays empty, which dataChanged reads as all roles.
QList<int> rowRolesFor(const QList<int> &blockRoles) {
    QList<int> roles;
    for (const int role : blockRoles) {
        if (role == MarkdownBlockModel::BlockKeyRole)
            roles << ChatRowModel::BlockKeyRole;
        else if (role == MarkdownBlockModel::KindRole)
            roles << ChatRowModel::BlockKindRole << ChatRowModel::RowViewRole;
        else if (role == MarkdownBlockModel::BlockRole)
            roles << ChatRowModel::BlockRole;
    }
    return roles;
}

// Built once, on first use, from a throwaway instance, since MessageListModel::roleNames returns a
// fixed table.
const QHash<int, QByteArray> &messageRoleNames() {
    static const QHash<int, QByteArray> names = MessageListModel().roleNames();
    return names;
}

// The message role numbers, used as the changed roles when a message change names none.
const QList<int> &messageRoles() {
    static const QList<int> roles = messageRoleNames().keys();
    return roles;
}

} // namespace

ChatRowModel::ChatRowModel(QObject *parent)
    : QAbstractListModel(parent) {}

ChatRowModel::~ChatRowModel() = default;

// Head plus blocks plus foot, so a message with no blocks still takes 2 rows.
int ChatRowModel::rowsOf(const Message &message) const {
    return message.blockCount + 2;
}

int ChatRowModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid() || m_rows.empty())
        return 0;
    // One past the last message's foot: a last message starting at row 10 with 3 blocks gives 10 +
    // 5 = 15.
    return m_rows.back()->firstRow + rowsOf(*m_rows.back());
}

int ChatRowModel::messageOfRow(int row) const {
    if (row < 0 || row >= rowCount())
        return -1;
    // Needs firstRow ascending, which renumber keeps. With starts 0, 4, 7 and row 5, upper_bound
    // lands on index 2, so the owner is message 1.
    const auto after = std::upper_bound(m_rows.begin(), m_rows.end(), row,
                                        [](int r, const auto &m) { return r < m->firstRow; });
    return int(after - m_rows.begin()) - 1;
}

int ChatRowModel::firstRowOf(int messageIndex) const {
    // at() throws for an index out of range; headRow and footRow check the index before calling
    // it.
    return m_rows.at(messageIndex)->firstRow;
}

int ChatRowModel::headRow(int messageIndex) const {
    if (messageIndex < 0 || messageIndex >= int(m_rows.size()))
        return -1;
    return firstRowOf(messageIndex);
}

int ChatRowModel::footRow(int messageIndex) const {
    if (messageIndex < 0 || messageIndex >= int(m_rows.size()))
        return -1;
    // A message starting at row 4 with 1 block ends at 4 + 3 - 1 = 6.
    return firstRowOf(messageIndex) + rowsOf(*m_rows.at(messageIndex)) - 1;
}

QVariant ChatRowModel::data(const QModelIndex &index, int role) const {
    // m_messages is a QPointer, so a destroyed source model gives empty data instead of a dangling
    // call.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        !m_messages)
        return {};
    const int messageIndex = messageOfRow(index.row());
    const Message &message = *m_rows.at(messageIndex);
    const int offset = index.row() - message.firstRow;
    // A message at row 4 with 2 blocks has its head at 4, blocks 0 and 1 at rows 5 and 6, and its
    // foot at 7.
    const RowKind kind = offset == 0 ? Head : offset == rowsOf(message) - 1 ? Foot : Block;
    switch (role) {
    case RowKindRole:
        return int(kind);
    case RowViewRole:
        if (kind != Block)
            return int(kind == Head ? HeadRow : FootRow);
        // A block's view is found by adding its kind to ParagraphRow; head and foot rows map
        // straight to their own views.
        return ParagraphRow +
               message.blocks->data(message.blocks->index(offset - 1), MarkdownBlockModel::KindRole)
                   .toInt();
    case MessageIndexRole:
        return messageIndex;
    case BlockKeyRole:
    case BlockKindRole:
    case BlockRole:
        if (kind != Block)
            return {};
        // Block i of the message sits at offset i + 1, past the head.
        return message.blocks->data(message.blocks->index(offset - 1), blockRoleFor(role));
    default:
        // Every other role, including all the message's own roles, is read from the source row, so
        // head, block and foot rows all see the message's fields.
        return m_messages->data(m_messages->index(messageIndex), role);
    }
}

QHash<int, QByteArray> ChatRowModel::roleNames() const {
    QHash<int, QByteArray> names = messageRoleNames();
    // The row roles start at Qt::UserRole + 100 and the message roles at Qt::UserRole + 1, so the
    // two sets do not clash.
    names.insert({{RowKindRole, "rowKind"},
                  {RowViewRole, "rowView"},
                  {MessageIndexRole, "messageIndex"},
                  {BlockKeyRole, "blockKey"},
                  {BlockKindRole, "blockKind"},
                  {BlockRole, "block"}});
    return names;
}

void ChatRowModel::setMessages(MessageListModel *messages) {
    if (m_messages == messages)
        return;
    // Only connections to the previous source model are listed here. Block model connections end
    // when rebuild destroys their Message objects.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_messages = messages;
    if (messages) {
        m_connections = {
            connect(messages, &QAbstractItemModel::modelAboutToBeReset, this,
                    [this] { beginResetModel(); }),
            connect(messages, &QAbstractItemModel::modelReset, this,
                    [this] {
                        // The rows are rebuilt between the begin and end of the reset, so the view
                        // never sees m_rows out of step with rowCount.
                        rebuild();
                        endResetModel();
                    }),
            connect(
                messages, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { insertMessages(first, last); }),
            connect(messages, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                    [this](const QModelIndex &, int first, int last) {
                        // This runs before the source drops the messages, while m_rows still holds
                        // them, so the flat span from the first one's head to the last one's foot
                        // can be computed. removeMessages ends this removal.
                        beginRemoveRows({}, firstRowOf(first), footRow(last));
                    }),
            connect(
                messages, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) { removeMessages(first, last); }),
            connect(messages, &QAbstractItemModel::dataChanged, this,
                    &ChatRowModel::messagesChangedData),
            // Views may outlive the page state that owns the messages.
            connect(messages, &QObject::destroyed, this,
                    [this] {
                        // Only rows are dropped here, with no rebuild; each block model is freed
                        // with its Message.
                        beginResetModel();
                        m_rows.clear();
                        endResetModel();
                    }),
            // The message list never moves rows; should it, start over.
            connect(messages, &QAbstractItemModel::rowsMoved, this,
                    [this] {
                        beginResetModel();
                        rebuild();
                        endResetModel();
                    }),
        };
    }
    // Runs for a null model too, which leaves an empty list.
    beginResetModel();
    rebuild();
    endResetModel();
    emit messagesChanged();
}

// Block handlers look up their message by block model pointer each time a signal fires, because a
// message's index shifts as messages before it are inserted or removed. The search is linear and
// gives -1 when the model is not found.
int ChatRowModel::indexOf(const MarkdownBlockModel *blocks) const {
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [blocks](const auto &m) { return m->blocks.get() == blocks; });
    return found == m_rows.end() ? -1 : int(found - m_rows.begin());
}

std::unique_ptr<ChatRowModel::Message> ChatRowModel::makeMessage(int messageIndex) {
    auto message = std::make_unique<Message>();
    message->blocks = std::make_unique<MarkdownBlockModel>();
    MarkdownBlockModel *blocks = message->blocks.get();
    // The content is parsed before any connections are made, so the first parse emits nothing into
    // this model; its rows are counted by rowsOf instead.
    blocks->setMarkdown(
        m_messages->data(m_messages->index(messageIndex), MessageListModel::ContentRole)
            .toString());
    message->blockCount = blocks->rowCount();

    // A message's blocks change while its reply streams: only their rows change.
    connect(blocks, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, blocks](const QModelIndex &, int first, int last) {
                // The + 1 skips the head. With the message at row 4, block rows 2 to 3 become flat
                // rows 7 to 8.
                const int row = firstRowOf(indexOf(blocks)) + 1;
                beginInsertRows({}, row + first, row + last);
            });
    connect(blocks, &QAbstractItemModel::rowsInserted, this,
            [this, blocks](const QModelIndex &, int first, int last) {
                // The count grows only after the block model has its rows, then renumber moves
                // every later message down before the view is told.
                m_rows.at(indexOf(blocks))->blockCount += last - first + 1;
                renumber();
                endInsertRows();
            });
    connect(blocks, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, blocks](const QModelIndex &, int first, int last) {
                const int row = firstRowOf(indexOf(blocks)) + 1;
                beginRemoveRows({}, row + first, row + last);
            });
    connect(blocks, &QAbstractItemModel::rowsRemoved, this,
            [this, blocks](const QModelIndex &, int first, int last) {
                // Mirrors the insert case: the count shrinks after removal, and later messages
                // move up before the removal is closed.
                m_rows.at(indexOf(blocks))->blockCount -= last - first + 1;
                renumber();
                endRemoveRows();
            });
    connect(blocks, &QAbstractItemModel::dataChanged, this,
            [this, blocks](const QModelIndex &topLeft, const QModelIndex &bottomRight,
                           const QList<int> &roles) {
                // Changed blocks keep their offset, so the flat range is the block range moved by
                // the head's row.
                const int row = firstRowOf(indexOf(blocks)) + 1;
                emit dataChanged(index(row + topLeft.row()), index(row + bottomRight.row()),
                                 rowRolesFor(roles));
            });
    return message;
}

void ChatRowModel::renumber() {
    // A single pass over all messages, run after every insert or removal, including each streamed
    // block.
    int row = 0;
    for (const auto &message : m_rows) {
        message->firstRow = row;
        row += rowsOf(*message);
    }
}

// Every source row gets a fresh block model, and clearing m_rows first destroys the old ones along
// with their connections.
void ChatRowModel::rebuild() {
    m_rows.clear();
    const int count = m_messages ? m_messages->rowCount() : 0;
    for (int i = 0; i < count; ++i)
        m_rows.push_back(makeMessage(i));
    renumber();
}

// Runs after the source has the new rows, so makeMessage can read their content. The messages are
// built first so their total row count is known before beginInsertRows.
void ChatRowModel::insertMessages(int first, int last) {
    std::vector<std::unique_ptr<Message>> added;
    int rows = 0;
    for (int i = first; i <= last; ++i) {
        added.push_back(makeMessage(i));
        rows += rowsOf(*added.back());
    }
    // New messages take the start of the message now at `first`, which moves down, or the end when
    // appending. Appending one message with 3 blocks to 15 rows inserts rows 15 to 19.
    const int row = first < int(m_rows.size()) ? firstRowOf(first) : rowCount();
    beginInsertRows({}, row, row + rows - 1);
    m_rows.insert(m_rows.begin() + first, std::make_move_iterator(added.begin()),
                  std::make_move_iterator(added.end()));
    renumber();
    endInsertRows();
    // Messages after the inserted ones now have higher indexes, so their MessageIndexRole changes.
    messagesMoved(last + 1);
}

void ChatRowModel::removeMessages(int first, int last) {
    // The matching beginRemoveRows was called from the source's rowsAboutToBeRemoved handler.
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    renumber();
    endRemoveRows();
    messagesMoved(first);
}

void ChatRowModel::messagesMoved(int first) {
    // Marks every row from that message's head to the end; nothing is emitted when no message
    // follows.
    if (first < int(m_rows.size()))
        emit dataChanged(index(firstRowOf(first)), index(rowCount() - 1), {MessageIndexRole});
}

void ChatRowModel::messagesChangedData(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                       const QList<int> &roles) {
    // An empty role list means all roles, content included.
    const bool contentChanged = roles.isEmpty() || roles.contains(MessageListModel::ContentRole);
    // Heads and feet show the message's own fields; blocks show only their own.
    const QList<int> &changedRoles = roles.isEmpty() ? messageRoles() : roles;
    for (int i = topLeft.row(); i <= bottomRight.row(); ++i) {
        if (contentChanged) {
            // Reparsing makes the block model emit its own row and data signals, and the block
            // connections forward them, so block rows are not signalled here.
            m_rows.at(i)->blocks->setMarkdown(
                m_messages->data(m_messages->index(i), MessageListModel::ContentRole).toString());
        }
        // Only heads and feet are signalled, each as a one-row range.
        emit dataChanged(index(headRow(i)), index(headRow(i)), changedRoles);
        emit dataChanged(index(footRow(i)), index(footRow(i)), changedRoles);
    }
}
