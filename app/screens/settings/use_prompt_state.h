#pragma once

#include "prompt_list_model.h"

#include <QObject>
#include <QPointer>

#include <QtQml/qqmlregistration.h>
#include <optional>

class TranslationController;

// The prompt sheet of a chat: reads the prompt folder (never writes it).
class UsePromptState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *i18n READ i18n WRITE setI18n NOTIFY i18nChanged)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QAbstractItemModel *prompts READ prompts CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    explicit UsePromptState(QObject *parent = nullptr);

    QObject *i18n() const;
    void setI18n(QObject *controller);
    QString folder() const { return m_folder; }
    void setFolder(const QString &folder);
    PromptListModel *prompts() { return &m_prompts; }
    bool loading() const { return m_loading; }

    Q_INVOKABLE void loadPrompts();
    // The stored text, unchanged; empty, with a notice to the user, for a
    // prompt that is too large or cannot be read.
    Q_INVOKABLE QString promptContent(int index) const;
    // Puts the text on the clipboard and asks for the "copied" notification.
    Q_INVOKABLE void copyPrompt(int index);

signals:
    void i18nChanged();
    void folderChanged();
    void loadingChanged();
    void notify(const QString &key);

private:
    std::optional<QString> loadContent(int index) const;

    QPointer<TranslationController> m_i18n;
    QString m_folder;
    PromptListModel m_prompts;
    bool m_loading = true;
};
