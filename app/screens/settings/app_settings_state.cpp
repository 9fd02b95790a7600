/*
 * Backs the app settings view. Each setter writes its value to user settings and then initSettings
 * reads all four values back, emitting a change signal only for those that differ from the cached
 * field. The language list is built in the constructor and rebuilt whenever a new translation
 * controller is set, each entry named through that controller. Colour scheme items are built on
 * each read from ThemeController::schemes().
 */
#include "app_settings_state.h"

#include "app_setting.h"
#include "provider_timeouts.h"
#include "setting_keys.h"
#include "theme_controller.h"
#include "translation_controller.h"

#include <QVariantMap>

#include <algorithm>

namespace {
// This order is the order of languageItems and so of the indices languageIndex returns.
constexpr const char *kLanguages[] = {"en_US", "zh_CN", "zh_TW", "de_DE", "ja_JP",
                                      "es_ES", "fr_FR", "pt_BR", "it_IT", "ko_KR"};

// The flag of the code's country: its two letters as regional indicator symbols.
QString flagOf(const QString &code) {
    // "de_DE" gives "DE": D is 3 after A and E is 4, so U+1F1E9 and U+1F1EA. A code without an
    // underscore has an empty second section and gives no flag.
    QString flag;
    for (const QChar letter : code.section(u'_', 1)) {
        const char32_t symbol = U'\U0001F1E6' + (letter.unicode() - u'A');
        flag += QString::fromUcs4(&symbol, 1);
    }
    return flag;
}
} // namespace

// The language list is built before any controller is set, so until setI18n each name is its
// translation key.
AppSettingsState::AppSettingsState(QObject *parent)
    : QObject(parent) {
    initSettings();
    updateLanguageDisplayItems();
}

QObject *AppSettingsState::i18n() const {
    return m_i18n;
}

// qobject_cast yields null for anything that is not a TranslationController, so such an object
// clears the controller; setting the same controller again does nothing.
void AppSettingsState::setI18n(QObject *controller) {
    auto *translations = qobject_cast<TranslationController *>(controller);
    if (translations == m_i18n)
        return;
    m_i18n = translations;
    emit i18nChanged();
    updateLanguageDisplayItems();
}

// The cached fields start at false, 0, true and empty text, so the first call emits a signal only
// for stored values that differ from these.
void AppSettingsState::initSettings() {
    const bool value = AppSetting::getUserBoolConfig(QStringLiteral("start_max_window"), false);
    if (value != m_startMaxWindow) {
        m_startMaxWindow = value;
        emit startMaxWindowChanged();
    }
    const int idle = int(ProviderTimeouts::idleSetting().count());
    if (idle != m_idleTimeoutSeconds) {
        m_idleTimeoutSeconds = idle;
        emit idleTimeoutSecondsChanged();
    }
    const bool remoteImages = AppSetting::getUserBoolConfig(SettingKeys::loadRemoteImages, true);
    if (remoteImages != m_loadRemoteImages) {
        m_loadRemoteImages = remoteImages;
        emit loadRemoteImagesChanged();
    }
    const QString systemPrompt = AppSetting::getUserStringConfig(SettingKeys::systemPrompt,
                                                                 SettingKeys::defaultSystemPrompt);
    if (systemPrompt != m_systemPrompt) {
        m_systemPrompt = systemPrompt;
        emit systemPromptChanged();
    }
}

void AppSettingsState::setStartMaxWindow(bool value) {
    AppSetting::setUserBoolConfig(QStringLiteral("start_max_window"), value);
    initSettings();
}

// std::clamp needs idleTimeoutLimit() to be at least 1; 0 is stored as 1, and anything above the
// limit as the limit.
void AppSettingsState::setIdleTimeoutSeconds(int seconds) {
    AppSetting::setUserIntConfig(ProviderTimeouts::idleSettingKey(),
                                 std::clamp(seconds, 1, idleTimeoutLimit()));
    initSettings();
}

int AppSettingsState::idleTimeoutLimit() const {
    return int(ProviderTimeouts::kMaxIdle.count());
}

void AppSettingsState::setLoadRemoteImages(bool value) {
    AppSetting::setUserBoolConfig(SettingKeys::loadRemoteImages, value);
    initSettings();
}

void AppSettingsState::setSystemPrompt(const QString &text) {
    AppSetting::setUserStringConfig(SettingKeys::systemPrompt, text);
    initSettings();
}

// Without a controller the call has no effect.
void AppSettingsState::changeLanguage(const QString &code) {
    if (m_i18n)
        m_i18n->changeLocale(code);
}

// A linear scan of the built items; an unknown code gives -1.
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
        // The name comes from the language's own table when the controller has one, else from the
        // current language's text, and with no controller it stays the key.
        if (m_i18n) {
            const TranslationController::Table *own = m_i18n->table(code);
            name = own ? own->value(key, m_i18n->text(key)) : m_i18n->text(key);
        }
        const QString flag = flagOf(code);
        items.append(QVariantMap{{QStringLiteral("code"), code},
                                 {QStringLiteral("flag"), flag},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("label"), flag + u' ' + name}});
    }
    m_languageItems = items;
    emit languageItemsChanged();
}

// Each read rebuilds the label; "blue2" becomes "Blue 2", while a digit after a capital, as in
// "M3", stays joined.
QString AppSettingsState::schemeLabel(const QString &name) {
    // Two names whose words alone would not read well.
    if (name == QLatin1String("materialHc"))
        return QStringLiteral("Material High Contrast");
    if (name == QLatin1String("blackWhite"))
        return QStringLiteral("Black & White");
    // A word starts where a capital or a digit follows a small letter ("redM3": "Red M3").
    QString label;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (i == 0) {
            label += c.toUpper();
            continue;
        }
        if ((c.isUpper() || c.isDigit()) && name.at(i - 1).isLower())
            label += u' ';
        label += c;
    }
    return label;
}

// Static and rebuilt on every read of the property.
QVariantList AppSettingsState::schemeItems() {
    QVariantList items;
    for (const QString &name : ThemeController::schemes())
        items.append(QVariantMap{{QStringLiteral("name"), name},
                                 {QStringLiteral("label"), schemeLabel(name)}});
    return items;
}
