#pragma once

#include <QString>

// Keys of the user settings that more than one module reads or writes.
namespace SettingKeys {
// Flag: images in replies load from the internet without a click (default true).
inline const QString loadRemoteImages = QStringLiteral("load_remote_images");
// Text: the instruction every chat sends its model first ("" sends none).
inline const QString systemPrompt = QStringLiteral("ai_system_prompts");
inline const QString defaultSystemPrompt = QStringLiteral("You are a helpful assistant.");
} // namespace SettingKeys
