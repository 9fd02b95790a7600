#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

// The rows of "Recently deleted": one per deleted item, newest first, with
// the texts the dialog shows.
class TrashModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    struct Row {
        QString trashId;
        QString title;
        bool isFolder = false;
        QString details;
    };

    enum Role {
        TrashIdRole = Qt::UserRole + 1, // what restore and delete name
        ItemTitleRole,                  // the item's whole title
        IsFolderRole,                   // a folder (with what it held) or a chat
        DetailsRole,                    // when it was deleted, from where, what it holds
    };
    Q_ENUM(Role)

    explicit TrashModel(QObject *parent = nullptr);

    void reset(const QList<Row> &rows);
    const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Row> m_rows;
};
