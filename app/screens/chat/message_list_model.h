#pragma once

// Through the engine's header: another module has a message_record.h of its own.
#include "chat_process.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The records of the chat on screen, oldest first. Updated by diffing against
// the last state it saw, so a streamed piece changes one row instead of
// rebuilding the list.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by ChatPageState")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles {
        RoleRole = Qt::UserRole + 1, // "user", "assistant" or "system"
        ContentRole,                 // the Markdown source ("" when none or only the failure)
        SenderRole,                  // the name above the content, when SenderKeyRole is ""
        SenderKeyRole,               // translation key of a fixed sender label ("" for a name)
        IsUserRole,                  // true for the user's own messages
        IsErrorRole,                 // the record is an error note
        ModelNameRole,               // product name of the answering model ("" when unknown)
        ShowsTypingRole,             // last reply of a chat that is still streaming
        ErrorDetailRole,             // why a reply failed or stopped short ("" when it did not)
        StoppedRole,                 // the user stopped the reply where it was
        ReasoningRole,               // the model's thinking, shown apart ("" when none)
        ReasoningSecondsRole,        // how long it thought (-1 while it still thinks)
        InputTokensRole,             // as the provider counted them (-1 when not reported)
        OutputTokensRole,
        DurationSecondsRole, // from the request to the reply's end (-1 when unknown)
        VersionCountRole,    // 1 unless the reply was regenerated
        VersionShownRole,    // which version is shown, from 0
        ImageUrlsRole,       // a user's pictures as "file://" addresses (empty when none)
    };
    Q_ENUM(Roles)

    explicit MessageListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    // Shows `messages`; a different chat (by id) resets the list, the same chat
    // gets only the rows that changed.
    void show(const QString &chatId, const MessageRecords &messages, bool processing);
    void clear();
    // The name of replies that do not name their model (the "AI" label when empty).
    void setFallbackName(const QString &name);

    const MessageRecords &rows() const { return m_rows; }

signals:
    void countChanged();

private:
    bool showsTyping(qsizetype row) const;
    void changed(qsizetype first, qsizetype last, const QList<int> &roles = {});

    QString m_chatId;
    MessageRecords m_rows;
    bool m_processing = false;
    QString m_fallbackName;
};
