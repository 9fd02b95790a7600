/*
 * Starts the program in two steps: answerWithoutWindow handles version and help requests before
 * any GUI application exists, and runApp names the program, parses the options, makes the
 * AppContext before the QML engine, loads the root view and runs the event loop. The account
 * services start on the first frame the window swaps, and with the quit option that same frame
 * also ends the loop.
 */
#include "app.h"

#include "account_startup.h"
#include "app_context.h"
#include "common_util.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSet>

namespace {
const QCommandLineOption kQuitAfterFirstFrame(
    QStringLiteral("quit-after-first-frame"),
    QStringLiteral("Exit once the window has drawn its first frame (an installation check)."));

void describeProgram() {
    QCoreApplication::setApplicationName(QStringLiteral("Verbisle"));
    QCoreApplication::setApplicationVersion(CommonUtil::getAppVersion());
}

// Prints the version or the help and exits when asked for; otherwise notes the options.
void processCommandLine(QCommandLineParser &parser, const QCoreApplication &app) {
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(kQuitAfterFirstFrame);
    parser.process(app);
}
} // namespace

void answerWithoutWindow(int argc, char *argv[]) {
    static const QSet<QByteArrayView> informational = {"--version", "-v",         "--help",
                                                       "-h",        "--help-all", "-?"};
    // Starts at index 1 to skip the program name and matches only whole arguments, so any other
    // form passes on to runApp; on a match the parser prints and exits the process, so the loop
    // goes no further.
    for (int i = 1; i < argc; ++i) {
        if (informational.contains(QByteArrayView(argv[i]))) {
            QCoreApplication app(argc, argv);
            describeProgram();
            QCommandLineParser parser;
            processCommandLine(parser, app); // exits
        }
    }
}

int runApp(QGuiApplication &app) {
    describeProgram();
    // The installed desktop entry's name: what the desktop matches the window to.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.verbisle.Verbisle"));
    QCommandLineParser parser;
    processCommandLine(parser, app);

    // Declared before the engine, so the engine and its views are destroyed first and the
    // context's destructor runs last.
    AppContext context;
    QQmlApplicationEngine engine;
    context.install(engine);
    // Queued, so the exit is carried out by the event loop; a failed load also leaves no root
    // objects, which the check below turns into an immediate failure.
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(EXIT_FAILURE); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Verbisle/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return EXIT_FAILURE;
    // The account backend comes up once the first frame is on screen.
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first())) {
        // Single-shot: the connection drops after the first frame, so later frames never start the
        // services again.
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, &startAccountServices,
                         Qt::SingleShotConnection);
        if (parser.isSet(kQuitAfterFirstFrame))
            QObject::connect(
                window, &QQuickWindow::frameSwapped, &app, [] { QCoreApplication::exit(0); },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    return app.exec();
}
