#pragma once

#include <QList>
#include <QString>

#include <optional>

// One record of a conversation. The optional fields are written in this order
// when present, which is the order in which they are first set.
struct ChatMessage {
    QString role;
    QString content;
    std::optional<qint64> timestamp;
    std::optional<QString> model;     // id of the model asked (replies)
    std::optional<QString> modelName; // product name of the model that answered
    std::optional<bool> error;

    bool operator==(const ChatMessage &) const = default;
};

using ChatMessages = QList<ChatMessage>;

// Compact JSON array; non-ASCII characters as themselves.
QString encodeChatMessages(const ChatMessages &messages);
// Reads a stored array reduced to role and content; throws AppError when the
// text is not a JSON array.
ChatMessages decodeChatMessages(const QString &text);
