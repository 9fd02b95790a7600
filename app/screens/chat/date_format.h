#pragma once

#include <QDateTime>
#include <QString>

class TranslationController;

// The short time of a chat's last change as the title bar shows it, in the
// current language: "Today 09:05", "Yesterday 18:30", "Mon 07:00" or "2024-05-01".
QString formatDateTime(const QDateTime &value, const QDateTime &now,
                       const TranslationController &i18n);
