/*
 * Builds the SQL for a contentless FTS5 trigram index over two tables and runs its setup, its
 * batched filling and its checks. Each source has a key table that maps a row's text id to an
 * integer index row number, and one search_state row holding built_to and pending_to. start()
 * gives every existing row a key between 0 and pending_to and adds the triggers; step() then adds
 * those keys a batch at a time, raising built_to. The triggers index later writes at once, gated
 * by the same key test so a row is never added twice. The query helpers return SQL that callers
 * bind phrase() values into.
 */
#include "search_index.h"

#include "sql_statements.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

// Named with the index's own objects: a reader of the file's schema knows it
// as part of the search.
const QString kRecencyIndex = QStringLiteral("search_titleitems_updated_at");

// One indexed table: its key table (the index's own row numbers: a file's
// own row ids may change when another program rewrites it), the index and
// the columns it holds. A key reused after a delete is still right: whether a
// row is in the index goes by its key's place against the build's progress.
struct Source {
    QString table;    // titleitems, conversations
    QString name;     // its name in the index's tables and triggers
    QString keyTable; // search_<name>_keys
    QString index;    // search_<name>
    QStringList columns;
    // Used in the AFTER UPDATE OF clause, so a change to any other column leaves the index alone.
    QString updatedColumns; // what an update must change to touch the index
};

// Built once; the order decides which source step() fills first.
const QList<Source> &sources() {
    static const QList<Source> list = {
        {QStringLiteral("titleitems"),
         QStringLiteral("titles"),
         QStringLiteral("search_titles_keys"),
         QStringLiteral("search_titles"),
         {QStringLiteral("title"), QStringLiteral("content")},
         QStringLiteral("title, content")},
        {QStringLiteral("conversations"),
         QStringLiteral("conversations"),
         QStringLiteral("search_conversations_keys"),
         QStringLiteral("search_conversations"),
         {QStringLiteral("messages")},
         QStringLiteral("messages")},
    };
    return list;
}

// With columns {title, content} and prefix "new." this gives "new.title, new.content".
QString prefixed(const QStringList &columns, const QString &prefix) {
    QStringList out;
    for (const QString &column : columns)
        out << prefix + column;
    return out.join(QStringLiteral(", "));
}

// A row is in the index once its key is at or below built_to, or above
// pending_to (added after the build began); keys between wait for the build.
QString indexedKey(const Source &source) {
    // Example: built_to 2000, pending_to 5000. Key 1500 is already in the index, key 3000 waits
    // for step(), and key 6000, added after start(), is handled by the triggers. Gating the
    // triggers on this keeps them from adding a row step() will add again, or removing one never
    // added.
    return QStringLiteral("(id <= (SELECT built_to FROM search_state WHERE source = '%1') OR "
                          "id > (SELECT pending_to FROM search_state WHERE source = '%1'))")
        .arg(source.name);
}

QString addRow(const Source &source, const QString &row) {
    // The key table is joined on the row's text id to get its integer key; nothing is inserted
    // while that key is still waiting for the build.
    return QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT id, %3 FROM %4 "
                          "WHERE row_id = %5.id AND %6; ")
        .arg(source.index, source.columns.join(QStringLiteral(", ")),
             prefixed(source.columns, row + u'.'), source.keyTable, row, indexedKey(source));
}

// A contentless index removes a row with the values it was added with.
QString removeRow(const Source &source) {
    // FTS5's delete command: the table's own name as column, the command as value, plus the exact
    // old values, since a contentless index cannot look them up.
    return QStringLiteral("INSERT INTO %1 (%1, rowid, %2) SELECT 'delete', id, %3 FROM %4 "
                          "WHERE row_id = old.id AND %5; ")
        .arg(source.index, source.columns.join(QStringLiteral(", ")),
             prefixed(source.columns, QStringLiteral("old.")), source.keyTable, indexedKey(source));
}

QStringList tableStatements() {
    // One row per source, written by start().
    QStringList out = {QStringLiteral("CREATE TABLE search_state (source TEXT PRIMARY KEY, "
                                      "built_to INTEGER NOT NULL, pending_to INTEGER NOT NULL)")};
    for (const Source &source : sources()) {
        out << QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, "
                              "row_id TEXT NOT NULL UNIQUE)")
                   .arg(source.keyTable);
        // content='' keeps no copy of the texts; the trigram tokenizer lets a phrase of three or
        // more characters match anywhere inside a text.
        out << QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content='', "
                              "tokenize='trigram')")
                   .arg(source.index, source.columns.join(QStringLiteral(", ")));
    }
    return out;
}

QStringList triggerStatements() {
    QStringList out;
    for (const Source &source : sources()) {
        const QString prefix = QStringLiteral("search_") + source.table;
        // The key is added before the row is indexed, because addRow finds the row's key through
        // the key table; a null id gets no key and so no index row.
        out << QStringLiteral("CREATE TRIGGER %1_insert AFTER INSERT ON %2 BEGIN "
                              "INSERT INTO %3 (row_id) SELECT new.id WHERE new.id IS NOT NULL; "
                              "%4END")
                   .arg(prefix, source.table, source.keyTable,
                        addRow(source, QStringLiteral("new")));
        // Removes the old values, then adds the new ones, both under the same key test.
        out << QStringLiteral("CREATE TRIGGER %1_update AFTER UPDATE OF %2 ON %3 BEGIN %4%5END")
                   .arg(prefix, source.updatedColumns, source.table, removeRow(source),
                        addRow(source, QStringLiteral("new")));
        // The index row is removed while the key still exists, since removeRow finds the key by
        // row_id; the key goes last.
        out << QStringLiteral("CREATE TRIGGER %1_delete AFTER DELETE ON %2 BEGIN %3"
                              "DELETE FROM %4 WHERE row_id = old.id; END")
                   .arg(prefix, source.table, removeRow(source), source.keyTable);
    }
    return out;
}

// The name each statement above creates.
QString createdName(const QString &statement) {
    // Compiled once; captures the name after CREATE [VIRTUAL] TABLE or TRIGGER.
    static const QRegularExpression name(
        QStringLiteral("^CREATE (?:VIRTUAL )?(?:TABLE|TRIGGER) (\\w+)"));
    return name.match(statement).captured(1);
}

QStringList objectNames() {
    QStringList names;
    for (const QString &statement : tableStatements() + triggerStatements())
        names << createdName(statement);
    return names;
}

// Gives 0 when the query returns no row.
qint64 number(const QSqlDatabase &db, const QString &sql, const QVariantList &args = {}) {
    QSqlQuery query = exec(db, sql, args);
    return query.next() ? query.value(0).toLongLong() : 0;
}

} // namespace

namespace SearchIndex {

bool exists(const QSqlDatabase &db) {
    // Counts the names found in sqlite_master and needs all of them, so a half-made or
    // half-dropped index counts as absent.
    const QStringList names = objectNames();
    return number(
               db,
               QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN (%1)")
                   .arg(QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
               QVariantList(names.cbegin(), names.cend())) == names.size();
}

bool isReady(const QSqlDatabase &db) {
    // Built once no source still has keys above built_to and at or below pending_to.
    return exists(db) && number(db, QStringLiteral("SELECT count(*) FROM search_state "
                                                   "WHERE built_to < pending_to")) == 0;
}

void drop(const QSqlDatabase &db) {
    // Triggers go first: they sit on the store's own tables and refer to the index's tables, so
    // left without those tables they would make writes fail.
    for (const QString &statement : triggerStatements())
        exec(db, QStringLiteral("DROP TRIGGER IF EXISTS ") + createdName(statement));
    for (const QString &statement : tableStatements())
        exec(db, QStringLiteral("DROP TABLE IF EXISTS ") + createdName(statement));
}

void start(const QSqlDatabase &db) {
    // Dropping first lets start() also replace a partial or stale index.
    drop(db);
    for (const QString &statement : tableStatements())
        exec(db, statement);
    for (const Source &source : sources()) {
        // The key table is new and empty, so existing rows get keys 1 to n.
        exec(db, QStringLiteral("INSERT INTO %1 (row_id) SELECT id FROM %2 WHERE id IS NOT NULL")
                     .arg(source.keyTable, source.table));
        // built_to starts at 0 and pending_to at the highest key; for an empty table both are 0
        // and the source counts as built.
        exec(db,
             QStringLiteral("INSERT INTO search_state VALUES (?, 0, "
                            "(SELECT ifnull(max(id), 0) FROM %1))")
                 .arg(source.keyTable),
             {source.name});
    }
    // Triggers come last, after the keys, so existing rows wait for step() while rows inserted
    // from now on get higher keys and are indexed by the trigger.
    for (const QString &statement : triggerStatements())
        exec(db, statement);
}

double step(const QSqlDatabase &db, qint64 rows) {
    for (const Source &source : sources()) {
        QSqlQuery state = exec(
            db, QStringLiteral("SELECT built_to, pending_to FROM search_state WHERE source = ?"),
            {source.name});
        // A source without a state row is skipped.
        if (!state.next())
            continue;
        const qint64 builtTo = state.value(0).toLongLong();
        const qint64 pendingTo = state.value(1).toLongLong();
        if (builtTo >= pendingTo)
            continue;
        // Example: built_to 0, pending_to 2500, rows 1000: keys 1 to 1000 are added and built_to
        // becomes 1000.
        const qint64 to = std::min(builtTo + rows, pendingTo);
        // Joins on row_id to index each row's current values.
        exec(db,
             QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT k.id, %3 FROM %4 k JOIN %5 s "
                            "ON s.id = k.row_id WHERE k.id > ? AND k.id <= ?")
                 .arg(source.index, source.columns.join(QStringLiteral(", ")),
                      prefixed(source.columns, QStringLiteral("s.")), source.keyTable,
                      source.table),
             {builtTo, to});
        exec(db, QStringLiteral("UPDATE search_state SET built_to = ? WHERE source = ?"),
             {to, source.name});
        // Only one source per call, so one step adds at most `rows` rows.
        break;
    }
    QSqlQuery total =
        exec(db, QStringLiteral("SELECT sum(built_to), sum(pending_to) FROM search_state"));
    const qint64 pending = total.next() ? total.value(1).toLongLong() : 0;
    // Share over all sources: built_to sums of 1000 against pending_to sums of 4000 give 0.25;
    // with nothing pending at all it is 1.
    return pending == 0 ? 1 : total.value(0).toDouble() / double(pending);
}

void build(const QSqlDatabase &db) {
    start(db);
    // Each step raises some built_to until it reaches pending_to, after which step() returns 1 and
    // the loop ends.
    while (step(db, 1000) < 1) {
    }
}

QString phrase(const QString &text) {
    // Double quotes inside are doubled, FTS5's string escape: a"b becomes "a""b".
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

bool canAnswer(const QString &text) {
    // toUcs4 counts code points, so a surrogate pair counts as one character toward the three; a
    // lone surrogate fails isValidUtf16.
    return text.toUcs4().size() >= 3 && !text.contains(u'%') && !text.contains(u'_') &&
           QStringView(text).isValidUtf16();
}

bool findsWhatLikeFinds(const QString &text) {
    const QList<uint> points = text.toUcs4();
    // ASCII always passes, since LIKE folds ASCII case as the index does. A code point above 0x7f
    // passes only when lower, upper and case folding all leave it unchanged, as for a character
    // with no case.
    return std::none_of(points.cbegin(), points.cend(), [](uint point) {
        return point > 0x7f && (QChar::toLower(point) != point || QChar::toUpper(point) != point ||
                                QChar::toCaseFolded(point) != point);
    });
}

void addRecencyIndex(const QSqlDatabase &db) {
    // IF NOT EXISTS makes a repeated call on every open a no-op.
    exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON titleitems(updated_at)")
                 .arg(kRecencyIndex));
}

bool hasRecencyIndex(const QSqlDatabase &db) {
    return number(db,
                  QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                 "name = ?"),
                  {kRecencyIndex}) == 1;
}

QString matchingItemIds() {
    // A title match counts for any item, a content match only for an item with is_folder = 0;
    // 'title : ' and 'content : ' limit each phrase to one column.
    return QStringLiteral(
        "SELECT k.row_id FROM search_titles_keys k JOIN titleitems t ON t.id = k.row_id "
        "WHERE k.id IN (SELECT rowid FROM search_titles WHERE search_titles MATCH "
        "'title : ' || ?) OR (t.is_folder = 0 AND k.id IN (SELECT rowid FROM search_titles "
        "WHERE search_titles MATCH 'content : ' || ?))");
}

QString itemIdsWithMatchingConversation() {
    // An item with several matching conversations appears once for each of them.
    return QStringLiteral(
        "SELECT c.titleitem_id FROM search_conversations_keys k "
        "JOIN conversations c ON c.id = k.row_id WHERE k.id IN "
        "(SELECT rowid FROM search_conversations WHERE search_conversations MATCH ?)");
}

} // namespace SearchIndex
