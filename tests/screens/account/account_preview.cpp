// A window showing the account page against a loopback stand-in for the
// account backend, for looking at it (screenshots under Xvfb). Not a test.
//   account_preview [signed-out|signed-in|login|signup]
#include "app_context.h"
#include "app_setting.h"
#include "fake_backend.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QStandardPaths>
#include <QTemporaryDir>

int main(int argc, char *argv[]) {
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    QStandardPaths::setTestModeEnabled(true);

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Verbisle"));
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("signed-out");

    // This build's anonymous key, whatever it is, is the one the stand-in expects.
    FakeBackend backend("");
    backend.addAccount("ada.lovelace@example.org", "analytical");
    AppSetting::setUserStringConfig(QStringLiteral("authApiBaseUrl"), backend.baseUrl());

    AppContext context;
    QQmlApplicationEngine engine;
    context.install(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("previewMode"), mode);
    engine.load(QUrl(QStringLiteral("qrc:/account_preview/AccountPreview.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
