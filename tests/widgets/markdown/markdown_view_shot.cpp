// Draws the Markdown showcase window and saves a picture of it, for looking at
// the view under a real display:
//   markdown_view_shot <showcase.qml> <images folder> <out.png> [dark]
#include "app_context.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTimer>

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        qWarning("usage: markdown_view_shot <showcase.qml> <images folder> <out.png> [dark]");
        return 2;
    }
    AppContext context;
    QQmlApplicationEngine engine;
    context.install(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("showcaseDark"),
                                             argc > 4 && qstrcmp(argv[4], "dark") == 0);
    engine.rootContext()->setContextProperty(QStringLiteral("showcaseImages"),
                                             QString::fromLocal8Bit(argv[2]));
    engine.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    const QString out = QString::fromLocal8Bit(argv[3]);
    // Leave time for the images to load and the formulas to paint.
    QTimer::singleShot(2500, &app, [&] {
        const bool saved = window->grabWindow().save(out);
        QCoreApplication::exit(saved ? 0 : 1);
    });
    return app.exec();
}
