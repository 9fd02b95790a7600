/*
 * Holds the current scheme, its generated light and dark themes, and the mode. Changes go through
 * applyDarkMode and applyScheme, which emit their own signals only on a real change; updateTheme
 * then always emits themeChanged. The constructor starts from the initial scheme, and
 * loadThemeSettings replaces it with the stored choice.
 */
#include "theme_controller.h"

#include "app_instance.h"
#include "app_setting.h"

namespace {
const QString kDarkModeSetting = QStringLiteral("dark_mode");
const QString kSchemeSetting = QStringLiteral("theme_scheme");
} // namespace

// The members are declared in the same order as these initialisers, so m_scheme is set before both
// themes are generated from it.
ThemeController::ThemeController(QObject *parent)
    : QObject(parent)
    , m_scheme(ColorScheme::find(QString::fromLatin1(ColorScheme::kInitialScheme)))
    , m_light(m_scheme->generate(false))
    , m_dark(m_scheme->generate(true)) {}

QStringList ThemeController::schemes() {
    QStringList names;
    for (const ColorScheme &scheme : ColorScheme::catalogue())
        if (scheme.name != QLatin1String(ColorScheme::kCustomScheme))
            names << scheme.name;
    return names;
}

void ThemeController::loadThemeSettings() {
    // Light mode when nothing is stored.
    applyDarkMode(AppSetting::getUserBoolConfig(kDarkModeSetting, false));
    // An unknown stored name (the remote configuration may write anything)
    // falls back to the default without being rewritten.
    const QString stored = AppSetting::getUserStringConfig(
        kSchemeSetting, QString::fromLatin1(ColorScheme::kDefaultScheme));
    const ColorScheme *scheme = ColorScheme::find(stored);
    applyScheme(scheme ? scheme
                       : ColorScheme::find(QString::fromLatin1(ColorScheme::kDefaultScheme)));
    // Emitted even when neither mode nor scheme changed, so the views always re-read the colours.
    updateTheme();
}

void ThemeController::toggleTheme() {
    applyDarkMode(!m_isDarkMode);
    AppSetting::setUserBoolConfig(kDarkModeSetting, m_isDarkMode);
    updateTheme();
}

bool ThemeController::setScheme(const QString &name) {
    const ColorScheme *scheme = ColorScheme::find(name);
    if (!scheme)
        return false;
    applyScheme(scheme);
    // Stores the catalogue's name, which equals the name that was looked up.
    AppSetting::setUserStringConfig(kSchemeSetting, scheme->name);
    updateTheme();
    return true;
}

void ThemeController::applyDarkMode(bool dark) {
    if (m_isDarkMode != dark) {
        m_isDarkMode = dark;
        emit isDarkModeChanged();
    }
    // themeMode mirrors isDarkMode, but each has its own change signal.
    const ThemeMode mode = dark ? ThemeMode::Dark : ThemeMode::Light;
    if (m_themeMode != mode) {
        m_themeMode = mode;
        emit themeModeChanged();
    }
}

void ThemeController::applyScheme(const ColorScheme *scheme) {
    // Compares pointers into the catalogue, so choosing the same scheme again regenerates nothing
    // and emits no signal.
    if (m_scheme == scheme)
        return;
    m_scheme = scheme;
    m_light = scheme->generate(false);
    m_dark = scheme->generate(true);
    emit currentSchemeChanged();
}

void ThemeController::updateTheme() {
    // Views bind the Material theme, accent and grounds to the colours in use.
    emit themeChanged();
}

ThemeController *ThemeController::create(QQmlEngine *, QJSEngine *) {
    return AppInstance<ThemeController>::forEngine();
}
