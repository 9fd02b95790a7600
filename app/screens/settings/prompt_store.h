#pragma once

#include <QList>
#include <QString>

#include <optional>

class TranslationController;

// One prompt of the library: a title and its text, kept as one file per prompt.
// A listed file's text is read only when it is needed, so that a large file
// costs nothing until it is chosen.
struct PromptEntry {
    QString title;
    QString content; // the whole text; for a listed file, empty until read
    bool isDefault = false;
    QString filePath;    // empty when the prompt has no file (yet)
    qint64 fileSize = 0; // bytes of the file when it was listed
    QString preview;     // the beginning of the text, for a card

    bool operator==(const PromptEntry &other) const = default;
};

// The prompt folder and its files: "<support folder>/prompts/<title>.txt", UTF-8.
class PromptStore {
public:
    // A prompt is a message to send: larger ones are refused, not loaded.
    static constexpr qint64 maxPromptBytes = 1024 * 1024;

    // The store of the user's prompt folder.
    PromptStore();
    explicit PromptStore(QString folder);

    static QString defaultFolder();
    QString folder() const { return m_folder; }

    // The file name for a title: the nine characters <>:"/\|?* become "_", and
    // a name that would be empty or hidden ("", ".", "..", ".x") gets its
    // leading dots replaced too, so a prompt never lands outside the folder.
    static QString fileNameForTitle(const QString &title);

    // The two built-in prompts in the current language.
    static QList<PromptEntry> defaultPrompts(const TranslationController &translations);

    // Creates the folder with its parents when missing; throws AppError when it cannot.
    void ensureFolder() const;
    // The ".txt" files of the folder in listing order, titles and sizes only.
    // With `previewBytes`, each gets the beginning of its text as preview and
    // unreadable ones are skipped with a diagnostic. Throws AppError when the
    // folder cannot be listed.
    QList<PromptEntry> listFiles(qint64 previewBytes = 0) const;
    // The whole text of a prompt: its content, or for a listed file the file's
    // text. Tells the user and gives none when the prompt is larger than
    // maxPromptBytes or its file cannot be read.
    static std::optional<QString> loadContent(const PromptEntry &entry);
    // Tells the user and gives false for a text larger than maxPromptBytes.
    static bool acceptsContent(const QString &title, const QString &content);
    // `entries` followed by each default whose title no entry uses.
    static QList<PromptEntry> withDefaults(QList<PromptEntry> entries,
                                           const QList<PromptEntry> &defaults);

    // Writes the content under the entry's title, replacing a file of that
    // name, and returns the path. Throws AppError on failure.
    QString write(const PromptEntry &entry) const;
    // Removes the file when it exists; throws AppError when it cannot.
    static void remove(const QString &path);

private:
    QString m_folder;
};
