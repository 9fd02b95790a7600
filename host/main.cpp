#include "app.h"

#include <QGuiApplication>

int main(int argc, char *argv[]) {
    answerWithoutWindow(argc, argv);
    QGuiApplication app(argc, argv);
    // Closing the last window ends the process.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    return runApp(app);
}
