#pragma once

#include <QString>

// Keys of the user settings that more than one module reads or writes.
namespace SettingKeys {
// Flag: images in replies load from the internet without a click (default true).
inline const QString loadRemoteImages = QStringLiteral("load_remote_images");
// Text: the instruction every chat sends its model first ("" sends none).
inline const QString systemPrompt = QStringLiteral("ai_system_prompts");
inline const QString defaultSystemPrompt = QStringLiteral("You are a helpful assistant.");
// Text: the id of the notebook open last; a first start makes and opens "Default".
inline const QString lastNotebook = QStringLiteral("last_notebook_id");
inline const QString defaultNotebook = QStringLiteral("Default");
// Text, followed by a notebook's id: the item selected last in that notebook.
inline const QString lastNotePrefix = QStringLiteral("last_note_id_");
} // namespace SettingKeys
