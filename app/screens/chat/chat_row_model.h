#pragma once

#include "markdown_block_model.h"
#include "message_list_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

// The chat on screen as the rows of one list: each message is a head row (who
// wrote it), one row per top-level Markdown block, and a foot row (why it
// failed, its actions). A list view over these rows makes views only for what
// is on screen, down to the blocks of a long reply, so a chat costs what the
// window shows and not what the chat holds. A streamed piece changes the rows
// of its last block only.
class ChatRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageListModel *messages READ messages WRITE setMessages NOTIFY messagesChanged)
    // The space above and below each block's view.
    Q_PROPERTY(double linesMargin READ linesMargin CONSTANT)

public:
    enum RowKind { Head, Block, Foot };
    Q_ENUM(RowKind)
    // The view a row needs: block rows by the kind of their block, so that a
    // list reusing views gives each one blocks of its own kind.
    enum RowView {
        HeadRow,
        FootRow,
        ParagraphRow,
        HeadingRow,
        QuoteRow,
        ListRow,
        CodeRow,
        TableRow,
        RuleRow,
    };
    Q_ENUM(RowView)

    // The message's roles keep their numbers and names; these come after them.
    enum Role {
        RowKindRole = Qt::UserRole + 100,
        RowViewRole,
        MessageIndexRole,
        BlockKeyRole,
        BlockKindRole,
        BlockRole,
    };
    Q_ENUM(Role)

    explicit ChatRowModel(QObject *parent = nullptr);
    ~ChatRowModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    MessageListModel *messages() const { return m_messages; }
    void setMessages(MessageListModel *messages);
    double linesMargin() const { return MarkdownGenerator::linesMargin; }

    // The head and foot rows of message `messageIndex` (-1 when there is none).
    Q_INVOKABLE int headRow(int messageIndex) const;
    Q_INVOKABLE int footRow(int messageIndex) const;
    // The message that row `row` belongs to (-1 when there is none).
    Q_INVOKABLE int messageOfRow(int row) const;

signals:
    void messagesChanged();

private:
    struct Message;

    int rowsOf(const Message &message) const;
    int firstRowOf(int messageIndex) const;
    int indexOf(const MarkdownBlockModel *blocks) const;
    std::unique_ptr<Message> makeMessage(int messageIndex);
    void rebuild();
    void insertMessages(int first, int last);
    void removeMessages(int first, int last);
    void messagesChangedData(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                             const QList<int> &roles);
    void renumber();
    // Messages from `first` on have a new index.
    void messagesMoved(int first);

    QPointer<MessageListModel> m_messages;
    std::vector<std::unique_ptr<Message>> m_rows;
    QList<QMetaObject::Connection> m_connections;
};
