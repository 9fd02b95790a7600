#include "sql_statements.h"

#include <QSqlError>

// SQLite's own message when there is one, otherwise Qt's.
QString errorText(const QSqlError &error) {
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

namespace {

// A null QVariant is SQL NULL; a null QString is the empty text, as it is in Qt.
QVariant bindable(const QVariant &value) {
    // A null value of any type binds as an untyped NULL.
    if (value.isNull())
        return QVariant();
    // Without this a null QString would bind as SQL NULL; "" keeps it valid for NOT NULL text
    // columns.
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return QStringLiteral("");
    return value;
}

} // namespace

QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &args) {
    QSqlQuery query(db);
    // Forward-only, so rows are not cached for scrolling back.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw AppError(errorText(query.lastError()));
    for (const QVariant &arg : args)
        query.addBindValue(bindable(arg));
    if (!query.exec())
        throw AppError(errorText(query.lastError()));
    return query;
}

void rollback(const QSqlDatabase &db) {
    QSqlQuery query(db);
    // The result is ignored: this runs while another error is already being thrown, and a failure
    // here must not replace it.
    query.exec(QStringLiteral("ROLLBACK"));
}

bool hasTable(const QSqlDatabase &db, const QString &table) {
    QSqlQuery query =
        exec(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
             {table});
    return query.next();
}

QStringList tableColumns(const QSqlDatabase &db, const QString &table) {
    QSqlQuery query = exec(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
    QStringList columns;
    while (query.next())
        columns << query.value(0).toString();
    return columns;
}
