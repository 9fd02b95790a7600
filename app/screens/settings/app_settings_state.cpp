#include "app_settings_state.h"

#include "app_setting.h"
#include "provider_timeouts.h"
#include "theme_controller.h"
#include "translation_controller.h"

#include <QVariantMap>

#include <algorithm>

namespace {
struct Language {
    const char *code;
    const char *flag;
};
// zh_TW shows the same flag as zh_CN on purpose.
constexpr Language kLanguages[] = {
    {"en_US", "🇺🇸"}, {"zh_CN", "🇨🇳"}, {"zh_TW", "🇨🇳"}, {"de_DE", "🇩🇪"}, {"ja_JP", "🇯🇵"},
    {"es_ES", "🇪🇸"}, {"fr_FR", "🇫🇷"}, {"pt_BR", "🇧🇷"}, {"it_IT", "🇮🇹"}, {"ko_KR", "🇰🇷"},
};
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
}

void AppSettingsState::setStartMaxWindow(bool value) {
    AppSetting::setUserBoolConfig(QStringLiteral("start_max_window"), value);
    initSettings();
}

void AppSettingsState::setIdleTimeoutSeconds(int seconds) {
    AppSetting::setUserIntConfig(ProviderTimeouts::idleSettingKey(),
                                 std::clamp(seconds, 1, idleTimeoutLimit()));
    initSettings();
}

int AppSettingsState::idleTimeoutLimit() const {
    return int(ProviderTimeouts::kMaxIdle.count());
}

void AppSettingsState::changeLanguage(const QString &code) {
    if (m_i18n)
        m_i18n->changeLocale(code);
    updateLanguageDisplayItems();
}

int AppSettingsState::languageIndex(const QString &code) const {
    for (qsizetype i = 0; i < m_languageItems.size(); ++i)
        if (m_languageItems.at(i).toMap().value(QStringLiteral("code")).toString() == code)
            return int(i);
    return -1;
}

void AppSettingsState::updateLanguageDisplayItems() {
    QVariantList items;
    for (const Language &language : kLanguages) {
        const QString code = QString::fromLatin1(language.code);
        const QString key = QStringLiteral("settings.general.language.locales.") + code;
        const QString name = m_i18n ? m_i18n->text(key) : key;
        const QString flag = QString::fromUtf8(language.flag);
        items.append(QVariantMap{{QStringLiteral("code"), code},
                                 {QStringLiteral("flag"), flag},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("label"), flag + u' ' + name}});
    }
    m_languageItems = items;
    emit languageItemsChanged();
}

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

QVariantList AppSettingsState::schemeItems() {
    QVariantList items;
    for (const QString &name : ThemeController::schemes())
        items.append(QVariantMap{{QStringLiteral("name"), name},
                                 {QStringLiteral("label"), schemeLabel(name)}});
    return items;
}
