#include "chat_message.h"

#include "app_error.h"

nlohmann::ordered_json ChatMessage::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["role"] = role == Role::user ? "user" : role == Role::system ? "system" : "assistant";
    json["content"] = content.toStdString();
    return json;
}

ChatMessage ChatMessage::fromJson(const QVariantMap &json) {
    const QVariant role = json.value(QStringLiteral("role"));
    const QString roleText = role.typeId() == QMetaType::QString ? role.toString() : QString();
    ChatMessage message;
    if (roleText == QStringLiteral("user"))
        message.role = Role::user;
    else if (roleText == QStringLiteral("assistant"))
        message.role = Role::assistant;
    else if (roleText == QStringLiteral("system"))
        message.role = Role::system;
    else
        throw AppError(QStringLiteral("Invalid role"));
    const QVariant content = json.value(QStringLiteral("content"));
    if (content.typeId() != QMetaType::QString)
        throw AppError(QStringLiteral("Invalid content: not a text"));
    message.content = content.toString();
    return message;
}
