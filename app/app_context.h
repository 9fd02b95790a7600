#pragma once

#include <future>
#include <memory>

class KeyTranslator;
class QQmlEngine;
class ThemeController;
class TranslationController;

// The process-wide controllers that views reach as the QML singletons
// "Theme" and "I18n", and the translator behind qsTr("some.key").
class AppContext {
public:
    // Chooses the renderer and the controls' style, loads the translations
    // (the language is chosen before anything is shown) and the stored theme.
    // Made before any QML engine.
    AppContext();
    ~AppContext();

    // Lets the engine find the app's QML modules and pictures; retranslates it
    // whenever the language changes. Returns once the icon font is registered,
    // so that no view is made before it.
    void install(QQmlEngine &engine);

    ThemeController &theme() { return *m_theme; }
    TranslationController &translations() { return *m_translations; }

private:
    std::unique_ptr<TranslationController> m_translations;
    std::unique_ptr<ThemeController> m_theme;
    std::unique_ptr<KeyTranslator> m_translator;
    // Registering the icon font and loading the SQLite driver take milliseconds
    // each, done beside the rest of the start-up.
    std::future<bool> m_iconFont;
    std::future<void> m_databaseDriver;
};
