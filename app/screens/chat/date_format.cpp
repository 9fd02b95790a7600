#include "date_format.h"

#include "translation_controller.h"

#include <QLocale>

QString formatDateTime(const QDateTime &value, const QDateTime &now,
                       const TranslationController &i18n) {
    // Whole days elapsed, truncated toward zero: 23 hours ago is still today.
    const qint64 days = value.msecsTo(now) / (24LL * 60 * 60 * 1000);
    const QString time = value.toString(QStringLiteral("HH:mm"));
    if (days == 0)
        return i18n.text(QStringLiteral("aichatpage.updated.today"), {{"time", time}});
    if (days == 1)
        return i18n.text(QStringLiteral("aichatpage.updated.yesterday"), {{"time", time}});
    if (days == 2 || days < 0) {
        // The language's own short weekday: the translation controller makes
        // the chosen language the default locale.
        return QLocale().dayName(value.date().dayOfWeek(), QLocale::ShortFormat) + u' ' + time;
    }
    return value.toString(QStringLiteral("yyyy-MM-dd"));
}
