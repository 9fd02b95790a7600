#pragma once

#include <QList>
#include <QString>

class TranslationController;

// One prompt of the library: a title and its text, kept as one file per prompt.
struct PromptEntry {
    QString title;
    QString content;
    bool isDefault = false;
    QString filePath; // empty when the prompt has no file (yet)

    bool operator==(const PromptEntry &other) const = default;
};

// The prompt folder and its files: "<support folder>/prompts/<title>.txt", UTF-8.
class PromptStore {
public:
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
    // The ".txt" files of the folder in listing order; unreadable ones are
    // skipped with a diagnostic. Throws AppError when the folder cannot be listed.
    QList<PromptEntry> readFiles() const;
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
