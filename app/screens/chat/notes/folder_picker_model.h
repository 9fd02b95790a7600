#pragma once

#include "note.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

// The folder tree of the move and copy dialogs, flattened into the rows that
// are visible: the top-level folders, and the folders below each expanded one.
// The "Root Folder" pseudo-entry (id "root") stands for the top level; it is
// held in the list but drawn by the dialog on its own, above the tree.
class FolderPickerModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString chosenId READ chosenId NOTIFY chosenChanged)
    Q_PROPERTY(bool hasChoice READ hasChoice NOTIFY chosenChanged)
    Q_PROPERTY(bool rootChosen READ rootChosen NOTIFY chosenChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    static inline const QString kRootId = QStringLiteral("root");
    static inline const QString kRootTitle = QStringLiteral("Root Folder");

    enum Role {
        FolderIdRole = Qt::UserRole + 1, // the folder's id
        FolderTitleRole,                 // its whole title
        DepthRole,                       // 0 for the top level
        ExpandedRole,                    // its subfolders are shown
        ChosenRole,                      // it is the chosen target
    };
    Q_ENUM(Role)

    explicit FolderPickerModel(QObject *parent = nullptr);

    // Takes the folder list (pseudo-entry first), drops the choice and opens
    // only "root".
    void reset(const QList<Note> &folders);
    void clear() { reset({}); }

    const QList<Note> &folders() const { return m_folders; }
    QString chosenId() const { return m_chosen; }
    bool hasChoice() const { return !m_chosen.isEmpty(); }
    bool rootChosen() const { return m_chosen == kRootId; }

    Q_INVOKABLE void choose(const QString &folderId);
    Q_INVOKABLE void toggle(const QString &folderId);

    // The folder ids from the list below folderId, at any depth.
    static QSet<QString> idsBelow(const QList<Note> &folders, const QString &folderId);
    // Removes every entry below folderId, at any depth.
    static void removeSubfolders(QList<Note> &folders, const QString &folderId);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void chosenChanged();
    void countChanged();

private:
    struct Row {
        int entry; // index into m_folders
        int depth;
    };
    void rebuild();
    void addLevel(const QString &parentId, int depth, QSet<QString> &path);

    QList<Note> m_folders;
    QSet<QString> m_expanded;
    QString m_chosen;
    QList<Row> m_rows;
};
