#include "message_record.h"

#include "app_error.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

QString encodeMessageRecords(const MessageRecords &messages) {
    Json list = Json::array();
    for (const MessageRecord &message : messages) {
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
    return QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {
QString textOf(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}
} // namespace

MessageRecords decodeMessageRecords(const QString &text) {
    const std::string bytes = text.toStdString();
    const Json list = Json::parse(bytes, nullptr, false);
    if (list.is_discarded() || !list.is_array())
        throw AppError(QStringLiteral("stored messages are not a JSON array"));
    MessageRecords messages;
    messages.reserve(qsizetype(list.size()));
    for (const Json &element : list) {
        MessageRecord message;
        if (element.is_object()) {
            message.role = textOf(element, "role");
            message.content = textOf(element, "content");
        }
        messages.append(std::move(message));
    }
    return messages;
}
