#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <unordered_map>

class QJSEngine;
class QQmlEngine;

// Holds one text table per language, loaded from the bundled language files,
// and resolves interface keys in the current language. Views re-read their
// texts when `revision` changes.
class TranslationController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(I18n)
    QML_SINGLETON
    Q_PROPERTY(QString currentLocale READ currentLocale NOTIFY currentLocaleChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    using Table = QHash<QString, QString>;

    // No default argument: Qt 6.4 makes a default-constructible singleton
    // with its constructor and never calls create().
    explicit TranslationController(QObject *parent);
    // The app's own, for views (see AppInstance).
    static TranslationController *create(QQmlEngine *, QJSEngine *);

    // Where the asset manifest and the language files are read from: the
    // resource root ":" by default, a plain folder in tests.
    void setAssetRoot(const QString &root) { m_assetRoot = root; }
    // The system's preferred locale as a name such as "de_DE" or "zh-Hant-TW";
    // empty means ask the platform.
    void setSystemLocaleName(const QString &name) { m_systemLocaleName = name; }

    // Finds the language files the manifest lists and chooses the language.
    // A language's file is read when its table is first needed: start-up
    // reads only the chosen one and en_US. Failures are printed and never
    // thrown.
    void initTranslations();
    // Switches to a language whose file reads; returns false (and changes
    // nothing) when there is no table for the code.
    Q_INVOKABLE bool changeLocale(const QString &code);

    // The text of `key` in the current language, else in en_US, else the key
    // itself; each "@name" is replaced by the value of the parameter `name`.
    Q_INVOKABLE QString text(const QString &key, const QVariantMap &params = {}) const;

    QString currentLocale() const { return m_currentLocale; }
    int revision() const { return m_revision; }
    // The codes the manifest lists a language file for, less those found broken.
    QStringList localeCodes() const;
    // The text table of `code`, read on first use; null when the code has no
    // file or its file cannot be read (printed once, and the code dropped).
    const Table *table(const QString &code) const;

    // Flattens one language file: nested objects become dotted keys.
    static void flattenMap(const QString &prefix, const nlohmann::ordered_json &object,
                           Table &target);
    // The language code for a system locale name: withdrawn codes replaced,
    // "US" when the name carries no country.
    static QString localeCodeFor(const QString &systemLocaleName);

    static constexpr auto kFallbackLocale = "en_US";

signals:
    void currentLocaleChanged();
    void revisionChanged();

private:
    // Code → the path of its language file, as the manifest lists them.
    QHash<QString, QString> findLocaleFiles() const;
    void setCurrentLocale(const QString &code);
    QString systemLocaleName() const;

    QString m_assetRoot = QStringLiteral(":");
    QString m_systemLocaleName;
    // Code → the language file's path; the tables read so far.
    mutable QHash<QString, QString> m_localeFiles;
    // Node-based, so a table handed out stays put while others are read;
    // texts are asked for from worker threads too, hence the lock.
    mutable std::unordered_map<QString, Table> m_translations;
    mutable std::mutex m_tablesLock;
    QString m_currentLocale;
    int m_revision = 0;
};
