#include "app_settings_state.h"

#include "app_setting.h"
#include "setting_keys.h"
#include "translation_controller.h"

#include <QVariantMap>

namespace {
constexpr const char *kLanguages[] = {"en_US", "zh_CN", "zh_TW", "de_DE", "ja_JP",
                                      "es_ES", "fr_FR", "pt_BR", "it_IT", "ko_KR"};

// The flag of the code's country: its two letters as regional indicator symbols.
QString flagOf(const QString &code) {
    QString flag;
    for (const QChar letter : code.section(u'_', 1)) {
        const char32_t symbol = U'\U0001F1E6' + (letter.unicode() - u'A');
        flag += QString::fromUcs4(&symbol, 1);
    }
    return flag;
}
} // namespace

AppSettingsState::AppSettingsState(QObject *parent)
    : QObject(parent) {
    initSettings();
    updateLanguageDisplayItems();
}

QObject *AppSettingsState::i18n() const {
    return m_i18n;
}

void AppSettingsState::setI18n(QObject *controller) {
    auto *translations = qobject_cast<TranslationController *>(controller);
    if (translations == m_i18n)
        return;
    m_i18n = translations;
    emit i18nChanged();
    updateLanguageDisplayItems();
}

void AppSettingsState::initSettings() {
    const bool maximized = AppSetting::getUserBoolConfig(QStringLiteral("start_max_window"), false);
    if (maximized != m_startMaxWindow) {
        m_startMaxWindow = maximized;
        emit startMaxWindowChanged();
    }
    const bool remoteImages = AppSetting::getUserBoolConfig(SettingKeys::loadRemoteImages, true);
    if (remoteImages != m_loadRemoteImages) {
        m_loadRemoteImages = remoteImages;
        emit loadRemoteImagesChanged();
    }
}

void AppSettingsState::setStartMaxWindow(bool value) {
    AppSetting::setUserBoolConfig(QStringLiteral("start_max_window"), value);
    initSettings();
}

void AppSettingsState::setLoadRemoteImages(bool value) {
    AppSetting::setUserBoolConfig(SettingKeys::loadRemoteImages, value);
    initSettings();
}

void AppSettingsState::changeLanguage(const QString &code) {
    if (m_i18n)
        m_i18n->changeLocale(code);
}

int AppSettingsState::languageIndex(const QString &code) const {
    for (qsizetype i = 0; i < m_languageItems.size(); ++i)
        if (m_languageItems.at(i).toMap().value(QStringLiteral("code")).toString() == code)
            return int(i);
    return -1;
}

void AppSettingsState::updateLanguageDisplayItems() {
    QVariantList items;
    for (const char *language : kLanguages) {
        const QString code = QString::fromLatin1(language);
        const QString key = QStringLiteral("settings.general.language.locales.") + code;
        // Each language by its own name, as its file gives it: a reader finds
        // their language whatever the current one is.
        QString name = key;
        if (m_i18n)
            name = m_i18n->translations().value(code).value(key, m_i18n->text(key));
        const QString flag = flagOf(code);
        items.append(QVariantMap{{QStringLiteral("code"), code},
                                 {QStringLiteral("flag"), flag},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("label"), flag + u' ' + name}});
    }
    m_languageItems = items;
    emit languageItemsChanged();
}
