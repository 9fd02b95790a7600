#pragma once

#include "note.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <functional>

// One search of a notebook, made away from the window's thread on a read-only
// connection of its own, with the folder each result lies in.
class NoteSearch {
public:
    struct Result {
        QList<Note> notes;                   // newest first, as the store gives them
        QHash<QString, QString> folderPaths; // item id → "Work / Drafts"; none at the top level
        // Item id → the words around the first match in the note's text or its
        // conversation's messages, for the first results.
        QHash<QString, QString> snippets;
        QString error; // empty when the search ran
        // False for the newest results sent ahead: all of them follow.
        bool complete = true;
    };

    // The newest results, sent ahead of the rest: a few screens of the list.
    static constexpr int kFirstResults = 50;
    // Results past these many come without a snippet: each one reads a conversation.
    static constexpr int kSnippetResults = 100;
    // The first results sent ahead have snippets for the rows a list shows at
    // first; the others' come with all the results.
    static constexpr int kFirstSnippetResults = 20;

    // Hears a result; returns whether the next one is still wanted.
    using Deliver = std::function<bool(const Result &)>;

    // Safe on any thread; reads the notebook file at filePath. Delivers the
    // newest kFirstResults results as soon as they are known and then all of
    // them (the first ones again, first), or all of them (or the error) at once.
    static void run(const QString &filePath, const QString &text, const Deliver &deliver);

    // What the search text matches in a title: "%" and "_" stand for any text
    // and any one character, as in the store's LIKE; letters in any case. A
    // text of only "%" marks nothing (the pattern is empty).
    static QRegularExpression matcher(const QString &text);

    // A line of `text` around the first match: a few words before it, more
    // after, spaces and line breaks as single spaces, "…" where cut; "" when
    // nothing matches.
    static QString snippet(const QString &text, const QRegularExpression &match);

    // The titles of the folders above each item, outermost first.
    static QHash<QString, QString> folderPaths(const QList<Note> &items,
                                               const QList<Note> &folders);
};
