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
QString firstMatchingText(const QSqlDatabase &db, const Note &note,
                          const QRegularExpression &match) {
    if (QString piece = NoteSearch::snippet(note.content.value_or(QString()), match);
        !piece.isEmpty())
        return piece;
    const std::optional<QString> stored = DatabaseService::conversationMessagesOn(db, *note.id);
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

QHash<QString, QString> snippets(const QSqlDatabase &db, const QList<Note> &notes,
                                 const QRegularExpression &match) {
    QHash<QString, QString> out;
    if (match.pattern().isEmpty())
        return out;
    for (const Note &note :
         notes.first(std::min<qsizetype>(notes.size(), NoteSearch::kSnippetResults))) {
        if (note.isFolder == 1 || !note.id)
            continue;
        if (QString piece = firstMatchingText(db, note, match); !piece.isEmpty())
            out.insert(*note.id, piece);
    }
    return out;
}

} // namespace

NoteSearch::Result NoteSearch::run(const QString &filePath, const QString &notebookId,
                                   const QString &text) {
    Result result;
    try {
        const ReadConnection connection(filePath);
        result.notes = DatabaseService::searchNotesOn(connection.db(), notebookId, text);
        result.folderPaths = folderPaths(result.notes, DatabaseService::foldersOn(connection.db()));
        result.snippets = snippets(connection.db(), result.notes, matcher(text));
    } catch (const AppError &error) {
        result.error = error.message();
    }
    return result;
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
