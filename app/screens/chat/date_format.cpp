#include "date_format.h"

#include <array>

QString formatDateTime(const QDateTime &value, const QDateTime &now) {
    // Whole days elapsed, truncated toward zero: 23 hours ago is still today.
    const qint64 days = value.msecsTo(now) / (24LL * 60 * 60 * 1000);
    const QString time = value.toString(QStringLiteral("HH:mm"));
    if (days == 0)
        return QStringLiteral("Today ") + time;
    if (days == 1)
        return QStringLiteral("Yesterday ") + time;
    if (days == 2 || days < 0) {
        // Fixed English abbreviations, whatever the system locale.
        static const std::array<const char *, 7> names = {"Mon", "Tue", "Wed", "Thu",
                                                          "Fri", "Sat", "Sun"};
        return QString::fromLatin1(names[value.date().dayOfWeek() - 1]) + u' ' + time;
    }
    return value.toString(QStringLiteral("yyyy-MM-dd"));
}
