#include "note_search.h"

#include "app_error.h"
#include "database_service.h"
#include "message_record.h"
#include "read_connection.h"

#include <QSet>
#include <QSqlDatabase>

#include <algorithm>

namespace {
// Words before the match, and the most the line holds.
constexpr qsizetype kSnippetBefore = 30;
constexpr qsizetype kSnippetLength = 120;

// The first matching text of a note: its own text, else the content of one
// of its messages (not the stored form's keys).
QString firstMatchingText(const QSqlDatabase &db, const QString &noteId,
                          const QRegularExpression &match) {
    if (QString piece = NoteSearch::snippet(
            DatabaseService::noteContentOn(db, noteId).value_or(QString()), match);
        !piece.isEmpty())
        return piece;
    const std::optional<QString> stored = DatabaseService::conversationMessagesOn(db, noteId);
    if (!stored)
        return {};
    MessageRecords messages;
    try {
        messages = decodeMessageRecords(*stored);
    } catch (const AppError &) {
        return {}; // a damaged conversation has no snippet; it is said where it is opened
    }
    for (const MessageRecord &message : std::as_const(messages)) {
        if (QString piece = NoteSearch::snippet(message.content, match); !piece.isEmpty())
            return piece;
    }
    return {};
}

// Adds the folder paths of the result's items, and the snippets of its first
// notes (fewer for the first results sent ahead) that `looked` does not hold yet.
void describe(NoteSearch::Result &result, const QSqlDatabase &db, const QList<Note> &folders,
              const QRegularExpression &match, QSet<QString> &looked) {
    result.folderPaths = NoteSearch::folderPaths(result.notes, folders);
    if (match.pattern().isEmpty())
        return;
    const int snippets =
        result.complete ? NoteSearch::kSnippetResults : NoteSearch::kFirstSnippetResults;
    for (const Note &note :
         result.notes.first(std::min<qsizetype>(result.notes.size(), snippets))) {
        if (note.isFolder == 1 || !note.id || looked.contains(*note.id))
            continue;
        looked.insert(*note.id);
        if (QString piece = firstMatchingText(db, *note.id, match); !piece.isEmpty())
            result.snippets.insert(*note.id, piece);
    }
}

} // namespace

void NoteSearch::run(const QString &filePath, const QString &text, const Deliver &deliver) {
    Result result;
    try {
        const ReadConnection connection(filePath);
        const QSqlDatabase &db = connection.db();
        const QList<Note> folders = DatabaseService::foldersOn(db);
        const QRegularExpression match = matcher(text);
        QSet<QString> looked;
        DatabaseService::SearchPage first =
            DatabaseService::searchNewestNotesOn(db, text, kFirstResults);
        result.notes = std::move(first.notes);
        result.complete = first.complete;
        describe(result, db, folders, match, looked);
        if (!result.complete) {
            if (!deliver(result))
                return;
            result.notes = DatabaseService::searchNotesOn(db, text);
            result.complete = true;
            describe(result, db, folders, match, looked);
        }
    } catch (const AppError &error) {
        result = {};
        result.error = error.message();
    }
    deliver(result);
}

QString NoteSearch::snippet(const QString &text, const QRegularExpression &match) {
    const QRegularExpressionMatch found = match.match(text);
    if (!found.hasMatch() || found.capturedLength() == 0)
        return {};
    qsizetype from = std::max<qsizetype>(0, found.capturedStart() - kSnippetBefore);
    // Start at a word, and never inside a surrogate pair.
    if (from > 0) {
        const qsizetype space = text.indexOf(u' ', from);
        if (space >= 0 && space < found.capturedStart())
            from = space + 1;
        else if (text.at(from).isLowSurrogate())
            ++from;
    }
    qsizetype end = std::min(text.size(), from + kSnippetLength);
    if (end < text.size() && text.at(end).isLowSurrogate())
        --end;
    QString piece = text.mid(from, end - from).simplified();
    if (from > 0)
        piece.prepend(QStringLiteral("… "));
    if (end < text.size())
        piece.append(QStringLiteral(" …"));
    return piece;
}

QRegularExpression NoteSearch::matcher(const QString &text) {
    // The search is "%text%" already: "%" at either end adds nothing to mark.
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text[first] == u'%')
        ++first;
    while (end > first && text[end - 1] == u'%')
        --end;
    // Literal runs are escaped whole, so that no surrogate pair is split.
    QString pattern;
    QString literal;
    for (const QChar c : QStringView(text).sliced(first, end - first)) {
        if (c != u'%' && c != u'_') {
            literal += c;
            continue;
        }
        pattern += QRegularExpression::escape(literal) +
                   (c == u'%' ? QStringLiteral(".*?") : QStringLiteral("."));
        literal.clear();
    }
    pattern += QRegularExpression::escape(literal);
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
}

QHash<QString, QString> NoteSearch::folderPaths(const QList<Note> &items,
                                                const QList<Note> &folders) {
    QHash<QString, const Note *> byId;
    for (const Note &folder : folders)
        byId.insert(folder.id.value_or(QString()), &folder);
    QHash<QString, QString> paths;
    for (const Note &item : items) {
        QStringList titles;
        QSet<QString> seen;
        // A damaged file could make a folder its own ancestor; stop there.
        for (QString parent = item.parentId; byId.contains(parent) && !seen.contains(parent);
             parent = byId.value(parent)->parentId) {
            seen.insert(parent);
            titles.prepend(byId.value(parent)->title);
        }
        if (!titles.isEmpty())
            paths.insert(item.id.value_or(QString()), titles.join(QStringLiteral(" / ")));
    }
    return paths;
}
