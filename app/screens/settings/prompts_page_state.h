#pragma once

#include "prompt_list_model.h"
#include "prompt_store.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class TranslationController;

// The prompts section of the settings: the list, the selection and the two
// editors. Notifications and the delete confirmation are left to the view.
class PromptsPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *i18n READ i18n WRITE setI18n NOTIFY i18nChanged)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QAbstractItemModel *prompts READ prompts CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString titleText READ titleText WRITE setTitleText NOTIFY titleTextChanged)
    Q_PROPERTY(QString contentText READ contentText WRITE setContentText NOTIFY contentTextChanged)

public:
    explicit PromptsPageState(QObject *parent = nullptr);

    QObject *i18n() const;
    void setI18n(QObject *controller);
    // The prompt folder; empty means the user's.
    QString folder() const { return m_folder; }
    Q_INVOKABLE static QString defaultFolder() { return PromptStore::defaultFolder(); }
    void setFolder(const QString &folder);

    PromptListModel *prompts() { return &m_prompts; }
    bool loading() const { return m_loading; }
    int selectedIndex() const { return m_selectedIndex; }
    QString titleText() const { return m_titleText; }
    void setTitleText(const QString &text);
    QString contentText() const { return m_contentText; }
    void setContentText(const QString &text);

    // Creates the folder when missing and reads it; the defaults only when that fails.
    Q_INVOKABLE void initPrompts();
    Q_INVOKABLE void selectPrompt(int index);
    Q_INVOKABLE void createNewPrompt();
    // Saves the editors as a new prompt (nothing selected) or into the selected one.
    Q_INVOKABLE void savePrompt();
    // Asks for confirmation through deleteConfirmationRequested, or refuses a default prompt.
    Q_INVOKABLE void deletePrompt(int index);
    // The confirmed deletion.
    Q_INVOKABLE void confirmDeletePrompt(int index);
    // The confirmation text with the first "{0}" replaced by the title.
    Q_INVOKABLE QString deleteConfirmMessage(int index) const;

signals:
    void i18nChanged();
    void folderChanged();
    void loadingChanged();
    void selectedIndexChanged();
    void titleTextChanged();
    void contentTextChanged();
    // A short bottom notification: the translation key of its text.
    void notify(const QString &key);
    void deleteConfirmationRequested(int index);

private:
    PromptStore store() const;
    void setLoading(bool loading);
    void setSelection(int index, const QString &title, const QString &content);
    void savePromptToFile(int row);

    QPointer<TranslationController> m_i18n;
    QString m_folder;
    PromptListModel m_prompts;
    bool m_loading = true;
    int m_selectedIndex = -1;
    QString m_titleText;
    QString m_contentText;
};
