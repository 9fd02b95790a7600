#pragma once

#include "note.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// One deleted item of a notebook, kept for restoring: what the trash lists.
struct TrashEntry {
    QString trashId;
    QString itemId;
    QString title;
    bool isFolder = false;
    int chatCount = 0; // the chats it holds (a chat holds itself)
    TimeStamp deletedAt;
    // The folder it was in while that is still there; none for the top level
    // and for a folder that is gone since (it then comes back at the top level).
    std::optional<QString> folderTitle;
};

// Deleted items kept in tables of their own, beside the tree: every query of
// the tree, the search and its index (kept in step by the triggers of the
// tree's tables) sees them no more, and files with a trash stay readable to
// builds that know nothing of it. An entry is an item with everything below it
// and their conversations, all under the ids they had; kept conversations
// (unreadable ones set aside) stay where they are until the entry goes for
// good. Every call runs within the caller's transaction.
namespace Trash {

// Moves `ids` (an item first, then everything below it) and their
// conversations into a new entry stamped `now`; returns the entry's id.
QString moveIn(const QSqlDatabase &db, const QStringList &ids, const QString &now);
// Puts the entry's rows back: the item into the folder it was in, or at the
// top level when that folder is gone. Returns the item's id.
QString restore(const QSqlDatabase &db, const QString &trashId);
// Newest first.
QList<TrashEntry> entries(const QSqlDatabase &db);
// Whether the item lies in the trash.
bool holds(const QSqlDatabase &db, const QString &itemId);

// Remove entries for good, with their kept conversations.
void remove(const QSqlDatabase &db, const QString &trashId);
void removeAll(const QSqlDatabase &db);
void removeDeletedBefore(const QSqlDatabase &db, const TimeStamp &time);
// Whether any entry was deleted before `time`: a read, so that a file with
// nothing to remove is not locked for writing.
bool holdsDeletedBefore(const QSqlDatabase &db, const TimeStamp &time);

} // namespace Trash
