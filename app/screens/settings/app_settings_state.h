#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class TranslationController;

// The app settings section: the start-maximised flag, the reply idle time-out,
// the system instruction, whether images load from the internet, and the
// offered languages.
class AppSettingsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *i18n READ i18n WRITE setI18n NOTIFY i18nChanged)
    Q_PROPERTY(bool startMaxWindow READ startMaxWindow WRITE setStartMaxWindow NOTIFY
                   startMaxWindowChanged)
    // Seconds a reply may pause before it fails, from 1 to idleTimeoutLimit.
    Q_PROPERTY(int idleTimeoutSeconds READ idleTimeoutSeconds WRITE setIdleTimeoutSeconds NOTIFY
                   idleTimeoutSecondsChanged)
    Q_PROPERTY(int idleTimeoutLimit READ idleTimeoutLimit CONSTANT)
    Q_PROPERTY(bool loadRemoteImages READ loadRemoteImages WRITE setLoadRemoteImages NOTIFY
                   loadRemoteImagesChanged)
    // Sent first to the model in every chat ("" sends none).
    Q_PROPERTY(
        QString systemPrompt READ systemPrompt WRITE setSystemPrompt NOTIFY systemPromptChanged)
    // {code, flag, name, label} per language, each named in its own language.
    Q_PROPERTY(QVariantList languageItems READ languageItems NOTIFY languageItemsChanged)
    // {name, label} per colour scheme offered, in catalogue order.
    Q_PROPERTY(QVariantList schemeItems READ schemeItems CONSTANT)

public:
    explicit AppSettingsState(QObject *parent = nullptr);

    QObject *i18n() const;
    void setI18n(QObject *controller);
    bool startMaxWindow() const { return m_startMaxWindow; }
    // Stores the flag and reads it back.
    void setStartMaxWindow(bool value);
    int idleTimeoutSeconds() const { return m_idleTimeoutSeconds; }
    // Stores the value, brought into range, and reads it back.
    void setIdleTimeoutSeconds(int seconds);
    int idleTimeoutLimit() const;
    bool loadRemoteImages() const { return m_loadRemoteImages; }
    // Stores the flag and reads it back.
    void setLoadRemoteImages(bool value);
    QString systemPrompt() const { return m_systemPrompt; }
    // Stores the text and reads it back.
    void setSystemPrompt(const QString &text);
    QVariantList languageItems() const { return m_languageItems; }
    static QVariantList schemeItems();
    // "sanJuanBlue" → "San Juan Blue": the words of a scheme's stored name.
    static QString schemeLabel(const QString &name);

    Q_INVOKABLE void initSettings();
    // Switches the language when there is a file for it.
    Q_INVOKABLE void changeLanguage(const QString &code);
    Q_INVOKABLE int languageIndex(const QString &code) const;

signals:
    void i18nChanged();
    void startMaxWindowChanged();
    void idleTimeoutSecondsChanged();
    void loadRemoteImagesChanged();
    void systemPromptChanged();
    void languageItemsChanged();

private:
    void updateLanguageDisplayItems();

    QPointer<TranslationController> m_i18n;
    bool m_startMaxWindow = false;
    int m_idleTimeoutSeconds = 0;
    bool m_loadRemoteImages = true;
    QString m_systemPrompt;
    QVariantList m_languageItems;
};
