#include "note_search.h"

#include "app_error.h"
#include "database_service.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>

#include <atomic>

namespace {
QString nextConnectionName() {
    static std::atomic<int> counter = 0;
    return QStringLiteral("verbisle_search_%1").arg(++counter);
}
} // namespace

NoteSearch::Result NoteSearch::run(const QString &filePath, const QString &notebookId,
                                   const QString &text) {
    Result result;
    const QString connection = nextConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(filePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        try {
            if (!db.open())
                throw AppError(QStringLiteral("Cannot open notebook file %1: %2")
                                   .arg(filePath, db.lastError().text()));
            result.notes = DatabaseService::searchNotesOn(db, notebookId, text);
            result.folderPaths = folderPaths(result.notes, DatabaseService::foldersOn(db));
        } catch (const AppError &error) {
            result.error = error.message();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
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
