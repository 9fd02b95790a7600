#pragma once

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <optional>

// The settings file: one JSON object, so that stored values keep their types.
// Values are read from memory; the file is read again only when another
// program has changed it. Each change rewrites the whole file in one replacing
// write under a lock file, merged with what others wrote meanwhile. A change
// that cannot be written stays in memory, reads back like a stored one and is
// written again with the next change: a full disk costs the unsaved values,
// never the stored ones.
class SettingsFile {
public:
    explicit SettingsFile(QString path);

    // The value under `key`, nullopt when absent. Throws AppError when the file
    // exists but cannot be read.
    std::optional<QVariant> value(const QString &key);

    // Sets each key to its value (an invalid QVariant removes the key) and
    // writes the file. Returns why it could not be written, empty on success.
    QString write(const QVariantMap &changes);
    // Whether the last write failed: a failure that follows another one has
    // the same cause, so the user need not hear of it again.
    bool lastWriteFailed() const { return m_lastWriteFailed; }

private:
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        QDateTime modified;
        QDateTime changed;
        bool operator==(const Stamp &other) const = default;
    };
    static Stamp stampOf(const QString &path);

    void refresh();
    void keepDamagedFileAside();
    bool holds(const QVariantMap &changes) const;
    QString flush();

    const QString m_path;
    QMutex m_mutex;
    bool m_loaded = false;
    Stamp m_stamp;
    QVariantMap m_stored;  // as the file held it when last read or written
    QVariantMap m_pending; // changes not written yet; invalid values are removals
    QString m_readError;   // why the file in place cannot be read (then it is never written over)
    bool m_lastWriteFailed = false;
};
