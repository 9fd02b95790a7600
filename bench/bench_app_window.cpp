// The app as its users start it, in a process of its own for bench_chatpage:
// it links the app and the bench's data code and nothing of the tests, opens
// the chat given as its remembered one, prints the figures of
// first_frame_report.h on the first frame that shows that chat, and quits.
//   bench_app_window CHAT_ID
#include "app.h"
#include "app_window.h"
#include "chatpage_bench_data.h"
#include "first_frame_report.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CHAT_ID\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    appwindow::prepareProcess();
    const QString chatId = QString::fromLocal8Bit(argv[1]);
    chatbench::openAtStart(chatId);
    appwindow::withWindow([&app, chatId](QQuickWindow *window) {
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&app, window, chatId] {
            if (appwindow::shows(appwindow::pageState(window), chatId)) {
                reportFirstFrame();
                app.exit(0);
            }
        });
    });
    return runApp(app);
}
