/*
 * Converts chat messages to and from JSON array text. Encoding always writes role and content, and
 * each optional field only when it is set. Decoding reads back only role and content. An element
 * that is not an object becomes an empty message, so the count of messages matches the array.
 */
#include "chat_message.h"

#include "app_error.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

QString encodeChatMessages(const ChatMessages &messages) {
    Json list = Json::array();
    for (const ChatMessage &message : messages) {
        Json record = Json::object();
        record["role"] = message.role.toStdString();
        record["content"] = message.content.toStdString();
        if (message.timestamp)
            record["timestamp"] = *message.timestamp;
        if (message.model)
            record["model"] = message.model->toStdString();
        if (message.modelName)
            record["modelName"] = message.modelName->toStdString();
        if (message.error)
            record["error"] = *message.error;
        list.push_back(std::move(record));
    }
    // The replace handler substitutes invalid UTF-8 instead of throwing during dump.
    return QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {
QString textOf(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // A value that is not a string is kept as its JSON text, so 42 becomes "42"; a missing or null
    // key gives an empty text.
    return QString::fromStdString(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}
} // namespace

ChatMessages decodeChatMessages(const QString &text) {
    const std::string bytes = text.toStdString();
    // Parsing without exceptions yields a discarded value on bad input, which is reported as an
    // AppError together with any non-array result.
    const Json list = Json::parse(bytes, nullptr, false);
    if (list.is_discarded() || !list.is_array())
        throw AppError(QStringLiteral("stored messages are not a JSON array"));
    ChatMessages messages;
    messages.reserve(qsizetype(list.size()));
    for (const Json &element : list) {
        ChatMessage message;
        if (element.is_object()) {
            message.role = textOf(element, "role");
            message.content = textOf(element, "content");
        }
        messages.append(std::move(message));
    }
    return messages;
}
