#include "app_setting.h"

#include "app_error.h"
#include "utils_logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

using Json = nlohmann::json;

bool readJsonStore(QIODevice &device, QSettings::SettingsMap &map) {
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return false;
    for (const auto &[key, value] : doc.items()) {
        const QString name = QString::fromStdString(key);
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
    return true;
}

bool writeJsonStore(QIODevice &device, const QSettings::SettingsMap &map) {
    Json doc = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const std::string key = it.key().toStdString();
        const QVariant &value = it.value();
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
    const std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    return device.write(text.data(), qint64(text.size())) == qint64(text.size());
}

QSettings::Format jsonFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readJsonStore, writeJsonStore);
    return format;
}

// A store whose file cannot be parsed is moved aside once, so that the next
// write does not overwrite what the user may still want to recover.
std::unique_ptr<QSettings> openStore() {
    const QString path = AppSetting::storePath();
    auto settings = std::make_unique<QSettings>(path, jsonFormat());
    if (settings->status() == QSettings::FormatError) {
        const QString aside = path + QStringLiteral(".corrupt");
        QFile::remove(aside);
        QFile::rename(path, aside);
        qCWarning(lcUtils).noquote() << "Settings file is unreadable; moved to" << aside;
        settings = std::make_unique<QSettings>(path, jsonFormat());
    }
    return settings;
}

QString statusText(QSettings::Status status) {
    switch (status) {
    case QSettings::AccessError:
        return QStringLiteral("settings file cannot be written");
    case QSettings::FormatError:
        return QStringLiteral("settings file is malformed");
    default:
        return QString();
    }
}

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
    for (QChar c : digits) {
        const bool ok = base == 10 ? c.isDigit() && c.unicode() < 128
                                   : QStringLiteral("0123456789abcdefABCDEF").contains(c);
        if (!ok)
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

// Reads the raw value; nullopt when absent. Store failures are reported under
// the reader's own prefix and read as absent.
std::optional<QVariant> readRaw(const QString &key, const char *errorPrefix) {
    const auto settings = openStore();
    if (settings->status() != QSettings::NoError) {
        qCDebug(lcUtils).noquote() << errorPrefix + statusText(settings->status());
        return std::nullopt;
    }
    const QVariant value = settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

bool writeRaw(const QString &key, const QVariant &value, const char *errorPrefix) {
    const auto settings = openStore();
    // Rewriting the file for a value it already holds is wasted work (the
    // selection, for one, is stored again each time it is restored).
    const QVariant stored = settings->value(key);
    if (settings->status() == QSettings::NoError && stored.metaType() == value.metaType() &&
        stored == value)
        return true;
    settings->setValue(key, value);
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        qCDebug(lcUtils).noquote() << errorPrefix + statusText(settings->status());
        return false;
    }
    return true;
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
        return value->toString().toLower() == QStringLiteral("true");
    case QMetaType::LongLong:
    case QMetaType::Int:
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
    const auto settings = openStore();
    if (settings->status() != QSettings::NoError)
        throw AppError(statusText(settings->status()));
    return settings->contains(key);
}
