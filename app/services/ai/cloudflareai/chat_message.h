#pragma once

#include <QString>
#include <QVariantMap>
#include <nlohmann/json.hpp>

enum class Role { user, assistant, system };

// One message of a Workers AI chat.
struct ChatMessage {
    Role role = Role::user;
    QString content;

    nlohmann::ordered_json toJson() const;
    // "system" is sent as the assistant; any role other than "user",
    // "assistant" or "system" throws AppError("Invalid role").
    static ChatMessage fromJson(const QVariantMap &json);

    bool operator==(const ChatMessage &) const = default;
};
