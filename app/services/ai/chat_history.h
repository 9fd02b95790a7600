#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The conversation before the new user text: maps with "role" and "content".
// Adapters tell a missing value apart from an empty one, so these are maps.
using ChatHistory = QList<QVariantMap>;

// The text under `key`, or nothing when the key is missing or null.
inline std::optional<QString> historyField(const QVariantMap &entry, const QString &key) {
    const auto it = entry.constFind(key);
    if (it == entry.constEnd() || !it->isValid() || it->isNull())
        return std::nullopt;
    return it->toString();
}

inline bool isSystemEntry(const QVariantMap &entry) {
    return historyField(entry, QStringLiteral("role")) == QStringLiteral("system");
}

// The system instruction, for providers that take it apart from the turns.
inline QString historySystemText(const ChatHistory &history) {
    QStringList parts;
    for (const QVariantMap &entry : history) {
        if (isSystemEntry(entry))
            parts << historyField(entry, QStringLiteral("content")).value_or(QString());
    }
    return parts.join(QStringLiteral("\n\n"));
}
