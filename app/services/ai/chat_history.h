#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The conversation before the new user text: maps with "role" and "content",
// and a user's pictures under "images" (HistoryImages, ready to send).
// Adapters tell a missing value apart from an empty one, so these are maps.
using ChatHistory = QList<QVariantMap>;

// A picture of a user's message as a request carries it: its bytes, already
// within the provider's limits, and their type ("image/png").
struct HistoryImage {
    QString mimeType;
    QByteArray data;

    bool operator==(const HistoryImage &) const = default;
};
using HistoryImages = QList<HistoryImage>;
Q_DECLARE_METATYPE(HistoryImage)

inline HistoryImages historyImages(const QVariantMap &entry) {
    return entry.value(QStringLiteral("images")).value<HistoryImages>();
}

// "data:image/png;base64,…", as the chat-completions protocols take a picture.
inline QByteArray imageDataUrl(const HistoryImage &image) {
    return "data:" + image.mimeType.toUtf8() + ";base64," + image.data.toBase64();
}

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
