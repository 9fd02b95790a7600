// The yardstick of bench_chatpage's start-up figures: a minimal Material
// window with a 50-row list of labels, linking only Qt, that prints the time
// to its first frame and its peak memory, then quits. Started by
// bench_chatpage as a process of its own, with the same renderer as the app.
#include "first_frame_report.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle("Material");
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1140
    height: 800
    visible: true
    ListView {
        anchors.fill: parent
        model: 50
        delegate: Label {
            required property int index
            text: "Row " + index
            padding: 8
        }
    }
})");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        reportFirstFrame();
        app.exit(0);
    });
    return app.exec();
}
