#pragma once

#include "database_service.h"

#include <QString>

#include <functional>

// Export of a chat, a folder or a whole notebook to files, and import of such
// files as new items. Two formats:
// - Markdown: one .md file per chat (front matter with title, model and dates,
//   then each message after a marker line), folders as directories;
// - JSON: one file with the tree and every record (see the README).
// Every failure is thrown as AppError, with nothing half-written: an export
// is renamed into place only once complete, an import is one transaction.
namespace NotebookTransfer {

enum class Format { Markdown, Json };

// "md" or "json"; throws AppError for anything else.
Format formatNamed(const QString &name);

struct Counts {
    int chats = 0;
    int folders = 0;
};

// What an export writes: read and written out on any thread.
struct Snapshot {
    QString notebook;
    bool whole = true; // the notebook's items, or one item
    std::vector<ItemTree> trees;

    // A folder or the notebook as Markdown is a directory; the rest one file.
    bool isDirectory(Format format) const;
};

// The item (noteId), or the whole notebook when noteId is empty, read on a
// connection of the caller's own (see ReadConnection).
Snapshot readForExport(const QSqlDatabase &db, const QString &notebook, const QString &noteId);
// Writes to `target`: a file, or, when the snapshot is a directory, a
// directory that must not exist yet. Overwrites a file.
Counts writeExport(const Snapshot &snapshot, Format format, const QString &target);
// Both in one, once the store's background saves are on disk.
Counts exportTo(DatabaseService &store, const QString &notebook, const QString &noteId,
                Format format, const QString &target);

// A file or folder name made from a title: no path separators or characters
// file systems refuse, no leading dot, at most about 120 bytes; never empty.
QString safeFileName(const QString &title);
// `name` + `suffix` in `folder`, or "name (2)" + suffix and so on when that
// is taken (by any case of the name).
QString freePathIn(const QString &folder, const QString &name, const QString &suffix = QString());

struct Imported {
    QString id; // the new item's
    bool isFolder = false;
    Counts counts;
};

// An export read and checked whole, before anything is stored; on any thread.
struct ReadImport {
    QString notebook;  // the notebook it came from
    bool whole = true; // a notebook's items, not one item
    std::vector<ItemTree> items;
    Counts counts;
};
ReadImport readImport(const QString &path);
// What an import stores: a single chat or folder as itself, a notebook's
// items in a new folder titled folderTitle.
ItemTree importedRoot(ReadImport read, const QString &folderTitle);

// Reads an export (JSON, or one chat as Markdown) and stores it under
// parentId with new ids, the items of a notebook in a folder titled
// folderTitle(notebook name).
Imported importFile(DatabaseService &store, const QString &notebook, const QString &path,
                    const QString &parentId,
                    const std::function<QString(const QString &notebookName)> &folderTitle);

} // namespace NotebookTransfer
