#pragma once

#include "app_error.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The few statement helpers the store's files share.

// Conversations that could not be read, kept before a save wrote over them.
inline const QString kKeptConversations = QStringLiteral("kept_conversations");

// SQLite's own message when there is one, otherwise Qt's.
QString errorText(const QSqlError &error);

// Prepares, binds and runs; throws AppError with SQLite's message on failure.
QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &args = {});

void rollback(const QSqlDatabase &db);

bool hasTable(const QSqlDatabase &db, const QString &table);
// The table's columns as the file has them now.
QStringList tableColumns(const QSqlDatabase &db, const QString &table);

// Runs the steps as one transaction: all of them land, or none does.
template <class Steps> auto inTransaction(const QSqlDatabase &db, Steps steps) {
    exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        auto result = steps();
        exec(db, QStringLiteral("COMMIT"));
        return result;
    } catch (const AppError &) {
        rollback(db);
        throw;
    }
}
