/*
 * Keeps the notebooks, each a SQLite file in a support folder, and reads and writes their items,
 * conversations and trash. The calling thread has at most one notebook open at a time, through
 * _openNotebook. On a notebook's first open in a session, _openNotebook records whether the file
 * is read-only and queues an integrity check, a search-index build and a trash purge on the
 * background writer, in that order. Reads go through _switchDatabase, which first drains the
 * writer, and writes go through _switchForWriting, which also refuses read-only notebooks.
 * Background saves pass through _writeInBackground. Read-only reasons sit behind a mutex because
 * the writer's thread sets them too.
 */
#include "database_service.h"

#include "app_error.h"
#include "common_util.h"
#include "search_index.h"
#include "sql_statements.h"
#include "store_logging.h"
#include "trash.h"
#include "user_notices.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>

namespace {
// The name of the calling thread's connection. Only one notebook is open under it at a time.
const QString kConnectionName = QStringLiteral("verbisle_notebook");
// A step of building the search index: rows added between two time checks,
// and about how long a step holds the file.
constexpr qint64 kIndexRowsAtOnce = 20;
constexpr qint64 kIndexStepMs = 80;
const QString kPathNotInitialized = QStringLiteral("Database path not initialized");
const QString kNoteNotFound = QStringLiteral("Note not found");
const QString kTitleItems = QStringLiteral("titleitems");
const QString kConversations = QStringLiteral("conversations");
// SQLite's primary result codes for a damaged file.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// Wraps an identifier in double quotes and doubles any quote inside it, so a"b becomes "a""b".
QString quoted(const QString &identifier) {
    return u'"' + QString(identifier).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The statements of the access layer the store is written against: a query
// with a WHERE text, its arguments, an ORDER BY text, a column list and a limit;
// insert of a column/value map; update and delete by a WHERE text.
QList<QVariantMap> queryRows(const QSqlDatabase &db, const QString &table, const QString &where,
                             const QVariantList &args, const QString &orderBy = QString(),
                             const QStringList &columns = {}, int limit = -1) {
    QString sql = QStringLiteral("SELECT ");
    if (columns.isEmpty()) {
        sql += u'*';
    } else {
        QStringList names;
        for (const QString &column : columns)
            names << quoted(column);
        sql += names.join(QStringLiteral(", "));
    }
    // Table, where and orderBy go into the SQL as they are. Only the values in args are bound, so
    // callers pass fixed text there.
    sql += QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ") + where;
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    // A negative limit, the default -1, adds no LIMIT clause. A limit of 0 is passed on and
    // returns no rows.
    if (limit >= 0)
        sql += QStringLiteral(" LIMIT ") + QString::number(limit);

    QSqlQuery query = exec(db, sql, args);
    QList<QVariantMap> rows;
    // The names once, in key order, so that every row's map is filled from its
    // end: listing a folder reads a thousand rows at start-up.
    const QSqlRecord record = query.record();
    QList<std::pair<QString, int>> fields;
    for (int i = 0; i < record.count(); ++i)
        fields.append({record.fieldName(i), i});
    // Example: for the columns title and id, fields becomes (id,1),(title,0), so every row map
    // gets id and then title appended at its end.
    std::sort(fields.begin(), fields.end());
    while (query.next()) {
        QVariantMap row;
        for (const auto &[name, index] : fields)
            row.insert(row.cend(), name, query.value(index));
        rows.append(std::move(row));
    }
    // An error while stepping makes query.next() stop early. It is checked here, so a partial read
    // throws instead of returning fewer rows.
    if (query.lastError().isValid())
        throw AppError(errorText(query.lastError()));
    return rows;
}

// Columns follow the map's key order, quoted, and every value is bound to its own ? placeholder.
void insertRow(const QSqlDatabase &db, const QString &table, const QVariantMap &values) {
    QStringList columns, places;
    QVariantList args;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        columns << quoted(it.key());
        places << QStringLiteral("?");
        args << it.value();
    }
    exec(db,
         QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
             .arg(table, columns.join(QStringLiteral(", ")), places.join(QStringLiteral(", "))),
         args);
}

void updateRows(const QSqlDatabase &db, const QString &table, const QVariantMap &values,
                const QString &where, const QVariantList &whereArgs) {
    QStringList sets;
    QVariantList args;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        sets << quoted(it.key()) + QStringLiteral(" = ?");
        args << it.value();
    }
    // The SET values are bound first and the WHERE arguments after them, in the order of the ?
    // marks in the statement.
    exec(db,
         QStringLiteral("UPDATE %1 SET %2 WHERE %3")
             .arg(table, sets.join(QStringLiteral(", ")), where),
         args + whereArgs);
}

void deleteRows(const QSqlDatabase &db, const QString &table, const QString &where,
                const QVariantList &args) {
    exec(db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where), args);
}

// What a search reads of each item: all but its text (the list does not show
// it, and it is the bulk of a note).
const QStringList kSearchColumns = {QStringLiteral("id"),        QStringLiteral("title"),
                                    QStringLiteral("is_folder"), QStringLiteral("parent_id"),
                                    QStringLiteral("tags"),      QStringLiteral("created_at"),
                                    QStringLiteral("updated_at")};

// Items whose title holds the pattern, and notes whose text or conversation
// does: what a search means, and how it reads when the index cannot answer.
const QString kScanCondition = QStringLiteral(
    "title LIKE ? OR is_folder = 0 AND (content LIKE ? OR EXISTS (SELECT 1 FROM conversations "
    "WHERE titleitem_id = titleitems.id AND messages LIKE ?))");

// The same pattern fills each of the three ? marks of kScanCondition. A search for cat matches
// %cat% in the title, the content and the messages.
QVariantList scanArguments(const QString &searchText) {
    const QString pattern = u'%' + searchText + u'%';
    return {pattern, pattern, pattern};
}

// The items that `where` selects, newest first: ties go by row, so that the
// first of them and all of them come in the same order. The text order is the
// time order but where a file mixes a space and a "T" before the hour: the
// sort mends that.
QList<Note> searchResults(const QSqlDatabase &db, const QString &where, const QVariantList &args,
                          int limit = -1) {
    QList<Note> notes;
    for (const QVariantMap &row :
         queryRows(db, kTitleItems, where, args, QStringLiteral("updated_at DESC, rowid DESC"),
                   kSearchColumns, limit))
        notes.append(Note::fromMap(row));
    // A stable sort keeps the SQL order among equal timestamps, so the rowid tie-break survives
    // the re-sort.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note &a, const Note &b) { return a.updatedAt > b.updatedAt; });
    return notes;
}

// An absent id binds as SQL NULL, and NULL never equals anything under "= ?", so such a lookup
// finds no row.
QVariant orNull(const std::optional<QString> &text) {
    return text ? QVariant(*text) : QVariant();
}

// Changing the title also stamps updated_at, which moves the item up in the newest-first orders
// and searches.
void writeTitle(const QSqlDatabase &db, const QString &noteId, const QString &title,
                const QString &now) {
    updateRows(db, kTitleItems,
               {{QStringLiteral("title"), title}, {QStringLiteral("updated_at"), now}},
               QStringLiteral("id = ?"), {noteId});
}

// Copies the conversation row, as it is, into the table of kept conversations.
void keepConversation(const QSqlDatabase &db, const QVariant &rowId, const QString &now) {
    // The table is created on first use, so files that never kept a conversation do not have it.
    // Readers ask hasTable first.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id TEXT NOT NULL, "
                            "titleitem_id TEXT NOT NULL, messages TEXT, model_id TEXT, "
                            "created_at TEXT, updated_at TEXT, kept_at TEXT NOT NULL)")
                 .arg(kKeptConversations));
    // Copies by column position: the SELECT lists the columns in the created table's order, with
    // the ? for kept_at last.
    exec(db,
         QStringLiteral("INSERT INTO %1 SELECT id, titleitem_id, messages, model_id, created_at, "
                        "updated_at, ? FROM conversations WHERE id = ?")
             .arg(kKeptConversations),
         {now, rowId});
}

// A chat's own system instruction lives in a column that files get when a
// chat first has one: readers that do not know it read the file as before.
const QString kSystemPromptColumn = QStringLiteral("system_prompt");

// The columns the table has now. Rows are read by name: Qt's SQLite driver
// sizes a row by the statement as first prepared, and a column added by
// another connection meanwhile would make "SELECT *" return one more.
QStringList conversationColumns(const QSqlDatabase &db) {
    return tableColumns(db, kConversations);
}

// Writes the instruction when the chat has one or the file already keeps them.
void writeSystemPrompt(const QSqlDatabase &db, const QVariant &rowId,
                       const std::optional<QString> &prompt) {
    // The column is added only when a prompt is to be stored. Once it exists, every write sets it,
    // so an absent prompt clears an older one to NULL.
    const bool hasColumn = conversationColumns(db).contains(kSystemPromptColumn);
    if (!prompt && !hasColumn)
        return;
    if (!hasColumn)
        exec(db, QStringLiteral("ALTER TABLE conversations ADD COLUMN %1 TEXT")
                     .arg(kSystemPromptColumn));
    exec(db,
         QStringLiteral("UPDATE conversations SET %1 = ? WHERE id = ?").arg(kSystemPromptColumn),
         {prompt ? QVariant(*prompt) : QVariant(QMetaType::fromType<QString>()), rowId});
}

// Inserts the chat's conversation row, or updates the one it has (the first,
// in files that hold more than one), in one transaction so that two processes
// saving a new chat at once make one row. The text is bound as UTF-8 bytes and
// stored as text: a long conversation is not widened on its way. Returns
// whether records written elsewhere were merged in.
bool writeConversation(const QSqlDatabase &db, const QString &chatId, const ConversationSave &save,
                       const QString &now) {
    return inTransaction(db, [&] {
        // A chat deleted while its reply streamed: its last save must neither
        // bring its item back nor leave a conversation without one.
        if (Trash::holds(db, chatId))
            return false;
        // The item is created only when the save carries one and no row with this id exists yet,
        // so a repeated first save does not collide on the primary key.
        if (save.newNote && queryRows(db, kTitleItems, QStringLiteral("id = ?"), {chatId},
                                      QString(), {QStringLiteral("id")}, 1)
                                .isEmpty()) {
            QVariantMap values = save.newNote->copyWith({.id = chatId}).toMap();
            // titleitems has no notebook_id column, so the key is dropped from the map before the
            // insert.
            values.remove(QStringLiteral("notebook_id"));
            insertRow(db, kTitleItems, values);
        }
        // With limit 1 and no order, the row used is whichever one SQLite returns first.
        const QList<QVariantMap> existing =
            queryRows(db, kConversations, QStringLiteral("titleitem_id = ?"), {chatId}, QString(),
                      {QStringLiteral("id"), QStringLiteral("updated_at")}, 1);
        if (existing.isEmpty()) {
            const QString rowId = CommonUtil::generateCompactUuid();
            exec(db,
                 QStringLiteral("INSERT INTO conversations (id, titleitem_id, messages, model_id, "
                                "created_at, updated_at) VALUES (?, ?, CAST(? AS TEXT), ?, ?, ?)"),
                 {rowId, chatId, save.messages, save.modelId, now, now});
            writeSystemPrompt(db, rowId, save.systemPrompt);
            // A newly created row has merged nothing, so the caller hears that no foreign records
            // were taken in.
            return false;
        }
        const QVariant rowId = existing.first().value(QStringLiteral("id"));
        QByteArray merged;
        // A merge is tried only when the save carries both a merge function and a stamp, and the
        // stored updated_at differs from that stamp, which means another writer saved after this
        // chat last did.
        const bool changedElsewhere =
            save.merge && save.stamp &&
            existing.first().value(QStringLiteral("updated_at")).toString() != save.stamp->get();
        if (changedElsewhere) {
            // The stored text is read as a blob, so the merge receives its UTF-8 bytes unchanged.
            QSqlQuery stored = exec(
                db, QStringLiteral("SELECT CAST(messages AS BLOB) FROM conversations WHERE id = ?"),
                {rowId});
            const QByteArray storedText =
                stored.next() ? stored.value(0).toByteArray() : QByteArray();
            // finish releases the read statement before the same connection updates the row.
            stored.finish();
            // When the merge returns nothing, the stored version is first copied to the kept
            // table. This save then overwrites the row.
            if (std::optional<QByteArray> text = save.merge(storedText))
                merged = std::move(*text);
            else
                keepConversation(db, rowId, now);
        }
        exec(db,
             QStringLiteral("UPDATE conversations SET messages = CAST(? AS TEXT), model_id = ?, "
                            "updated_at = ? WHERE id = ?"),
             {merged.isNull() ? save.messages : merged, save.modelId, now, rowId});
        writeSystemPrompt(db, rowId, save.systemPrompt);
        return !merged.isNull();
    });
}

// A notebook name becomes a file name: it must not lead out of the folder.
void checkNotebookName(const QString &name) {
    // Rejects "..", both kinds of slash, and NUL. An empty name is caught by checkNewNotebookName.
    if (name == QStringLiteral("..") || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(QChar(0)))
        throw AppError(QStringLiteral("Invalid notebook name: %1").arg(name));
}

// SQLite keeps a rollback journal (or a write-ahead log) beside the file
// while it writes: it belongs to the notebook as much as the file does.
const QStringList kSideFileSuffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                       QStringLiteral("-shm")};

// Owner write permission is what a user takes away to keep a file unchanged;
// honour it even for a process that could write anyway.
bool isReadOnly(const QFileInfo &file) {
    // A file counts as read-only when this process cannot write it, or when none of the owner,
    // group or other write bits is set.
    return !file.isWritable() ||
           !(file.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
}

void postReadOnlyNotice(const QString &notebookName, const QString &reason) {
    UserNotices::instance().post(
        QStringLiteral("notice.notebook.read_only"),
        QStringLiteral("The notebook \"%1\" opens read-only").arg(notebookName), reason);
}

// The only ORDER BY texts getNotes accepts. The function-local static is built once and then
// shared.
const QStringList &noteOrders() {
    static const QStringList orders = {QStringLiteral("updated_at DESC"),
                                       QStringLiteral("updated_at ASC"),
                                       QStringLiteral("title ASC"), QStringLiteral("title DESC")};
    return orders;
}
} // namespace

void DatabaseService::loadDriver() {
    // A connection of this thread's own, made and dropped: the driver's
    // plugin stays loaded for the process.
    const QString name =
        QStringLiteral("driver-warm-up-%1").arg(quintptr(QThread::currentThreadId()));
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    QSqlDatabase::removeDatabase(name);
}

DatabaseService &DatabaseService::instance() {
    // Never destroyed: Qt's SQL globals may be gone by the time statics are.
    static auto *service = new DatabaseService;
    return *service;
}

// The folder path must be set before loadNotebooks, because initializeLocal throws when it is
// empty.
void DatabaseService::initialize() {
    m_folderPath = QDir(CommonUtil::getSupportFilePathDir())
                       .filePath(QStringLiteral("Verbisle/conversations"));
    loadNotebooks();
}

void DatabaseService::loadNotebooks() {
    initializeLocal();
}

// Closing the open notebook first also waits for any queued background writes, and only then is
// the list rebuilt from the folder.
void DatabaseService::initializeLocal() {
    closeCurrentDatabase();
    if (m_folderPath.isEmpty())
        throw AppError(kPathNotInitialized);
    QDir folder(m_folderPath);
    if (!folder.exists() && !QDir().mkpath(m_folderPath))
        throw AppError(QStringLiteral("Cannot create the notebook folder: ") + m_folderPath);
    qCDebug(lcStore).noquote() << QStringLiteral("Database path: ") + m_folderPath;

    QStringList paths;
    // Hidden and system entries are listed as well, so only the extension decides what counts as a
    // notebook.
    const QFileInfoList entries = folder.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (entry.filePath().endsWith(kFileExtension))
            paths << entry.filePath();
    }
    // QString ordering compares UTF-16 values, so the list is case-sensitive and puts capitals
    // before lower-case letters.
    std::sort(paths.begin(), paths.end());

    m_notebooks.clear();
    for (const QString &path : paths) {
        const QString fileName = QFileInfo(path).fileName();
        // The notebook name is the file name minus kFileExtension: a file Work plus the extension
        // becomes the notebook Work.
        m_notebooks.append(Notebook::local(fileName.chopped(kFileExtension.size())));
    }
}

QList<Notebook> DatabaseService::getNotebooks() const {
    if (m_folderPath.isEmpty())
        throw AppError(kPathNotInitialized);
    return m_notebooks;
}

// Every notebook made here is local, and only the name is taken from the argument.
QString DatabaseService::createNotebook(const Notebook &notebook) {
    return createLocalNotebook(notebook.name).name;
}

Notebook DatabaseService::createLocalNotebook(const QString &name) {
    if (m_folderPath.isEmpty())
        throw AppError(kPathNotInitialized);
    checkNotebookName(name);
    const TimeStamp now = TimeStamp::now();
    const Notebook notebook = Notebook::local(name);
    // A notebook already listed under this name is replaced rather than added a second time.
    const auto present = std::find_if(m_notebooks.begin(), m_notebooks.end(),
                                      [&](const Notebook &n) { return n.name == name; });
    if (present != m_notebooks.end())
        *present = notebook;
    else
        m_notebooks.append(notebook);

    // A file that does not exist yet is created and given its schema on open. A notebook marked
    // read-only throws here, before the default item is written.
    const QSqlDatabase &db = _switchForWriting(name);
    // Every new notebook starts with one top-level item titled Default under parent 0.
    insertRow(db, kTitleItems,
              {{QStringLiteral("id"), CommonUtil::generateCompactUuid()},
               {QStringLiteral("title"), QStringLiteral("Default")},
               {QStringLiteral("content"), QStringLiteral("")},
               {QStringLiteral("tags"), QStringLiteral("")},
               {QStringLiteral("is_folder"), 0},
               {QStringLiteral("parent_id"), QStringLiteral("0")},
               {QStringLiteral("created_at"), now.toString()},
               {QStringLiteral("updated_at"), now.toString()}});
    return notebook;
}

void DatabaseService::selectNotebook(const Notebook &notebook) {
    // An empty id means no notebook was chosen, and the open one stays open.
    if (notebook.id.isEmpty())
        return;
    _switchDatabase(notebook.name);
}

DatabaseService::NameCheck DatabaseService::checkNewNotebookName(const QString &name,
                                                                 const QString &renaming) const {
    // Room for the extension within the usual 255 bytes of a file name.
    constexpr qsizetype kMaxNameBytes = 200;
    // A name made only of whitespace counts as empty.
    if (name.trimmed().isEmpty())
        return NameCheck::Empty;
    try {
        checkNotebookName(name);
    } catch (const AppError &) {
        return NameCheck::Invalid;
    }
    // The limit counts UTF-8 bytes: 200 ASCII letters pass, but 67 characters of three bytes each
    // (201 bytes) do not.
    if (name.toUtf8().size() > kMaxNameBytes)
        return NameCheck::Invalid;
    // The comparison ignores case, so Work and work count as one name. The notebook being renamed
    // is left out of the comparison.
    const bool taken =
        std::any_of(m_notebooks.cbegin(), m_notebooks.cend(), [&](const Notebook &n) {
            return n.name != renaming && n.name.compare(name, Qt::CaseInsensitive) == 0;
        });
    // A file on disk under the name also counts as taken, even when the list lacks it. A rename
    // that keeps the same name skips this test and returns Fine.
    if (taken || (name != renaming && QFileInfo::exists(notebookFilePath(name))))
        return NameCheck::Taken;
    return NameCheck::Fine;
}

void DatabaseService::requireNewNotebookName(const QString &name, const QString &renaming) const {
    switch (checkNewNotebookName(name, renaming)) {
    case NameCheck::Fine:
        return;
    case NameCheck::Empty:
        throw AppError(QStringLiteral("A notebook needs a name"));
    case NameCheck::Invalid:
        throw AppError(QStringLiteral("Invalid notebook name: %1").arg(name));
    case NameCheck::Taken:
        throw AppError(QStringLiteral("A notebook named %1 is there already").arg(name));
    }
}

void DatabaseService::renameNotebook(const QString &name, const QString &newName) {
    if (m_folderPath.isEmpty())
        throw AppError(kPathNotInitialized);
    checkNotebookName(name);
    const QString from = notebookFilePath(name);
    if (!QFileInfo::exists(from))
        throw AppError(QStringLiteral("No notebook named %1").arg(name));
    // The old name is passed as renaming, so the notebook's own entry is not reported as a clash.
    requireNewNotebookName(newName, name);
    if (newName == name)
        return;
    const QString to = notebookFilePath(newName);
    // Both branches drain the writer, whose thread removes its connection before it ends. The open
    // notebook's own connection is also closed, so nothing holds the file while it is renamed.
    if (m_openNotebook == name)
        closeCurrentDatabase();
    else
        waitForBackgroundSaves();
    if (!QFile::rename(from, to))
        throw AppError(QStringLiteral("Cannot rename the notebook file %1").arg(from));
    // Side files are moved only when they are present, so SQLite finds them beside the file under
    // its new name.
    for (const QString &suffix : kSideFileSuffixes) {
        if (QFileInfo::exists(from + suffix))
            QFile::rename(from + suffix, to + suffix);
    }
    for (Notebook &notebook : m_notebooks) {
        if (notebook.name == name)
            notebook = Notebook::local(newName);
    }
    // The first-open mark and any read-only reason follow the new name, so the checks are not
    // queued again after a rename.
    if (m_checked.remove(name))
        m_checked.insert(newName);
    const std::lock_guard lock(m_readOnlyMutex);
    if (m_readOnly.contains(name))
        m_readOnly.insert(newName, m_readOnly.take(name));
}

void DatabaseService::deleteNotebook(const QString &name) {
    if (m_folderPath.isEmpty())
        throw AppError(kPathNotInitialized);
    checkNotebookName(name);
    const QString path = notebookFilePath(name);
    if (!QFileInfo::exists(path))
        throw AppError(QStringLiteral("No notebook named %1").arg(name));
    if (m_openNotebook == name)
        closeCurrentDatabase();
    else
        waitForBackgroundSaves();
    if (!QFile::remove(path))
        throw AppError(QStringLiteral("Cannot remove the notebook file %1").arg(path));
    // Side files are removed without checking first whether they exist.
    for (const QString &suffix : kSideFileSuffixes)
        QFile::remove(path + suffix);
    // Everything kept under the name is dropped, so a later notebook with the same name is checked
    // afresh on its first open.
    m_notebooks.removeIf([&name](const Notebook &notebook) { return notebook.name == name; });
    m_checked.remove(name);
    const std::lock_guard lock(m_readOnlyMutex);
    m_readOnly.remove(name);
}

qint64 DatabaseService::notebookFileSize(const QString &name) const {
    if (m_folderPath.isEmpty())
        throw AppError(kPathNotInitialized);
    checkNotebookName(name);
    const QFileInfo file(notebookFilePath(name));
    if (!file.exists())
        throw AppError(QStringLiteral("No notebook named %1").arg(name));
    // The size of the main file alone, without its side files.
    return file.size();
}

void DatabaseService::initializeNotebookDb(const QString &notebookId) {
    // The argument is passed on as the notebook name.
    _switchDatabase(notebookId);
}

void DatabaseService::closeCurrentDatabase() {
    // Queued writes finish before the connection goes. m_db is reset before removeDatabase,
    // because Qt keeps a connection, with a warning, while a QSqlDatabase handle to it still
    // exists.
    waitForBackgroundSaves();
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnectionName);
    }
    m_openNotebook.clear();
}

// After reset, every method that needs the folder throws until initialize runs again, and each
// notebook is checked afresh on its next open.
void DatabaseService::reset() {
    closeCurrentDatabase();
    m_folderPath.clear();
    m_notebooks.clear();
    m_checked.clear();
    const std::lock_guard lock(m_readOnlyMutex);
    m_readOnly.clear();
}

QString DatabaseService::notebookFilePath(const QString &notebookName) const {
    return QDir(m_folderPath).filePath(notebookName + kFileExtension);
}

const QSqlDatabase &DatabaseService::_switchDatabase(const QString &notebookName) {
    // Every switch drains the background queue first, so reads on this connection see every write
    // queued before them.
    waitForBackgroundSaves();
    return _openNotebook(notebookName);
}

const QSqlDatabase &DatabaseService::_switchForWriting(const QString &notebookName) {
    // The check comes after opening, because the first open is what records a read-only file's
    // reason.
    const QSqlDatabase &db = _switchDatabase(notebookName);
    _checkWritable(notebookName);
    return db;
}

QString DatabaseService::readOnlyReason(const QString &notebookName) const {
    const std::lock_guard lock(m_readOnlyMutex);
    // An empty string means writable. The lock is needed because the writer's thread sets reasons.
    return m_readOnly.value(notebookName);
}

// Said once per notebook; the writer's thread may call it too, the notice is
// then posted by the caller on the UI thread.
void DatabaseService::_setReadOnly(const QString &notebookName, const QString &reason) {
    const std::lock_guard lock(m_readOnlyMutex);
    m_readOnly.insert(notebookName, reason);
}

void DatabaseService::_checkWritable(const QString &notebookName) const {
    // Throws with the stored reason, so a write fails before anything is executed.
    const QString reason = readOnlyReason(notebookName);
    if (!reason.isEmpty())
        throw AppError(
            QStringLiteral("The notebook \"%1\" is open read-only: %2").arg(notebookName, reason));
}

// A damaged page goes unnoticed until something reads it, and a write near it
// spreads the damage: a notebook is checked the first time it is opened, on
// the writer's thread, before any write queued after it.
void DatabaseService::_checkInBackground(const QString &notebookName) {
    m_writer.queue(
        notebookFilePath(notebookName), QStringLiteral("check"),
        [this, notebookName](const QSqlDatabase &db) {
            QSqlQuery check(db);
            QStringList problems;
            if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
                // Qt reports SQLite's extended code. Masking it with 0xff leaves the primary code,
                // so any extended corrupt code still compares equal to 11.
                const int code = check.lastError().nativeErrorCode().toInt() & 0xff;
                if (code != kSqliteCorrupt && code != kSqliteNotADatabase)
                    return; // busy or locked: not a sign of damage
                problems << errorText(check.lastError());
            }
            while (check.next())
                problems << check.value(0).toString();
            // quick_check returns the single row ok for a sound file. Anything else is a list of
            // problems.
            if (problems == QStringList{QStringLiteral("ok")})
                return;
            // Only the first three problems are joined into the reason.
            const QString reason = QStringLiteral("SQLite reports the file damaged: ") +
                                   problems.mid(0, 3).join(QStringLiteral("; "));
            _setReadOnly(notebookName, reason);
            // Throwing makes the writer report the reason as an error, and the done callback turns
            // it into the read-only notice on the queueing thread.
            throw AppError(reason);
        },
        [notebookName](const QString &error) {
            if (!error.isEmpty())
                postReadOnlyNotice(notebookName, error);
        });
}

void DatabaseService::setSearchIndexProgress(IndexProgress listener) {
    // The listener is held in a shared_ptr, so each queued step keeps the listener that was set
    // when it was queued.
    m_indexProgress = std::make_shared<IndexProgress>(std::move(listener));
}

// A file written before the index existed gets it on the writer's thread, a
// step at a time: each step is a short transaction, so saves and reads wait
// for one step at most. Searches read every text until it is built.
void DatabaseService::_indexInBackground(const QString &notebookName) {
    // share carries the fraction done from the write on the writer's thread to done. It starts at
    // 1, so a write that returns early never requeues.
    auto share = std::make_shared<double>(1);
    m_writer.queue(
        notebookFilePath(notebookName), QStringLiteral("search index"),
        [this, notebookName, listener = m_indexProgress, share](const QSqlDatabase &db) {
            // A damaged file is written no more: the check said so already.
            if (!readOnlyReason(notebookName).isEmpty())
                return;
            // The recency index is added even when the search index is already complete.
            if (!SearchIndex::hasRecencyIndex(db))
                SearchIndex::addRecencyIndex(db);
            if (SearchIndex::isReady(db))
                return;
            QElapsedTimer spent;
            spent.start();
            *share = inTransaction(db, [&] {
                if (!SearchIndex::exists(db))
                    SearchIndex::start(db);
                double done = 0;
                do
                    done = SearchIndex::step(db, kIndexRowsAtOnce);
                while (done < 1 && spent.elapsed() < kIndexStepMs);
                return done;
            });
            // Progress is reported from the writer's thread, with the fraction just reached.
            if (listener && *listener)
                (*listener)(notebookName, *share);
        },
        [this, notebookName, share](const QString &error) {
            if (!error.isEmpty()) {
                UserNotices::instance().post(
                    QStringLiteral("notice.search_index.not_built"),
                    QStringLiteral("The search index of \"%1\" could not be built; searches "
                                   "read every chat instead")
                        .arg(notebookName),
                    error);
                return;
            }
            // Not after the store was reset or closed the notebook's folder.
            if (*share < 1 && m_checked.contains(notebookName))
                _indexInBackground(notebookName);
        });
}

// Queued after the file's check, so that a damaged file is not written.
void DatabaseService::_purgeTrashInBackground(const QString &notebookName) {
    const TimeStamp cutoff =
        TimeStamp::fromDateTime(QDateTime::currentDateTime().addDays(-kTrashDays));
    m_writer.queue(
        notebookFilePath(notebookName), QStringLiteral("trash purge"),
        [this, notebookName, cutoff](const QSqlDatabase &db) {
            // Nothing is written when the notebook is marked read-only or holds no entries that
            // old.
            if (readOnlyReason(notebookName).isEmpty() && Trash::holdsDeletedBefore(db, cutoff))
                inTransaction(db, [&] {
                    Trash::removeDeletedBefore(db, cutoff);
                    return true;
                });
        },
        [notebookName](const QString &error) {
            if (!error.isEmpty())
                UserNotices::instance().post(
                    QStringLiteral("notice.trash.not_purged"),
                    QStringLiteral("Old entries of the trash of \"%1\" could not be removed")
                        .arg(notebookName),
                    error);
        });
}

const QSqlDatabase &DatabaseService::_openNotebook(const QString &notebookName) {
    // The open connection is reused only for the same notebook while it is still open. Anything
    // else closes it, which drains the writer, and opens afresh.
    if (m_db.isValid() && m_openNotebook == notebookName && m_db.isOpen())
        return m_db;
    closeCurrentDatabase();
    if (m_folderPath.isEmpty())
        throw AppError(kPathNotInitialized);
    checkNotebookName(notebookName);

    const QString path = notebookFilePath(notebookName);
    const QFileInfo file(path);
    // A file that does not exist yet is not read-only, so a new notebook is created writable.
    const bool readOnly = file.isFile() && isReadOnly(file);
    const bool firstOpen = !m_checked.contains(notebookName);
    // The reason and the notice are given only on the first open in a session, so switching back
    // does not repeat the notice.
    if (readOnly && firstOpen) {
        const QString reason = QStringLiteral("the file is read-only");
        _setReadOnly(notebookName, reason);
        postReadOnlyNotice(notebookName, reason);
    }

    QString failure;
    {
        // The local handle ends with this block, so no handle to the connection remains when it is
        // removed on failure.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
        db.setDatabaseName(path);
        // Read-only files are read as they are: no schema stamp is written.
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            failure = errorText(db.lastError());
        } else if (!readOnly) {
            try {
                _openWithVersion(db);
            } catch (const AppError &error) {
                failure = error.message();
                // The connection is closed so that the failure path can remove it.
                db.close();
            }
        }
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(kConnectionName);
        throw AppError(QStringLiteral("Cannot open notebook file %1: %2").arg(path, failure));
    }
    // Passing false only looks the connection up. It does not reopen it.
    m_db = QSqlDatabase::database(kConnectionName, false);
    m_openNotebook = notebookName;
    // The three jobs are queued once per session and only for writable files. Because the damage
    // check runs first, the index build and purge can see its verdict.
    if (firstOpen) {
        m_checked.insert(notebookName);
        if (!readOnly) {
            _checkInBackground(notebookName);
            _indexInBackground(notebookName);
            _purgeTrashInBackground(notebookName);
        }
    }
    return m_db;
}

// Brings the file to the current schema in one exclusive transaction: create a
// new (empty) file, upgrade an older one, only re-stamp a newer one.
void DatabaseService::_openWithVersion(const QSqlDatabase &db) {
    QSqlQuery query = exec(db, QStringLiteral("PRAGMA user_version"));
    if (!query.next())
        throw AppError(errorText(query.lastError()));
    // SQLite reports user_version 0 for a file it has just created, which selects building the
    // schema.
    const int version = query.value(0).toInt();
    query.finish();
    // A matching version skips the transaction, so an ordinary open writes nothing.
    if (version == kSchemaVersion)
        return;

    // The exclusive transaction keeps other connections out of the file until it commits.
    exec(db, QStringLiteral("BEGIN EXCLUSIVE"));
    try {
        if (version == 0)
            _initializeDatabase(db, kSchemaVersion);
        else if (version < kSchemaVersion)
            _upgradeDatabase(db, version, kSchemaVersion);
        // A version newer than kSchemaVersion falls through both branches and is only re-stamped
        // with the current number.
        exec(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        exec(db, QStringLiteral("COMMIT"));
    } catch (const AppError &) {
        // Rolling back leaves the file at its old version, and the error is passed on to
        // _openNotebook.
        rollback(db);
        throw;
    }
}

void DatabaseService::_initializeDatabase(const QSqlDatabase &db, int version) {
    const QString now = TimeStamp::now().toString();
    // Runs inside the caller's exclusive transaction, so a failure at any table leaves a file that
    // will be initialized again on the next open.
    exec(db, QStringLiteral("CREATE TABLE version_info (version INTEGER PRIMARY KEY, "
                            "created_at TEXT NOT NULL, updated_at TEXT NOT NULL)"));
    insertRow(db, QStringLiteral("version_info"),
              {{QStringLiteral("version"), version},
               {QStringLiteral("created_at"), now},
               {QStringLiteral("updated_at"), now}});
    exec(db,
         QStringLiteral("CREATE TABLE titleitems (id TEXT PRIMARY KEY, title TEXT NOT NULL, "
                        "is_folder INTEGER DEFAULT 0, parent_id TEXT DEFAULT '0', content TEXT, "
                        "tags TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
                        "FOREIGN KEY (parent_id) REFERENCES titleitems (id) ON DELETE CASCADE)"));
    exec(db, QStringLiteral("CREATE INDEX idx_titleitems_id ON titleitems(id)"));
    exec(db, QStringLiteral("CREATE INDEX idx_titleitems_parent_id ON titleitems(parent_id)"));
    exec(db, QStringLiteral(
                 "CREATE TABLE conversations (id TEXT PRIMARY KEY, titleitem_id TEXT NOT NULL, "
                 "messages TEXT NOT NULL, model_id TEXT NOT NULL, created_at TEXT NOT NULL, "
                 "updated_at TEXT NOT NULL, "
                 "FOREIGN KEY (titleitem_id) REFERENCES titleitems (id) ON DELETE CASCADE)"));
    exec(db, QStringLiteral(
                 "CREATE INDEX idx_conversations_titleitem_id ON conversations(titleitem_id)"));
    SearchIndex::build(db);
    SearchIndex::addRecencyIndex(db);
}

void DatabaseService::_upgradeDatabase(const QSqlDatabase &db, int oldVersion, int newVersion) {
    // Each upgrade is recorded as a row of the version table, which is created by the first
    // upgrade, with the new version and the time.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS version ("
                            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "version INTEGER NOT NULL, updated_at TEXT NOT NULL)"));
    qCDebug(lcStore).noquote() << QStringLiteral("Upgrading database from version %1 to %2")
                                      .arg(oldVersion)
                                      .arg(newVersion);
    insertRow(db, QStringLiteral("version"),
              {{QStringLiteral("version"), newVersion},
               {QStringLiteral("updated_at"), TimeStamp::now().toString()}});
}

QList<Note> DatabaseService::getNotes(const QString &notebookId, const QString &parentId,
                                      const QString &orderBy) {
    // The order is spliced into the statement, so only the known ones pass.
    if (!noteOrders().contains(orderBy))
        throw AppError(QStringLiteral("Unknown note order: ") + orderBy);
    const QSqlDatabase &db = _switchDatabase(notebookId);
    QList<Note> notes;
    // Reads every column, content included, of the direct children of parentId. '0' lists the top
    // level.
    for (const QVariantMap &row :
         queryRows(db, kTitleItems, QStringLiteral("parent_id = ?"), {parentId}, orderBy))
        notes.append(Note::fromMap(row));
    return notes;
}

Note DatabaseService::getNote(const QString &notebookId, const QString &noteId) {
    const QSqlDatabase &db = _switchDatabase(notebookId);
    const QList<QVariantMap> rows =
        queryRows(db, kTitleItems, QStringLiteral("id = ?"), {noteId}, QString(), {}, 1);
    if (rows.isEmpty())
        throw AppError(kNoteNotFound);
    return Note::fromMap(rows.first());
}

std::optional<QString> DatabaseService::getNoteContent(const QString &notebookId,
                                                       const std::optional<QString> &noteId) {
    const QSqlDatabase &db = _switchDatabase(notebookId);
    return noteId ? noteContentOn(db, *noteId) : std::nullopt;
}

std::optional<QString> DatabaseService::noteContentOn(const QSqlDatabase &db,
                                                      const QString &noteId) {
    // A missing item and an item whose content is NULL both give nullopt.
    const QList<QVariantMap> rows = queryRows(db, kTitleItems, QStringLiteral("id = ?"), {noteId},
                                              QString(), {QStringLiteral("content")});
    if (rows.isEmpty())
        return std::nullopt;
    const QVariant content = rows.first().value(QStringLiteral("content"));
    return content.isNull() ? std::nullopt : std::optional(content.toString());
}

QString DatabaseService::insertNote(const QString &notebookId, const Note &note) {
    const QSqlDatabase &db = _switchForWriting(notebookId);
    // The note's own id is replaced by a fresh one, and that id is returned.
    const QString id = CommonUtil::generateCompactUuid();
    QVariantMap values = note.copyWith({.id = id}).toMap();
    values.remove(QStringLiteral("notebook_id"));
    insertRow(db, kTitleItems, values);
    return id;
}

void DatabaseService::updateNoteTitle(const QString &notebookId, const QString &noteId,
                                      const QString &title) {
    writeTitle(_switchForWriting(notebookId), noteId, title, TimeStamp::now().toString());
}

void DatabaseService::updateNoteTitleInBackground(const QString &notebookId, const QString &noteId,
                                                  const QString &title,
                                                  BackgroundWriter::Done done) {
    // The time is taken when the save is queued. The per-note key lets a newer title for the same
    // note replace one still waiting.
    const QString now = TimeStamp::now().toString();
    _writeInBackground(
        notebookId, QStringLiteral("title ") + noteId,
        [=](const QSqlDatabase &db) { writeTitle(db, noteId, title, now); }, std::move(done),
        QStringLiteral("notice.not_saved.title"), QStringLiteral("The new title was not saved"));
}

void DatabaseService::moveNoteToParent(const QString &notebookId, const QString &noteId,
                                       const QString &parentId) {
    const QSqlDatabase &db = _switchForWriting(notebookId);
    // A folder moved below itself would leave its subtree unreachable.
    if (_liesWithin(db, noteId, parentId))
        throw AppError(QStringLiteral("Cannot move an item into itself or into an item below it"));
    updateRows(db, kTitleItems, {{QStringLiteral("parent_id"), parentId}}, QStringLiteral("id = ?"),
               {noteId});
}

void DatabaseService::deleteNote(const QString &notebookId, const QString &noteId) {
    try {
        const QSqlDatabase &db = _switchForWriting(notebookId);
        // A failure part-way must not leave half a folder.
        inTransaction(db, [&] {
            // Existence of the kept table is checked once, because a delete from a missing table
            // would fail.
            const bool hasKept = hasTable(db, kKeptConversations);
            // For each id in the subtree, its conversations and kept copies go before the item
            // itself, so no conversation outlives its item whether or not SQLite cascades.
            for (const QString &id : _collectSubtree(db, noteId)) {
                deleteRows(db, kConversations, QStringLiteral("titleitem_id = ?"), {id});
                if (hasKept)
                    deleteRows(db, kKeptConversations, QStringLiteral("titleitem_id = ?"), {id});
                deleteRows(db, kTitleItems, QStringLiteral("id = ?"), {id});
            }
            return true;
        });
    } catch (const AppError &error) {
        // Logs the error and throws it on, after the transaction has undone any partial delete.
        qCDebug(lcStore).noquote() << QStringLiteral("Error deleting note: ") + error.message();
        throw;
    }
}

QString DatabaseService::trashNote(const QString &notebookId, const QString &noteId) {
    const QSqlDatabase &db = _switchForWriting(notebookId);
    return inTransaction(db, [&] {
        // The whole subtree moves in one transaction, and the text Trash::moveIn returns is passed
        // back to the caller.
        return Trash::moveIn(db, _collectSubtree(db, noteId), TimeStamp::now().toString());
    });
}

Note DatabaseService::restoreTrash(const QString &notebookId, const QString &trashId) {
    const QSqlDatabase &db = _switchForWriting(notebookId);
    // The item is read after the transaction commits, by the id that Trash::restore returned.
    return getNote(notebookId, inTransaction(db, [&] { return Trash::restore(db, trashId); }));
}

QList<TrashEntry> DatabaseService::trashEntries(const QString &notebookId) {
    return Trash::entries(_switchDatabase(notebookId));
}

void DatabaseService::deleteTrash(const QString &notebookId, const QString &trashId) {
    const QSqlDatabase &db = _switchForWriting(notebookId);
    inTransaction(db, [&] {
        Trash::remove(db, trashId);
        return true;
    });
}

void DatabaseService::emptyTrash(const QString &notebookId) {
    const QSqlDatabase &db = _switchForWriting(notebookId);
    inTransaction(db, [&] {
        Trash::removeAll(db);
        return true;
    });
}

// The item's id, then, when it is a folder, the ids below it level by level.
QStringList DatabaseService::_collectSubtree(const QSqlDatabase &db, const QString &noteId) {
    QStringList ids = {noteId};
    const QList<QVariantMap> self = queryRows(db, kTitleItems, QStringLiteral("id = ?"), {noteId},
                                              QString(), {QStringLiteral("is_folder")}, 1);
    // A missing item or a note returns its own id alone.
    if (self.isEmpty() || self.first().value(QStringLiteral("is_folder")).toLongLong() == 0)
        return ids;

    // seen stops a parent loop in a damaged file from repeating the walk. Example: folder A
    // holding folder B and note C, with B holding note D, gives A, then B and C, then D.
    QSet<QString> seen = {noteId};
    QStringList level = {noteId};
    while (!level.isEmpty()) {
        QStringList next;
        for (const QString &parent : level) {
            for (const QVariantMap &row :
                 queryRows(db, kTitleItems, QStringLiteral("parent_id = ?"), {parent}, QString(),
                           {QStringLiteral("id"), QStringLiteral("is_folder")})) {
                const QString id = row.value(QStringLiteral("id")).toString();
                if (seen.contains(id))
                    continue;
                seen.insert(id);
                ids << id;
                if (row.value(QStringLiteral("is_folder")).toLongLong() != 0)
                    next << id;
            }
        }
        level = next;
    }
    return ids;
}

QString DatabaseService::copyNoteToParent(const QString &notebookId, const Note &note,
                                          const QString &parentId) {
    const QSqlDatabase &db = _switchForWriting(notebookId);
    // Copying into its own subtree would keep finding the new copies as children.
    if (note.id && _liesWithin(db, *note.id, parentId))
        throw AppError(QStringLiteral("Cannot copy \"%1\" into itself or into an item below it")
                           .arg(note.title));
    // One transaction: a whole copy or none, and one disk sync instead of one per row.
    return inTransaction(db, [&] { return _copyNoteToParent(notebookId, note, parentId); });
}

// Whether targetId is itemId or one of the items below it.
bool DatabaseService::_liesWithin(const QSqlDatabase &db, const QString &itemId,
                                  const QString &targetId) {
    QSet<QString> seen;
    QString current = targetId;
    // Walks up from targetId through parent_id. It stops at the top level '0', at a missing row or
    // at a repeat, and meeting itemId on the way means the target is inside it. Example: moving A
    // into its grandchild G visits G, then G's parent, then A, and returns true.
    while (current != QStringLiteral("0") && !seen.contains(current)) {
        if (current == itemId)
            return true;
        seen.insert(current);
        const QList<QVariantMap> rows =
            queryRows(db, kTitleItems, QStringLiteral("id = ?"), {current}, QString(),
                      {QStringLiteral("parent_id")}, 1);
        if (rows.isEmpty())
            return false;
        const QVariant parent = rows.first().value(QStringLiteral("parent_id"));
        // A NULL parent ends the walk just as the top level does.
        current = parent.isNull() ? QStringLiteral("0") : parent.toString();
    }
    return false;
}

QString DatabaseService::_copyNoteToParent(const QString &notebookId, const Note &note,
                                           const QString &parentId) {
    // Runs inside copyNoteToParent's transaction, where each _switchDatabase returns the already
    // open connection. The content is read by id, and a note without an id copies no content.
    const std::optional<QString> content = getNoteContent(notebookId, note.id);
    const QString newId = CommonUtil::generateCompactUuid();
    QVariantMap values =
        note.copyWith({.id = newId, .content = content, .parentId = parentId}).toMap();
    values.remove(QStringLiteral("notebook_id"));
    insertRow(_switchDatabase(notebookId), kTitleItems, values);

    // Only the first conversation row of the source is copied, with new timestamps. The prompt is
    // carried over when the file has that column.
    if (const auto conversation = getConversation(notebookId, note.id)) {
        const QString now = TimeStamp::now().toString();
        QVariantMap row = {
            {QStringLiteral("id"), CommonUtil::generateCompactUuid()},
            {QStringLiteral("titleitem_id"), newId},
            {QStringLiteral("messages"), conversation->value(QStringLiteral("messages"))},
            {QStringLiteral("model_id"), conversation->value(QStringLiteral("model_id"))},
            {QStringLiteral("created_at"), now},
            {QStringLiteral("updated_at"), now}};
        if (conversation->contains(kSystemPromptColumn))
            row.insert(kSystemPromptColumn, conversation->value(kSystemPromptColumn));
        insertRow(_switchDatabase(notebookId), kConversations, row);
    }

    if (note.isFolder != 0 && note.id) {
        // Children are copied depth-first under the new id, each one with fresh ids.
        for (const Note &child : getNotes(notebookId, *note.id, QStringLiteral("updated_at DESC")))
            _copyNoteToParent(notebookId, child, newId);
    }
    return newId;
}

QString DatabaseService::duplicateNote(const QString &notebookId, const QString &noteId,
                                       const QString &parentId) {
    // Copies one item and all of its conversation rows, but not its children, and appends (Copy)
    // to the title.
    const QSqlDatabase &db = _switchForWriting(notebookId);
    const QList<QVariantMap> rows = queryRows(db, kTitleItems, QStringLiteral("id = ?"), {noteId});
    if (rows.isEmpty())
        throw AppError(kNoteNotFound);

    const QString now = TimeStamp::now().toString();
    const QString newId = CommonUtil::generateCompactUuid();
    QVariantMap item = rows.first();
    item[QStringLiteral("id")] = newId;
    item[QStringLiteral("parent_id")] = parentId;
    item[QStringLiteral("title")] =
        item.value(QStringLiteral("title")).toString() + QStringLiteral(" (Copy)");
    item[QStringLiteral("created_at")] = now;
    item[QStringLiteral("updated_at")] = now;
    insertRow(db, kTitleItems, item);

    // Every column the table has, system_prompt included when present, is carried over by name.
    for (QVariantMap conversation :
         queryRows(db, kConversations, QStringLiteral("titleitem_id = ?"), {noteId}, QString(),
                   conversationColumns(db))) {
        conversation[QStringLiteral("id")] = CommonUtil::generateCompactUuid();
        conversation[QStringLiteral("titleitem_id")] = newId;
        conversation[QStringLiteral("created_at")] = now;
        conversation[QStringLiteral("updated_at")] = now;
        insertRow(db, kConversations, conversation);
    }
    return newId;
}

namespace {
// `seen`: a damaged file could make a folder its own ancestor; each item is read once.
ItemTree readTreeOn(const QSqlDatabase &db, const Note &note, QSet<QString> &seen) {
    ItemTree tree{note};
    const QString id = note.id.value_or(QString());
    seen.insert(id);
    const QList<QVariantMap> rows =
        queryRows(db, kConversations, QStringLiteral("titleitem_id = ?"), {id}, QString(),
                  conversationColumns(db), 1);
    if (!rows.isEmpty()) {
        // A file without the prompt column yields an invalid QVariant, which isNull treats like
        // NULL, so the chat gets no prompt.
        const QVariant prompt = rows.first().value(kSystemPromptColumn);
        tree.conversation =
            StoredConversation{rows.first().value(QStringLiteral("messages")).toString(),
                               rows.first().value(QStringLiteral("model_id")).toString(),
                               prompt.isNull() ? std::nullopt : std::optional(prompt.toString())};
    }
    // Anything that is not a folder stops here, so its children are not read.
    if (note.isFolder == 0)
        return tree;
    for (const QVariantMap &row : queryRows(db, kTitleItems, QStringLiteral("parent_id = ?"), {id},
                                            QStringLiteral("updated_at DESC"))) {
        const Note child = Note::fromMap(row);
        // Children already read, or without an id, are skipped.
        if (child.id && !seen.contains(*child.id))
            tree.children.push_back(readTreeOn(db, child, seen));
    }
    return tree;
}
} // namespace

ItemTree DatabaseService::readItemTreeOn(const QSqlDatabase &db, const QString &noteId) {
    const QList<QVariantMap> rows =
        queryRows(db, kTitleItems, QStringLiteral("id = ?"), {noteId}, QString(), {}, 1);
    if (rows.isEmpty())
        throw AppError(kNoteNotFound);
    QSet<QString> seen;
    return readTreeOn(db, Note::fromMap(rows.first()), seen);
}

std::vector<ItemTree> DatabaseService::readItemTreesOn(const QSqlDatabase &db,
                                                       const QString &parentId) {
    // The parent is marked as seen, so a damaged row listing it among its own descendants is not
    // read back in.
    QSet<QString> seen = {parentId};
    std::vector<ItemTree> trees;
    for (const QVariantMap &row : queryRows(db, kTitleItems, QStringLiteral("parent_id = ?"),
                                            {parentId}, QStringLiteral("updated_at DESC"))) {
        const Note note = Note::fromMap(row);
        if (note.id && !seen.contains(*note.id))
            trees.push_back(readTreeOn(db, note, seen));
    }
    return trees;
}

namespace {
QString insertTree(const QSqlDatabase &db, const QString &parentId, const ItemTree &tree,
                   const QString &now) {
    // Every row gets a new id, so one tree can be inserted into another notebook, or twice into
    // the same one. All of its rows share the same time.
    const QString newId = CommonUtil::generateCompactUuid();
    QVariantMap values = tree.note.copyWith({.id = newId, .parentId = parentId}).toMap();
    values.remove(QStringLiteral("notebook_id"));
    insertRow(db, kTitleItems, values);
    if (tree.conversation) {
        const QString rowId = CommonUtil::generateCompactUuid();
        exec(db,
             QStringLiteral("INSERT INTO conversations (id, titleitem_id, messages, model_id, "
                            "created_at, updated_at) VALUES (?, ?, CAST(? AS TEXT), ?, ?, ?)"),
             {rowId, newId, tree.conversation->messages.toUtf8(), tree.conversation->modelId, now,
              now});
        writeSystemPrompt(db, rowId, tree.conversation->systemPrompt);
    }
    for (const ItemTree &child : tree.children)
        insertTree(db, newId, child, now);
    return newId;
}

QString insertTreeUnder(const QSqlDatabase &db, const QString &parentId, const ItemTree &tree) {
    // The parent must be an existing folder or '0'. That is checked before the transaction, which
    // then holds the whole tree.
    if (parentId != QStringLiteral("0") &&
        queryRows(db, kTitleItems, QStringLiteral("id = ? AND is_folder = 1"), {parentId},
                  QString(), {QStringLiteral("id")}, 1)
            .isEmpty())
        throw AppError(QStringLiteral("No folder with the id %1").arg(parentId));
    const QString now = TimeStamp::now().toString();
    return inTransaction(db, [&] { return insertTree(db, parentId, tree, now); });
}
} // namespace

QString DatabaseService::insertItemTree(const QString &notebookId, const QString &parentId,
                                        const ItemTree &tree) {
    return insertTreeUnder(_switchForWriting(notebookId), parentId, tree);
}

void DatabaseService::insertItemTreeInBackground(const QString &notebookId, const QString &parentId,
                                                 ItemTree tree, InsertDone done) {
    // newId is filled on the writer's thread by the write, and read by done on the queueing thread
    // after the write.
    auto newId = std::make_shared<QString>();
    // Its own key: an insert never replaces another.
    _writeInBackground(
        notebookId, QStringLiteral("insert ") + CommonUtil::generateCompactUuid(),
        [newId, parentId, tree = std::move(tree)](const QSqlDatabase &db) {
            *newId = insertTreeUnder(db, parentId, tree);
        },
        [newId, done = std::move(done)](const QString &error) {
            // On error, done receives an empty id together with the message.
            done(error.isEmpty() ? *newId : QString(), error);
        },
        QString(), QString());
}

QList<Note> DatabaseService::searchNotes(const QString &notebookId, const QString &searchText,
                                         SearchMethod method) {
    return searchNotesOn(_switchDatabase(notebookId), searchText, method);
}

QList<Note> DatabaseService::searchNotesOn(const QSqlDatabase &db, const QString &searchText,
                                           SearchMethod method) {
    // The index is used only when the method asks for it, the index can handle the text and it is
    // fully built. Otherwise the LIKE scan runs.
    if (method == SearchMethod::Index && SearchIndex::canAnswer(searchText) &&
        SearchIndex::isReady(db)) {
        const QString phrase = SearchIndex::phrase(searchText);
        // AND binds first: any item by its title or text, notes only by their conversation.
        return searchResults(db,
                             QStringLiteral("id IN (%1) OR is_folder = 0 AND id IN (%2)")
                                 .arg(SearchIndex::matchingItemIds(),
                                      SearchIndex::itemIdsWithMatchingConversation()),
                             {phrase, phrase, phrase});
    }
    return searchResults(db, kScanCondition, scanArguments(searchText));
}

DatabaseService::SearchPage DatabaseService::searchNewestNotesOn(const QSqlDatabase &db,
                                                                 const QString &searchText,
                                                                 int count, int newestItems) {
    // indexed marks whether a full indexed search can stand in for a short page below.
    bool indexed = SearchIndex::canAnswer(searchText) && SearchIndex::isReady(db);
    // Without the order every read is a full one; and the newest items must
    // match as the index does.
    if (!SearchIndex::hasRecencyIndex(db) ||
        (indexed && !SearchIndex::findsWhatLikeFinds(searchText)))
        return {searchNotesOn(db, searchText), true};
    QString where = kScanCondition;
    QVariantList args = scanArguments(searchText);
    // With the index, reading stops after the newest items: what is found in
    // few of them, the index finds faster. Ties at the edge are all read, so
    // that what is read is the start of the order.
    if (indexed) {
        // Finds the updated_at of the newestItems-th newest item. For 200 the offset is 199, and
        // every item at or after that time is scanned.
        QSqlQuery edge = exec(db, QStringLiteral("SELECT updated_at FROM titleitems ORDER BY "
                                                 "updated_at DESC LIMIT 1 OFFSET %1")
                                      .arg(newestItems - 1));
        if (edge.next()) {
            where = QStringLiteral("updated_at >= ? AND (%1)").arg(where);
            args.prepend(edge.value(0));
        } else {
            indexed = false; // fewer items than that: all of them are read
        }
    }
    // At most count results. A short page means the scan ran out of matches.
    SearchPage page{searchResults(db, where, args, count), false};
    if (page.notes.size() < count) {
        // With the edge applied, a short page may lack older matches, so the full indexed search
        // replaces it. Without the edge, the scan has already seen every item.
        if (indexed)
            page.notes = searchNotesOn(db, searchText);
        page.complete = true;
    }
    return page;
}

QList<Note> DatabaseService::foldersOn(const QSqlDatabase &db) {
    QList<Note> folders;
    // Every folder at any depth, in no set order.
    for (const QVariantMap &row : queryRows(db, kTitleItems, QStringLiteral("is_folder = 1"), {}))
        folders.append(Note::fromMap(row));
    return folders;
}

std::optional<QString> DatabaseService::conversationMessagesOn(const QSqlDatabase &db,
                                                               const QString &chatId) {
    const QList<QVariantMap> rows =
        queryRows(db, kConversations, QStringLiteral("titleitem_id = ?"), {chatId}, QString(),
                  {QStringLiteral("messages")}, 1);
    // No row and a NULL messages value both give nullopt.
    if (rows.isEmpty() || rows.first().value(QStringLiteral("messages")).isNull())
        return std::nullopt;
    return rows.first().value(QStringLiteral("messages")).toString();
}

void DatabaseService::saveConversation(const QString &notebookId, const QString &chatId,
                                       const QString &modelId, const QString &messages) {
    // Saves at once on this thread, bypassing the queue, with the current time as the stamp.
    writeConversation(_switchForWriting(notebookId), chatId,
                      {modelId, messages.toUtf8(), {}, {}, std::nullopt},
                      TimeStamp::now().toString());
}

void DatabaseService::saveConversationInBackground(const QString &notebookId, const QString &chatId,
                                                   ConversationSave save,
                                                   BackgroundWriter::Done done) {
    // Keyed by chat, so a newer save of the same chat replaces one still waiting, and both done
    // callbacks hear its outcome.
    _writeInBackground(
        notebookId, QStringLiteral("conversation ") + chatId,
        [chatId, save = std::move(save)](const QSqlDatabase &db) {
            // Stamped when it is written: a save that waited behind another
            // must not carry the older time.
            const QString now = TimeStamp::now().toString();
            // The row now holds records the chat does not: its next save
            // must merge again.
            if (!writeConversation(db, chatId, save, now) && save.stamp)
                save.stamp->set(now);
        },
        std::move(done), QStringLiteral("notice.not_saved.conversation"),
        QStringLiteral("The conversation was not saved"));
}

QList<QVariantMap> DatabaseService::getKeptConversations(const QString &notebookId,
                                                         const QString &chatId) {
    const QSqlDatabase &db = _switchDatabase(notebookId);
    // A file that never kept a conversation returns an empty list. Otherwise the copies come in
    // the order they were kept.
    if (!hasTable(db, kKeptConversations))
        return {};
    return queryRows(db, kKeptConversations, QStringLiteral("titleitem_id = ?"), {chatId},
                     QStringLiteral("rowid"),
                     {QStringLiteral("messages"), QStringLiteral("kept_at")});
}

void DatabaseService::_writeInBackground(const QString &notebookId, const QString &key,
                                         BackgroundWriter::Write write, BackgroundWriter::Done done,
                                         const QString &noticeKey, const QString &noticeText) {
    const auto notify = [noticeKey, noticeText](const QString &error) {
        if (!noticeKey.isEmpty())
            UserNotices::instance().post(noticeKey, noticeText, error);
    };
    try {
        // Opened here so that a missing or unusable notebook fails at once, and
        // a new file gets its schema before the writer sees it.
        _openNotebook(notebookId);
        _checkWritable(notebookId);
    } catch (const AppError &error) {
        notify(error.message());
        // An error before queueing posts the notice and also reaches the caller as an exception.
        // done is not called in that case.
        throw;
    }
    m_writer.queue(
        notebookFilePath(notebookId), key,
        [this, notebookId, write = std::move(write)](const QSqlDatabase &db) {
            // The check queued before may have found the file damaged.
            _checkWritable(notebookId);
            write(db);
        },
        [notify, done = std::move(done)](const QString &error) {
            // The notice comes first, then the caller's done with the same error, both on the
            // queueing thread.
            if (!error.isEmpty())
                notify(error);
            if (done)
                done(error);
        });
}

void DatabaseService::waitForBackgroundSaves() {
    m_writer.wait();
}

std::optional<QVariantMap> DatabaseService::getConversation(const QString &notebookId,
                                                            const std::optional<QString> &chatId) {
    const QSqlDatabase &db = _switchDatabase(notebookId);
    // A missing chatId binds NULL and finds no row, so the result is nullopt.
    const QList<QVariantMap> rows =
        queryRows(db, kConversations, QStringLiteral("titleitem_id = ?"), {orNull(chatId)},
                  QString(), conversationColumns(db), 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}
