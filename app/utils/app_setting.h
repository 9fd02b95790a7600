#pragma once

#include <QString>
#include <QVariant>

// Typed, failure-tolerant access to the user settings. Any key may hold text
// (the remote configuration stores everything as text), so the readers convert.
class AppSetting {
public:
    static QString getUserStringConfig(const QString &key, const QString &defaultValue);
    static bool getUserBoolConfig(const QString &key, bool defaultValue);
    static qint64 getUserIntConfig(const QString &key, qint64 defaultValue);

    static bool setUserStringConfig(const QString &key, const QString &value);
    static bool setUserBoolConfig(const QString &key, bool value);
    static bool setUserIntConfig(const QString &key, qint64 value);

    // Throws AppError when the store cannot be read.
    static bool isConfigExist(const QString &key);

    // Stores a raw value of any type; for callers that keep a value's own type.
    static bool setRawValue(const QString &key, const QVariant &value);

    // The settings file; one JSON object, so stored values keep their types.
    static QString storePath();
};
