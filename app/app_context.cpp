#include "app_context.h"

#include "chat_page_state.h"
#include "common_util.h"
#include "database_service.h"
#include "home_page_state.h"
#include "icon_font.h"
#include "key_translator.h"
#include "theme_controller.h"
#include "translation_controller.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

extern void qml_register_types_Verbisle();

namespace {
// The windows hold text and a few small pictures. Glyphs are rasterised like
// the rest of the desktop's text (sharper at small sizes, and far cheaper to
// prepare than distance fields), and the texture atlas stays small: by
// default it is sized to the screen and cleared at once, megabytes at start.
// Without a GPU, OpenGL is drawn by the processor and redraws the whole window
// every frame; Qt Quick's own software renderer repaints only what changed
// and starts far sooner. A renderer chosen in the environment always wins.
void chooseRenderingSettings() {
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") &&
        !qEnvironmentVariableIsSet("QSG_RHI_BACKEND") && !CommonUtil::hasGraphicsDevice())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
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
    : m_translations(std::make_unique<TranslationController>())
    , m_theme(std::make_unique<ThemeController>()) {
    chooseRenderingSettings();
    loadIconFont();
    m_translations->initTranslations();
    m_theme->loadThemeSettings();
    m_translator = std::make_unique<KeyTranslator>(*m_translations);
    QCoreApplication::installTranslator(m_translator.get());
}

AppContext::~AppContext() {
    QCoreApplication::removeTranslator(m_translator.get());
    // The views are gone; what their chats saved last must reach the disk.
    DatabaseService::instance().waitForBackgroundSaves();
}

void AppContext::install(QQmlEngine &engine) {
    qml_register_types_Verbisle();
    // The screens' state objects live in libraries of their own so that their
    // tests need no window; they join the module here.
    qmlRegisterType<HomePageState>("Verbisle", 1, 0, "HomePageState");
    qmlRegisterType<ChatPageState>("Verbisle", 1, 0, "ChatPageState");
    qmlRegisterUncreatableType<MessageListModel>("Verbisle", 1, 0, "MessageListModel",
                                                 QStringLiteral("Owned by ChatPageState"));
    engine.addImportPath(QStringLiteral("qrc:/"));
    qmlRegisterSingletonInstance("Verbisle", 1, 0, "Theme", m_theme.get());
    qmlRegisterSingletonInstance("Verbisle", 1, 0, "I18n", m_translations.get());
    QObject::connect(m_translations.get(), &TranslationController::currentLocaleChanged, &engine,
                     &QQmlEngine::retranslate);
}
