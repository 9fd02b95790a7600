#pragma once

#include <QString>
#include <QVariantMap>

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

    // The typed writers above tell the user when settings cannot be saved.
    // This one writes several values in one go (an invalid QVariant removes its
    // key) and only returns why they could not be written, empty on success:
    // for callers that report the failure in their own words. Either way the
    // values read back at once and an unsaved one is written with the next write.
    static QString storeValues(const QVariantMap &changes);

    // The settings file; one JSON object, so stored values keep their types.
    static QString storePath();
};
