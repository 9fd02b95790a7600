#include "app.h"

#include "common_util.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

extern void qml_register_types_Verbisle();

void registerAppQmlModule(QQmlEngine &engine) {
    qml_register_types_Verbisle();
    engine.addImportPath(QStringLiteral("qrc:/"));
}

int runApp(QGuiApplication &app) {
    QGuiApplication::setApplicationName(QStringLiteral("Verbisle"));
    QGuiApplication::setApplicationVersion(CommonUtil::getAppVersion());
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QQmlApplicationEngine engine;
    registerAppQmlModule(engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(EXIT_FAILURE); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Verbisle/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return EXIT_FAILURE;
    return app.exec();
}
