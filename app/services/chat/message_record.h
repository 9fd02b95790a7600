#pragma once

#include <QList>
#include <QString>

#include <optional>

// One record of a conversation. The optional fields are written in this order
// when present, which is the order in which they are first set.
struct MessageRecord {
    QString role;
    QString content;
    std::optional<qint64> timestamp;
    std::optional<QString> model;     // id of the model asked (replies)
    std::optional<QString> modelName; // product name of the model that answered
    std::optional<bool> error;

    bool operator==(const MessageRecord &) const = default;
};

using MessageRecords = QList<MessageRecord>;

// Compact JSON array; non-ASCII characters as themselves.
QString encodeMessageRecords(const MessageRecords &messages);
// Reads a stored array reduced to role and content; throws AppError when the
// text is not a JSON array.
MessageRecords decodeMessageRecords(const QString &text);
