#include "app.h"

#include "account_startup.h"
#include "app_context.h"
#include "common_util.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int runApp(QGuiApplication &app) {
    QGuiApplication::setApplicationName(QStringLiteral("Verbisle"));
    QGuiApplication::setApplicationVersion(CommonUtil::getAppVersion());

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
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first()))
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, &startAccountServices,
                         Qt::SingleShotConnection);
    return app.exec();
}
