#include "app.h"

#include "account_startup.h"
#include "app_context.h"
#include "common_util.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int runApp(QGuiApplication &app) {
    QGuiApplication::setApplicationName(QStringLiteral("Verbisle"));
    QGuiApplication::setApplicationVersion(CommonUtil::getAppVersion());
    // The installed desktop entry's name: what the desktop matches the window to.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.verbisle.Verbisle"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption quitAfterFirstFrame(
        QStringLiteral("quit-after-first-frame"),
        QStringLiteral("Exit once the window has drawn its first frame (an installation check)."));
    parser.addOption(quitAfterFirstFrame);
    parser.process(app);

    AppContext context;
    QQmlApplicationEngine engine;
    context.install(engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(EXIT_FAILURE); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Verbisle/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return EXIT_FAILURE;
    // The account backend comes up once the first frame is on screen.
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first())) {
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, &startAccountServices,
                         Qt::SingleShotConnection);
        if (parser.isSet(quitAfterFirstFrame))
            QObject::connect(
                window, &QQuickWindow::frameSwapped, &app, [] { QCoreApplication::exit(0); },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    return app.exec();
}
