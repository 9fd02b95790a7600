/*
 * Opens a read-only SQLite connection under a name unique to the process, and closes and
 * unregisters it on destruction, so each worker's connection never shares a name in Qt's registry
 * of connections.
 */
#include "read_connection.h"

#include "app_error.h"

#include <QSqlError>

#include <atomic>

namespace {
QString nextConnectionName() {
    // Atomic so that threads opening connections at the same moment still get distinct numbers.
    static std::atomic<int> counter = 0;
    return QStringLiteral("verbisle_reader_%1").arg(++counter);
}
} // namespace

ReadConnection::ReadConnection(const QString &filePath)
    : m_name(nextConnectionName())
    , m_db(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name)) {
    m_db.setDatabaseName(filePath);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!m_db.open()) {
        const QString error = m_db.lastError().text();
        // The handle is dropped before removeDatabase, which warns while a QSqlDatabase of that
        // name is still alive.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw AppError(QStringLiteral("Cannot open notebook file %1: %2").arg(filePath, error));
    }
}

ReadConnection::~ReadConnection() {
    m_db.close();
    m_db = QSqlDatabase(); // the last handle goes before the name is removed
    QSqlDatabase::removeDatabase(m_name);
}
