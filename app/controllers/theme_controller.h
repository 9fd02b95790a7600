#pragma once

#include "color_scheme.h"
#include "theme_colors.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The app's appearance: light or dark mode and a named colour scheme. Every
// change is stored at once and announced, so views re-colour live.
class ThemeController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(bool isDarkMode READ isDarkMode NOTIFY isDarkModeChanged)
    Q_PROPERTY(QString currentScheme READ currentScheme NOTIFY currentSchemeChanged)
    Q_PROPERTY(ThemeMode themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(QStringList schemes READ schemes CONSTANT)
    Q_PROPERTY(QVariantMap lightTheme READ lightTheme NOTIFY themeChanged)
    Q_PROPERTY(QVariantMap darkTheme READ darkTheme NOTIFY themeChanged)
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY themeChanged)
    // The roles of the theme in use, one property each for direct bindings.
    Q_PROPERTY(QColor primary READ primary NOTIFY themeChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY themeChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY themeChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY themeChanged)
    Q_PROPERTY(QColor error READ error NOTIFY themeChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY themeChanged)
    Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor background READ background NOTIFY themeChanged)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY themeChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceVariant READ surfaceVariant NOTIFY themeChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY themeChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY themeChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY themeChanged)

public:
    enum class ThemeMode { Light, Dark };
    Q_ENUM(ThemeMode)

    // No default argument: Qt 6.4 makes a default-constructible singleton
    // with its constructor and never calls create().
    explicit ThemeController(QObject *parent);
    // The app's own, for views (see AppInstance).
    static ThemeController *create(QQmlEngine *, QJSEngine *);

    // Reads the stored mode and scheme and applies them. Until then the
    // controller shows light mode with the scheme "material".
    void loadThemeSettings();

    Q_INVOKABLE void toggleTheme();
    // Selects a scheme of the catalogue; an unknown name changes and stores
    // nothing and returns false.
    Q_INVOKABLE bool setScheme(const QString &name);

    bool isDarkMode() const { return m_isDarkMode; }
    QString currentScheme() const { return m_scheme->name; }
    ThemeMode themeMode() const { return m_themeMode; }
    // The schemes offered for choice, in catalogue order ("custom" is not).
    static QStringList schemes();

    ThemeColors lightColors() const { return m_light; }
    ThemeColors darkColors() const { return m_dark; }
    // The theme in use: dark exactly when the mode is dark.
    const ThemeColors &currentColors() const { return m_isDarkMode ? m_dark : m_light; }
    QVariantMap lightTheme() const { return m_light.toVariantMap(); }
    QVariantMap darkTheme() const { return m_dark.toVariantMap(); }
    QVariantMap colors() const { return currentColors().toVariantMap(); }

    QColor primary() const { return role(ThemeColors::Primary); }
    QColor onPrimary() const { return role(ThemeColors::OnPrimary); }
    QColor primaryContainer() const { return role(ThemeColors::PrimaryContainer); }
    QColor onPrimaryContainer() const { return role(ThemeColors::OnPrimaryContainer); }
    QColor secondary() const { return role(ThemeColors::Secondary); }
    QColor onSecondary() const { return role(ThemeColors::OnSecondary); }
    QColor secondaryContainer() const { return role(ThemeColors::SecondaryContainer); }
    QColor onSecondaryContainer() const { return role(ThemeColors::OnSecondaryContainer); }
    QColor tertiary() const { return role(ThemeColors::Tertiary); }
    QColor error() const { return role(ThemeColors::Error); }
    QColor onError() const { return role(ThemeColors::OnError); }
    QColor errorContainer() const { return role(ThemeColors::ErrorContainer); }
    QColor onErrorContainer() const { return role(ThemeColors::OnErrorContainer); }
    QColor background() const { return role(ThemeColors::Background); }
    QColor onBackground() const { return role(ThemeColors::OnBackground); }
    QColor surface() const { return role(ThemeColors::Surface); }
    QColor onSurface() const { return role(ThemeColors::OnSurface); }
    QColor surfaceVariant() const { return role(ThemeColors::SurfaceVariant); }
    QColor onSurfaceVariant() const { return role(ThemeColors::OnSurfaceVariant); }
    QColor surfaceContainer() const { return role(ThemeColors::SurfaceContainer); }
    QColor surfaceContainerHighest() const { return role(ThemeColors::SurfaceContainerHighest); }
    QColor outline() const { return role(ThemeColors::Outline); }
    QColor outlineVariant() const { return role(ThemeColors::OutlineVariant); }

signals:
    void isDarkModeChanged();
    void currentSchemeChanged();
    void themeModeChanged();
    // The colours in use changed: a new scheme, or a switch of mode.
    void themeChanged();

private:
    QColor role(ThemeColors::Role r) const { return currentColors().color(r); }
    void applyDarkMode(bool dark);
    void applyScheme(const ColorScheme *scheme);
    void updateTheme();

    bool m_isDarkMode = false;
    ThemeMode m_themeMode = ThemeMode::Light;
    const ColorScheme *m_scheme;
    ThemeColors m_light;
    ThemeColors m_dark;
};
