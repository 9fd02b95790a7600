#pragma once

#include <QDateTime>
#include <QString>

// The short time of a chat's last change as the title bar and the note tree
// show it: "Today 09:05", "Yesterday 18:30", "Mon 07:00" or "2024-05-01".
QString formatDateTime(const QDateTime &value, const QDateTime &now);
