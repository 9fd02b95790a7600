#pragma once

#include "note.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

// The note tree flattened into rows: every top-level item, and below each
// expanded folder whose children are cached, those children one level deeper.
// The rows are rebuilt from the tree state on every change; only the span that
// differs is removed and inserted, so the view keeps its place and delegates.
class NoteTreeModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        NoteIdRole = Qt::UserRole + 1, // the item's id
        NoteTitleRole,                 // the whole stored title
        DisplayTitleRole,              // the title as the tree shows it (50-character rule)
        IsFolderRole,                  // true for a folder
        DepthRole,                     // 0 for the top level, one more per folder
        ExpandedRole,                  // a folder whose children are shown
        SelectedRole,                  // the page's selected item
        ParentIdRole,                  // "0" at the top level
    };
    Q_ENUM(Role)

    struct Row {
        Note note;
        int depth = 0;
        bool expanded = false;
        bool selected = false;
    };

    explicit NoteTreeModel(QObject *parent = nullptr);

    // Titles over 50 characters show their first 47 and "...".
    static QString displayTitle(const QString &title);

    void rebuild(const QList<Note> &topLevel, const QSet<QString> &expanded,
                 const QHash<QString, QList<Note>> &children,
                 const std::optional<QString> &selectedId);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Row> &rows() const { return m_rows; }
    Q_INVOKABLE int indexOfId(const QString &id) const;
    Q_INVOKABLE QString idAt(int row) const;

signals:
    void countChanged();

private:
    void apply(QList<Row> next);

    QList<Row> m_rows;
};
