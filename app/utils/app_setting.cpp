/*
 * Typed reads and writes of the user settings, over one SettingsFile per settings path. Each
 * reader fetches the raw QVariant through readRaw, which turns a read failure into a logged
 * absence, then converts by the stored type and falls back to the caller's default when it cannot.
 * Writers go through writeRaw, which posts a user notice only on the first failure of a streak,
 * judged by the file's failure flag as it was before the write. isConfigExist and storeValues call
 * the store directly, so the first can throw and the second returns its error text without a
 * notice.
 */
#include "app_setting.h"

#include "app_error.h"
#include "settings_file.h"
#include "user_notices.h"
#include "utils_logging.h"

#include <QMutex>
#include <QStandardPaths>

#include <map>
#include <memory>

namespace {

// One store per settings file; tests give each test a home, and so a file, of its own.
SettingsFile &store() {
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<SettingsFile>> stores;
    // The path is read on every call, so a change of the standard locations between calls selects
    // another store; the map keeps every store it makes for the life of the program.
    const QString path = AppSetting::storePath();
    QMutexLocker locker(&mutex);
    // operator[] inserts an empty pointer for a new path, filled just below; the returned
    // reference stays valid because std::map nodes do not move.
    auto &file = stores[path];
    if (!file)
        file = std::make_unique<SettingsFile>(path);
    return *file;
}

// Names the type for log lines; Int and LongLong both read as "int", and any other type falls back
// to Qt's own name.
QString typeName(const QVariant &value) {
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return QStringLiteral("String");
    case QMetaType::Double:
        return QStringLiteral("double");
    case QMetaType::Bool:
        return QStringLiteral("bool");
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QStringLiteral("int");
    default:
        return QString::fromLatin1(value.typeName());
    }
}

// Accepts an optional sign, an optional "0x" prefix, then only ASCII decimal or hex digits: "
// -0x1F " trims to "-0x1F", drops the sign, drops "0x", parses "1F" in base 16 as 31 and returns
// -31; "", "0x", "1e3" or "--5" give nullopt.
std::optional<qint64> parseInteger(const QString &text) {
    QString digits = text.trimmed();
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.startsWith(u'-');
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    }
    if (digits.isEmpty())
        return std::nullopt;
    // Checked here rather than left to toLongLong, so a second sign or stray characters are
    // refused; decimal digits are limited to ASCII because isDigit also accepts other scripts'
    // digits.
    for (QChar c : digits) {
        const bool ok = base == 10 ? c.isDigit() && c.unicode() < 128
                                   : QStringLiteral("0123456789abcdefABCDEF").contains(c);
        if (!ok)
            return std::nullopt;
    }
    bool ok = false;
    // ok is false when the magnitude does not fit a qint64, which gives nullopt.
    const qint64 value = digits.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    // The magnitude is parsed without its sign, so accepted values run from minus to plus the
    // largest qint64.
    return negative ? -value : value;
}

// Reads the raw value; nullopt when absent. A file that cannot be read is
// reported under the reader's own prefix and reads as absent.
std::optional<QVariant> readRaw(const QString &key, const char *errorPrefix) {
    try {
        // SettingsFile::value throws AppError when the file could not be read; that case alone is
        // caught here.
        return store().value(key);
    } catch (const AppError &e) {
        qCDebug(lcUtils).noquote() << errorPrefix + e.message();
        return std::nullopt;
    }
}

// Tells the user when settings stop being saved; once until a write succeeds
// again, as every later change of the streak fails for the same reason.
bool writeRaw(const QString &key, const QVariant &value, const char *errorPrefix) {
    SettingsFile &file = store();
    // Read before writing, because write() resets the flag from its own outcome.
    const bool wasFailing = file.lastWriteFailed();
    const QString error = file.write({{key, value}});
    if (error.isEmpty())
        return true;
    qCDebug(lcUtils).noquote() << errorPrefix + error;
    // Only a write that starts a streak of failures posts the notice; later failures are logged
    // only.
    if (!wasFailing)
        UserNotices::instance().post(QStringLiteral("notice.not_saved.settings"),
                                     QStringLiteral("Settings could not be saved"), error);
    return false;
}

} // namespace

QString AppSetting::storePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/settings.json");
}

QString AppSetting::getUserStringConfig(const QString &key, const QString &defaultValue) {
    const auto value = readRaw(key, "Error getting string config: ");
    if (!value)
        return defaultValue;
    if (value->metaType().id() == QMetaType::Bool)
        return value->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value->toString();
}

bool AppSetting::getUserBoolConfig(const QString &key, bool defaultValue) {
    const auto value = readRaw(key, "Error getting bool config: ");
    if (!value)
        return defaultValue;
    switch (value->metaType().id()) {
    case QMetaType::Bool:
        return value->toBool();
    case QMetaType::QString:
        // Compared case-insensitively with "true"; any other text, "1" or "yes" included, reads as
        // false.
        return value->toString().toLower() == QStringLiteral("true");
    case QMetaType::LongLong:
    case QMetaType::Int:
        // Any non-zero integer reads as true.
        return value->toLongLong() != 0;
    default:
        qCDebug(lcUtils).noquote() << "Invalid type for bool config: " + typeName(*value);
        return defaultValue;
    }
}

qint64 AppSetting::getUserIntConfig(const QString &key, qint64 defaultValue) {
    const auto value = readRaw(key, "Error getting int config: ");
    if (!value)
        return defaultValue;
    switch (value->metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value->toLongLong();
    case QMetaType::Double:
        return qint64(value->toDouble()); // truncates toward zero
    case QMetaType::QString:
        if (const auto parsed = parseInteger(value->toString()))
            return *parsed;
        // Text that parseInteger refuses falls through to the log line and the default.
        break;
    default:
        break;
    }
    qCDebug(lcUtils).noquote() << "Invalid type for int config: " + typeName(*value);
    return defaultValue;
}

bool AppSetting::setUserStringConfig(const QString &key, const QString &value) {
    return writeRaw(key, value, "Error setting string config: ");
}

bool AppSetting::setUserBoolConfig(const QString &key, bool value) {
    return writeRaw(key, value, "Error setting bool config: ");
}

bool AppSetting::setUserIntConfig(const QString &key, qint64 value) {
    return writeRaw(key, value, "Error setting int config: ");
}

bool AppSetting::isConfigExist(const QString &key) {
    // Unlike the readers, this lets the store's AppError escape; a key with a pending removal
    // counts as absent.
    return store().value(key).has_value();
}

QString AppSetting::storeValues(const QVariantMap &changes) {
    // Posts no notice, but its outcome still sets the failure flag that writeRaw consults for its
    // next notice.
    return store().write(changes);
}
