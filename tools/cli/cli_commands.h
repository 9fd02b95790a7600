#pragma once

#include <QStringList>
#include <QTextStream>

#include <chrono>
#include <optional>

// The commands of verbisle-cli; each returns the process exit code.
namespace CliCommands {
int models(QTextStream &out);
// The ids of the models the provider of the model in `modelJson` offers, one a line.
int fetchModels(const QString &modelJson, QTextStream &out, QTextStream &err);
int notebooks(QTextStream &out);
// "create NAME", "rename NAME NEW", "delete NAME" (only with `confirmed`: it
// says what would go otherwise).
int notebooks(const QStringList &args, bool confirmed, QTextStream &out, QTextStream &err);
int notes(const QString &notebook, QTextStream &out);
int search(const QString &notebook, const QString &text, QTextStream &out);
// The chat or folder `noteId`, or the whole notebook when it is empty, to
// `target` as "md" or "json".
int exportNotes(const QString &notebook, const QString &noteId, const QString &format,
                const QString &target, QTextStream &out);
// An export file into the notebook, under the folder `intoId` ("" for the top
// level); prints the new item's id.
int importNotes(const QString &notebook, const QString &file, const QString &intoId,
                QTextStream &out, QTextStream &err);

struct SendOptions {
    QString notebook = QStringLiteral("Default");
    QString noteId;    // an existing chat note
    QString newTitle;  // or a new one with this title
    QString modelId;   // a registry model
    QString modelJson; // or a model record read from this file
    QString text;
    // Pictures sent with the text, stored in the images folder first.
    QStringList imageFiles;
    // The longest pause in a reply before giving up; unset: the app's setting.
    std::optional<std::chrono::seconds> idleTimeout;
    // The chat's own instruction, stored with it ("" sends none); unset: the
    // chat keeps what it has.
    std::optional<QString> systemPrompt;
    // Asks again for the chat's last reply instead of sending `text`; the
    // earlier answer stays as a version of it.
    bool regenerate = false;
};
int send(const SendOptions &options, QTextStream &out, QTextStream &err);
} // namespace CliCommands
