/*
 * Moves a title item, the items listed with it and their conversations into trash_ tables under
 * one trash id, then restores or deletes them later. trash_entries holds one row per deletion: the
 * first item, its parent and the time; trash_titleitems and trash_conversations hold copied rows
 * tagged with that trash id. The tables are made only by the first moveIn, so every reader first
 * checks that they exist. Columns are matched between each table and its trash copy on every call.
 */
#include "trash.h"

#include "app_error.h"
#include "common_util.h"
#include "sql_statements.h"

#include <QSqlQuery>

namespace {
// The parent id of a top-level item; no row in titleitems has it.
const QString kTopLevel = QStringLiteral("0");

const QStringList &createStatements() {
    // IF NOT EXISTS, so moveIn can run these on every call.
    static const QStringList statements = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS trash_entries (trash_id TEXT PRIMARY KEY, "
                       "item_id TEXT NOT NULL, parent_id TEXT NOT NULL, deleted_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS trash_titleitems (trash_id TEXT NOT NULL, "
                       "id TEXT NOT NULL, title TEXT, is_folder INTEGER, parent_id TEXT, "
                       "content TEXT, tags TEXT, created_at TEXT, updated_at TEXT)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_trash_titleitems_trash_id "
                       "ON trash_titleitems(trash_id)"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_trash_titleitems_id ON trash_titleitems(id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS trash_conversations (trash_id TEXT NOT NULL, "
                       "id TEXT, titleitem_id TEXT, messages TEXT, model_id TEXT, created_at TEXT, "
                       "updated_at TEXT, system_prompt TEXT)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_trash_conversations_trash_id "
                       "ON trash_conversations(trash_id)"),
    };
    return statements;
}

bool exists(const QSqlDatabase &db) {
    return hasTable(db, QStringLiteral("trash_entries"));
}

// The columns both tables have: a column the file's tree table gained (or
// lacks) is carried as far as the other side can hold it.
QStringList sharedColumns(const QSqlDatabase &db, const QString &table) {
    // A column only titleitems has is left behind; a trash column titleitems lacks stays NULL.
    const QStringList trashed = tableColumns(db, QStringLiteral("trash_") + table);
    QStringList shared;
    for (const QString &column : tableColumns(db, table)) {
        if (trashed.contains(column))
            shared << column;
    }
    return shared;
}

// Moves the rows of `table` that `where` picks out into its trash table.
void moveRows(const QSqlDatabase &db, const QString &table, const QString &where,
              const QString &trashId, const QString &id) {
    const QString columns = sharedColumns(db, table).join(QStringLiteral(", "));
    // Copies, then deletes with the same condition, whose single placeholder takes the item id.
    exec(db,
         QStringLiteral("INSERT INTO trash_%1 (trash_id, %2) SELECT ?, %2 FROM %1 WHERE %3")
             .arg(table, columns, where),
         {trashId, id});
    exec(db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where), {id});
}

// `chosen` picks entries of trash_entries; args fill its placeholders.
void removeWhere(const QSqlDatabase &db, const QString &chosen, const QVariantList &args) {
    // With no trash tables there is nothing to remove.
    if (!exists(db))
        return;
    const QString entries =
        QStringLiteral("trash_id IN (SELECT trash_id FROM trash_entries WHERE %1)").arg(chosen);
    // Kept conversations of the chosen trashed items go too, found through trash_titleitems, which
    // is why those rows are still there at this point.
    if (hasTable(db, kKeptConversations))
        exec(db,
             QStringLiteral("DELETE FROM %1 WHERE titleitem_id IN "
                            "(SELECT id FROM trash_titleitems WHERE %2)")
                 .arg(kKeptConversations, entries),
             args);
    // Both deletions pick rows through trash_entries, so its rows are deleted last.
    exec(db, QStringLiteral("DELETE FROM trash_conversations WHERE ") + entries, args);
    exec(db, QStringLiteral("DELETE FROM trash_titleitems WHERE ") + entries, args);
    exec(db, QStringLiteral("DELETE FROM trash_entries WHERE ") + chosen, args);
}
} // namespace

namespace Trash {

QString moveIn(const QSqlDatabase &db, const QStringList &ids, const QString &now) {
    // value(0) gives an empty id for an empty list, which finds no row and throws before first()
    // is reached; a null parent reads as "0".
    QSqlQuery root = exec(db,
                          QStringLiteral("SELECT ifnull(parent_id, '0') FROM titleitems "
                                         "WHERE id = ?"),
                          {ids.value(0)});
    if (!root.next())
        throw AppError(QStringLiteral("Note not found"));
    const QString parentId = root.value(0).toString();
    // Releases the SELECT before the writes that follow.
    root.finish();

    for (const QString &statement : createStatements())
        exec(db, statement);
    const QString trashId = CommonUtil::generateCompactUuid();
    // The first id is the entry's item, restored under its old parent; the other ids ride along
    // under the same trash id.
    exec(db, QStringLiteral("INSERT INTO trash_entries VALUES (?, ?, ?, ?)"),
         {trashId, ids.first(), parentId, now});
    for (const QString &id : ids) {
        // An item's conversations are moved along with it, each item in turn.
        moveRows(db, QStringLiteral("conversations"), QStringLiteral("titleitem_id = ?"), trashId,
                 id);
        moveRows(db, QStringLiteral("titleitems"), QStringLiteral("id = ?"), trashId, id);
    }
    return trashId;
}

QString restore(const QSqlDatabase &db, const QString &trashId) {
    const QString notThere = QStringLiteral("The item is no longer in the trash");
    if (!exists(db))
        throw AppError(notThere);
    QSqlQuery entry =
        exec(db,
             QStringLiteral("SELECT item_id, parent_id, parent_id = '0' OR EXISTS (SELECT 1 FROM "
                            "titleitems WHERE id = trash_entries.parent_id) FROM trash_entries "
                            "WHERE trash_id = ?"),
             {trashId});
    if (!entry.next())
        throw AppError(notThere);
    const QString itemId = entry.value(0).toString();
    // When the old parent is no longer in titleitems, the item comes back at the top level, for
    // example after its folder was deleted on its own.
    const QString parentId = entry.value(2).toBool() ? entry.value(1).toString() : kTopLevel;
    entry.finish();

    // Parents before children is not needed: the file does not enforce its
    // foreign keys (the top level "0" is no row).
    QStringList columns = sharedColumns(db, QStringLiteral("titleitems"));
    QStringList values = columns;
    // Only the entry's own item gets the chosen parent; every other restored row keeps its
    // parent_id.
    values.replace(columns.indexOf(QStringLiteral("parent_id")),
                   QStringLiteral("CASE WHEN id = ? THEN ? ELSE parent_id END"));
    exec(db,
         QStringLiteral("INSERT INTO titleitems (%1) SELECT %2 FROM trash_titleitems "
                        "WHERE trash_id = ?")
             .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
         {itemId, parentId, trashId});
    const QString conversationColumns =
        sharedColumns(db, QStringLiteral("conversations")).join(QStringLiteral(", "));
    // The conversations are copied back over the columns both tables share.
    exec(db,
         QStringLiteral("INSERT INTO conversations (%1) SELECT %1 FROM trash_conversations "
                        "WHERE trash_id = ?")
             .arg(conversationColumns),
         {trashId});
    // The trash rows go only after both copies back have succeeded.
    for (const QString &table :
         {QStringLiteral("trash_conversations"), QStringLiteral("trash_titleitems"),
          QStringLiteral("trash_entries")})
        exec(db, QStringLiteral("DELETE FROM %1 WHERE trash_id = ?").arg(table), {trashId});
    return itemId;
}

QList<TrashEntry> entries(const QSqlDatabase &db) {
    if (!exists(db))
        return {};
    QSqlQuery query =
        exec(db, QStringLiteral(
                     "SELECT e.trash_id, e.item_id, t.title, t.is_folder, (SELECT count(*) FROM "
                     "trash_titleitems c WHERE c.trash_id = e.trash_id AND c.is_folder = 0), "
                     "e.deleted_at, p.title FROM trash_entries e JOIN trash_titleitems t "
                     "ON t.trash_id = e.trash_id AND t.id = e.item_id LEFT JOIN titleitems p "
                     "ON p.id = e.parent_id ORDER BY e.deleted_at DESC, e.rowid DESC"));
    QList<TrashEntry> list;
    while (query.next()) {
        TrashEntry entry;
        entry.trashId = query.value(0).toString();
        entry.itemId = query.value(1).toString();
        entry.title = query.value(2).toString();
        entry.isFolder = query.value(3).toLongLong() != 0;
        entry.chatCount = query.value(4).toInt();
        // A date that does not parse gives a default TimeStamp.
        entry.deletedAt = TimeStamp::fromString(query.value(5).toString()).value_or(TimeStamp());
        if (!query.value(6).isNull())
            entry.folderTitle = query.value(6).toString();
        list.append(entry);
    }
    return list;
}

bool holds(const QSqlDatabase &db, const QString &itemId) {
    // Looks in trash_titleitems, so an item trashed inside a folder counts as well as the entry's
    // own item.
    return exists(db) &&
           exec(db, QStringLiteral("SELECT 1 FROM trash_titleitems WHERE id = ? LIMIT 1"), {itemId})
               .next();
}

void remove(const QSqlDatabase &db, const QString &trashId) {
    removeWhere(db, QStringLiteral("trash_id = ?"), {trashId});
}

void removeAll(const QSqlDatabase &db) {
    // "1" picks every entry.
    removeWhere(db, QStringLiteral("1"), {});
}

bool holdsDeletedBefore(const QSqlDatabase &db, const TimeStamp &time) {
    // The tables may not exist yet, so they are checked for first.
    return exists(db) &&
           exec(db, QStringLiteral("SELECT 1 FROM trash_entries WHERE deleted_at < ? LIMIT 1"),
                {time.toString()})
               .next();
}

void removeDeletedBefore(const QSqlDatabase &db, const TimeStamp &time) {
    removeWhere(db, QStringLiteral("deleted_at < ?"), {time.toString()});
}

} // namespace Trash
