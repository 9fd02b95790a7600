#pragma once

#include "note.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

// One search of a notebook, made away from the window's thread on a read-only
// connection of its own, with the folder each result lies in.
class NoteSearch {
public:
    struct Result {
        QList<Note> notes;                   // newest first, as the store gives them
        QHash<QString, QString> folderPaths; // item id → "Work / Drafts"; none at the top level
        QString error;                       // empty when the search ran
    };

    // Safe on any thread; reads the notebook file at filePath.
    static Result run(const QString &filePath, const QString &notebookId, const QString &text);

    // What the search text matches in a title: "%" and "_" stand for any text
    // and any one character, as in the store's LIKE; letters in any case. A
    // text of only "%" marks nothing (the pattern is empty).
    static QRegularExpression matcher(const QString &text);

    // The titles of the folders above each item, outermost first.
    static QHash<QString, QString> folderPaths(const QList<Note> &items,
                                               const QList<Note> &folders);
};
