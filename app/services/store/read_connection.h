#pragma once

#include <QSqlDatabase>
#include <QString>

// A worker thread's own read-only connection to a notebook's file (the
// store's connection belongs to the window's thread). Throws AppError when
// the file cannot be opened; closed and forgotten when it goes.
class ReadConnection {
public:
    explicit ReadConnection(const QString &filePath);
    ~ReadConnection();
    ReadConnection(const ReadConnection &) = delete;
    ReadConnection &operator=(const ReadConnection &) = delete;

    const QSqlDatabase &db() const { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};
