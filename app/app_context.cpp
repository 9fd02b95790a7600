#include "app_context.h"

#include "app_instance.h"
#include "bundled_images.h"
#include "common_util.h"
#include "database_service.h"
#include "icon_font.h"
#include "key_translator.h"
#include "theme_controller.h"
#include "translation_controller.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

// The feature modules are static plugins: importing them here links them in,
// and the engine finds each when a view imports its URI.
Q_IMPORT_QML_PLUGIN(Verbisle_ControllersPlugin)
Q_IMPORT_QML_PLUGIN(Verbisle_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Verbisle_NoticesPlugin)
Q_IMPORT_QML_PLUGIN(Verbisle_MathPlugin)
Q_IMPORT_QML_PLUGIN(Verbisle_MarkdownModelPlugin)
Q_IMPORT_QML_PLUGIN(Verbisle_MarkdownPlugin)
Q_IMPORT_QML_PLUGIN(Verbisle_LoginPlugin)
Q_IMPORT_QML_PLUGIN(Verbisle_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Verbisle_HomePlugin)
Q_IMPORT_QML_PLUGIN(Verbisle_NotesPlugin)
Q_IMPORT_QML_PLUGIN(Verbisle_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Verbisle_SettingsPlugin)

namespace {
// The windows hold text and a few small pictures. Glyphs are rasterised like
// the rest of the desktop's text (sharper at small sizes, and far cheaper to
// prepare than distance fields), and the texture atlas stays small: by
// default it is sized to the screen and cleared at once, megabytes at start.
// Without a GPU, OpenGL is drawn by the processor and redraws the whole window
// every frame; Qt Quick's own software renderer repaints only what changed
// and starts far sooner. A renderer chosen in the environment always wins.
void chooseRenderingSettings() {
    bool software = false;
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        software = qgetenv("QT_QUICK_BACKEND") == "software";
    } else if (!qEnvironmentVariableIsSet("QSG_RHI_BACKEND") && !CommonUtil::hasGraphicsDevice()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        software = true;
    }
    // The software renderer draws when the window asks for an update, by
    // default at most every 5 ms: a streaming reply would be drawn far more
    // often than a screen shows it. Once a display frame is enough.
    if (software && !qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "16");
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    for (const char *name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, "512");
    }
    // Material, drawn without layer effects: the software renderer cannot
    // run them and would leave menus, dialogs and filled buttons unpainted.
    QQuickStyle::setStyle(QStringLiteral("Verbisle.Style"));
}
} // namespace

AppContext::AppContext()
    : m_translations(std::make_unique<TranslationController>(nullptr))
    , m_theme(std::make_unique<ThemeController>(nullptr)) {
    chooseRenderingSettings();
    m_iconFont = std::async(std::launch::async, loadIconFont);
    m_databaseDriver = std::async(std::launch::async, DatabaseService::loadDriver);
    m_translations->initTranslations();
    m_theme->loadThemeSettings();
    m_translator = std::make_unique<KeyTranslator>(*m_translations);
    QCoreApplication::installTranslator(m_translator.get());
    AppInstance<ThemeController>::set(m_theme.get());
    AppInstance<TranslationController>::set(m_translations.get());
}

AppContext::~AppContext() {
    AppInstance<ThemeController>::set(nullptr);
    AppInstance<TranslationController>::set(nullptr);
    QCoreApplication::removeTranslator(m_translator.get());
    // The views are gone; what their chats saved last must reach the disk.
    DatabaseService::instance().waitForBackgroundSaves();
}

void AppContext::install(QQmlEngine &engine) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QStringLiteral("bundled"), new BundledImages);
    if (m_iconFont.valid())
        m_iconFont.wait();
    QObject::connect(m_translations.get(), &TranslationController::currentLocaleChanged, &engine,
                     &QQmlEngine::retranslate);
}
