#pragma once

#include "database_service.h"
#include "temp_home.h"

#include <QString>

// A temporary home with a fresh, initialised store, and the sqlite3 shell to
// look at the notebook files independently of the code under test.
class StoreTest : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static DatabaseService &store() { return DatabaseService::instance(); }
    // Where the notebooks must live, worked out from the standard paths.
    static QString expectedFolder();
    static QString fileOf(const QString &notebook);

    // Runs SQL through the sqlite3 shell and returns its output, trimmed;
    // a failing shell fails the test.
    static QString sqlite(const QString &file, const QString &sql);
    static QString sqliteIn(const QString &notebook, const QString &sql) {
        return sqlite(fileOf(notebook), sql);
    }
    static QByteArray fileBytes(const QString &path);

    // The titles, in order.
    static QStringList titles(const QList<Note> &notes);
    static QStringList titles(const QList<TrashEntry> &entries);

    // A title item inserted through the store; returns its id.
    static QString addItem(const QString &notebook, const QString &title,
                           const QString &parentId = QStringLiteral("0"), bool folder = false,
                           const QString &content = QStringLiteral(""));
};

// The store with one notebook, "Book", open.
class BookTest : public StoreTest {
protected:
    static inline const QString kBook = QStringLiteral("Book");

    void SetUp() override;
    static QString sql(const QString &text) { return sqliteIn(kBook, text); }
};
