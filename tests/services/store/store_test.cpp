/*
 * Sets up the shared store fixture. SetUp and TearDown reset the store singleton around each test,
 * so no state carries from one test to the next. Notebook paths come from the standard
 * AppDataLocation. sqlite() sends SQL to the external sqlite3 shell on its stdin and turns a
 * failing run into a test failure. addItem inserts a note through the store, and BookTest also
 * initialises the store and opens "Book".
 */
#include "store_test.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

void StoreTest::SetUp() {
    TempHomeTest::SetUp();
    store().reset();
}

void StoreTest::TearDown() {
    store().reset();
    TempHomeTest::TearDown();
}

QString StoreTest::expectedFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/Verbisle/conversations");
}

QString StoreTest::fileOf(const QString &notebook) {
    return expectedFolder() + u'/' + notebook + QStringLiteral(".covdata");
}

QString StoreTest::sqlite(const QString &file, const QString &sql) {
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    if (!shell.waitForStarted()) {
        ADD_FAILURE() << "sqlite3 did not start";
        return QString();
    }
    shell.write(sql.toUtf8());
    // Closing stdin ends the shell's input, so it runs the statements and exits instead of waiting
    // for more.
    shell.closeWriteChannel();
    shell.waitForFinished();
    const QByteArray errors = shell.readAllStandardError();
    // Output on stderr counts as a failure even when the exit code is zero.
    if (shell.exitCode() != 0 || !errors.isEmpty())
        ADD_FAILURE() << "sqlite3 failed on: " << sql.toStdString() << "\n" << errors.toStdString();
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

QByteArray StoreTest::fileBytes(const QString &path) {
    QFile file(path);
    // A file that cannot be opened gives empty bytes, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString StoreTest::addItem(const QString &notebook, const QString &title, const QString &parentId,
                           bool folder, const QString &content) {
    Note note;
    note.title = title;
    note.parentId = parentId;
    note.isFolder = folder ? 1 : 0;
    note.content = content;
    note.tags = QStringLiteral("");
    // Both timestamps get the same value, so a new item is never older than its creation.
    note.createdAt = note.updatedAt = TimeStamp::now();
    return store().insertNote(notebook, note);
}

QStringList StoreTest::titles(const QList<Note> &notes) {
    QStringList out;
    for (const Note &n : notes)
        out << n.title;
    return out;
}

QStringList StoreTest::titles(const QList<TrashEntry> &entries) {
    QStringList out;
    for (const TrashEntry &e : entries)
        out << e.title;
    return out;
}

void BookTest::SetUp() {
    StoreTest::SetUp();
    store().initialize();
    store().initializeNotebookDb(kBook);
}
