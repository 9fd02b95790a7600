/*
 * Keeps the settings as one JSON object on disk, shared with other programs through a lock file,
 * and caches it in memory. refresh reloads the cache only when the file's size or times change; a
 * file that does not parse is renamed aside so that defaults apply, and one that cannot be read or
 * moved sets a read error. write queues changes in m_pending, and flush merges them under the lock
 * over a freshly reloaded copy and replaces the file whole. On failure the changes stay pending,
 * read back at once through value, and go out with the next write; value and write both hold
 * m_mutex.
 */
#include "settings_file.h"

#include "app_error.h"
#include "common_util.h"
#include "user_notices.h"
#include "utils_logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// Another program's write takes a moment; a lock held longer than this is
// reported rather than waited for with the window frozen.
constexpr int kLockWaitMs = 5000;

// An empty or blank file means no settings rather than damage; invalid JSON or a non-object gives
// nullopt, which the caller treats as damage.
std::optional<QVariantMap> parse(const QByteArray &bytes) {
    QVariantMap map;
    if (bytes.trimmed().isEmpty())
        return map;
    // With exceptions off, a parse error yields a discarded value instead of throwing.
    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    for (const auto &[key, value] : doc.items()) {
        const QString name = QString::fromStdString(key);
        // Nulls are dropped; arrays and objects are kept as their JSON text, so they read back as
        // strings.
        if (value.is_boolean())
            map.insert(name, value.get<bool>());
        else if (value.is_number_integer())
            map.insert(name, value.get<qint64>());
        else if (value.is_number_float())
            map.insert(name, value.get<double>());
        else if (value.is_string())
            map.insert(name, QString::fromStdString(value.get<std::string>()));
        else if (!value.is_null())
            map.insert(name, QString::fromStdString(value.dump()));
    }
    return map;
}

QByteArray serialize(const QVariantMap &map) {
    Json doc = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const std::string key = it.key().toStdString();
        const QVariant &value = it.value();
        // Numbers and booleans are written as JSON types so that parse gives them back with the
        // same type; every other type is written as text.
        switch (value.metaType().id()) {
        case QMetaType::Bool:
            doc[key] = value.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            doc[key] = value.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            doc[key] = value.toDouble();
            break;
        default:
            doc[key] = value.toString().toStdString();
        }
    }
    // error_handler_t::replace writes invalid UTF-8 as replacement characters instead of throwing;
    // the output is indented by two spaces and ends with a newline.
    return QByteArray::fromStdString(doc.dump(2, ' ', false, Json::error_handler_t::replace) +
                                     "\n");
}

QString lockError(const QLockFile &lock, const QString &lockPath) {
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        return QStringLiteral("the settings file is locked by another program (%1)").arg(lockPath);
    case QLockFile::PermissionError:
        return QStringLiteral("the lock file %1 cannot be created: permission denied")
            .arg(lockPath);
    default:
        return QStringLiteral("the lock file %1 cannot be written (is the disk full?)")
            .arg(lockPath);
    }
}

bool sameTypedValue(const QVariant &a, const QVariant &b) {
    // The types must match too: QVariant may compare true and 1 as equal, and a change of type
    // still has to reach the file.
    return a.metaType() == b.metaType() && a == b;
}

} // namespace

SettingsFile::SettingsFile(QString path)
    : m_path(std::move(path)) {}

SettingsFile::Stamp SettingsFile::stampOf(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // Size, modification time and metadata-change time together; a change in any of them triggers
    // a reload. A missing file gives the default Stamp, with exists false.
    return {true, info.size(), info.lastModified(), info.metadataChangeTime()};
}

void SettingsFile::refresh() {
    const Stamp stamp = stampOf(m_path);
    // m_loaded makes the first call load even when the stamp matches the default.
    if (m_loaded && stamp == m_stamp)
        return;
    m_loaded = true;
    m_stamp = stamp;
    // Cleared before reading, so a failed read leaves no stale values or stale error.
    m_stored.clear();
    m_readError.clear();
    // No file means empty settings and no error.
    if (!stamp.exists)
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_readError = QStringLiteral("the settings file %1 cannot be read: %2")
                          .arg(m_path, file.errorString());
        UserNotices::instance().post(QStringLiteral("notice.not_read.settings"),
                                     QStringLiteral("The settings could not be read"), m_readError);
        return;
    }
    if (auto map = parse(file.readAll()))
        m_stored = std::move(*map);
    else
        keepDamagedFileAside();
}

void SettingsFile::keepDamagedFileAside() {
    const QString aside =
        CommonUtil::asideName(m_path + QStringLiteral(".corrupt"),
                              [](const QString &name) { return QFile::exists(name); });
    QFile file(m_path);
    if (file.rename(aside)) {
        // Restamped to the now missing file, so the next refresh sees no change and the empty
        // defaults stand.
        m_stamp = stampOf(m_path);
        UserNotices::instance().post(
            QStringLiteral("notice.kept_aside.settings"),
            QStringLiteral(
                "The settings file was damaged: it was kept aside and defaults are used"),
            aside, false);
        return;
    }
    // Left in place, the damaged file must not be written over.
    m_readError = QStringLiteral("the settings file %1 is damaged and cannot be moved aside: %2")
                      .arg(m_path, file.errorString());
    UserNotices::instance().post(QStringLiteral("notice.not_read.settings"),
                                 QStringLiteral("The settings could not be read"), m_readError);
}

std::optional<QVariant> SettingsFile::value(const QString &key) {
    QMutexLocker locker(&m_mutex);
    refresh();
    // Pending changes win over the file and answer even while a read error is set; an invalid
    // QVariant there is a pending removal and reads as absent.
    if (const auto pending = m_pending.constFind(key); pending != m_pending.cend()) {
        if (!pending->isValid())
            return std::nullopt;
        return *pending;
    }
    // The read error surfaces only for keys that have no pending value.
    if (!m_readError.isEmpty())
        throw AppError(m_readError);
    if (const auto stored = m_stored.constFind(key); stored != m_stored.cend())
        return *stored;
    return std::nullopt;
}

bool SettingsFile::holds(const QVariantMap &changes) const {
    // Anything pending (an earlier write that failed) or an unread file means the file must still
    // be written, so nothing is skipped.
    if (!m_pending.isEmpty() || !m_readError.isEmpty())
        return false;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const auto stored = m_stored.constFind(it.key());
        // A removal matches only a key that is absent; a value matches only an equal value of the
        // same type.
        const bool same = it->isValid() ? stored != m_stored.cend() && sameTypedValue(*stored, *it)
                                        : stored == m_stored.cend();
        if (!same)
            return false;
    }
    return true;
}

QString SettingsFile::write(const QVariantMap &changes) {
    QMutexLocker locker(&m_mutex);
    refresh();
    // Rewriting the file for values it already holds is wasted work (the
    // selection, for one, is stored again each time it is restored).
    if (holds(changes))
        return {};
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        m_pending.insert(it.key(), *it);
    const QString error = flush();
    // Set by every write that reaches flush; a write skipped by holds leaves the flag as it was.
    m_lastWriteFailed = !error.isEmpty();
    return error;
}

QString SettingsFile::flush() {
    const QString folder = QFileInfo(m_path).path();
    if (!QDir().mkpath(folder))
        return QStringLiteral("the folder %1 cannot be created").arg(folder);
    const QString lockPath = m_path + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    // Waits up to kLockWaitMs for the lock; it is released when `lock` goes out of scope, on every
    // return below.
    if (!lock.tryLock(kLockWaitMs))
        return lockError(lock, lockPath);
    // Reloading under the lock makes the merge start from another program's latest save, so its
    // keys are kept.
    refresh(); // another program may have written since
    // A file that could not be read, or is damaged and still in place, is never written over.
    if (!m_readError.isEmpty())
        return m_readError;

    // Pending changes overlay the stored map: stored {a:1, b:2} with pending {b: removal, c:true}
    // gives {a:1, c:true}.
    QVariantMap merged = m_stored;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it->isValid())
            merged.insert(it.key(), *it);
        else
            merged.remove(it.key());
    }
    // On failure m_stored and m_pending stay as they were, so the next write tries the same
    // changes again.
    if (const QString error = CommonUtil::replaceFile(m_path, serialize(merged)); !error.isEmpty())
        return error;
    m_stored = std::move(merged);
    m_pending.clear();
    // Restamped after the save, so refresh does not mistake this program's own write for a foreign
    // change and read it again.
    m_stamp = stampOf(m_path);
    return {};
}
