// Frame times of the note tree panel on a notebook of 10,000 items: opening
// it, expanding every folder, then scrolling the whole list in steps. Each
// step's frame (polish, sync, render on the GUI thread) is timed; run it on a
// real display or under Xvfb. Prints the slowest and the 99th-percentile frame.
#include "app_context.h"
#include "notetree_bench_data.h"
#include "update_request_watch.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {
// The items' share of the last frame: from the change until rendering starts
// (delegates made or reused, polish, scene graph sync), in time passed and in
// processor time of the GUI thread (which a busy machine cannot inflate).
QList<double> preparedMs;
QList<double> preparedCpuMs;

QElapsedTimer frameClock;
UpdateRequestWatch requests(frameClock);

// Makes the change, then waits for the frame that shows it. The frame's time
// is the change itself (a list makes or reuses delegates as it moves) plus the
// frame from its update request to the swap; the wait before the request is
// the platform's pacing of frames, not work.
double frameMs(QQuickView &view, const std::function<void()> &change = {}) {
    QElapsedTimer changing;
    changing.start();
    const double cpuStart = threadCpuMs();
    if (change)
        change();
    const double changeMs = changing.nsecsElapsed() / 1e6;
    requests.requested = 0;
    bool swapped = false;
    qint64 swappedAt = 0;
    const auto swap = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
        swapped = true;
        swappedAt = frameClock.nsecsElapsed();
    });
    const auto render = QObject::connect(&view, &QQuickWindow::beforeRendering, [&] {
        if (requests.requested > 0) {
            preparedMs << changeMs + (frameClock.nsecsElapsed() - requests.requested) / 1e6;
            preparedCpuMs << threadCpuMs() - cpuStart;
        }
    });
    view.update();
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QObject::disconnect(swap);
    QObject::disconnect(render);
    return changeMs + (swappedAt - requests.requested) / 1e6;
}

void report(const char *what, QList<double> frames) {
    QList<double> prepared = preparedMs, preparedCpu = preparedCpuMs;
    preparedMs.clear();
    preparedCpuMs.clear();
    std::sort(prepared.begin(), prepared.end());
    std::sort(preparedCpu.begin(), preparedCpu.end());
    std::sort(frames.begin(), frames.end());
    const double p99 = frames[qsizetype(frames.size() * 0.99)];
    std::printf("%-28s frames %5lld  median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", what,
                static_cast<long long>(frames.size()), frames[frames.size() / 2], p99,
                frames.last());
    if (!prepared.isEmpty())
        std::printf("%-28s items' share: median %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", "",
                    prepared[prepared.size() / 2], prepared[qsizetype(prepared.size() * 0.99)],
                    prepared.last());
    if (!preparedCpu.isEmpty())
        std::printf("%-28s  (GUI thread CPU: median %6.2f ms  p99 %6.2f ms  max %6.2f ms)\n", "",
                    preparedCpu[preparedCpu.size() / 2],
                    preparedCpu[qsizetype(preparedCpu.size() * 0.99)], preparedCpu.last());
}
} // namespace

int main(int argc, char **argv) {
    qputenv("QSG_RENDER_LOOP", "basic");
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, home.path().toUtf8());
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0); // time our own work, not the display's refresh
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Verbisle"));
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules(QStringLiteral("verbisle.*=false"));
    notebench::generateNotebook();

    AppContext context;
    QQuickView view;
    context.install(*view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    frameClock.start();
    view.installEventFilter(&requests);
    view.resize(300, 900);
    QElapsedTimer open;
    open.start();
    view.setSource(QUrl(QStringLiteral("qrc:/Verbisle/Notes/NoteTreePanel.qml")));
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();
    frameMs(view);
    preparedMs.clear();
    std::printf("open and first frame: %.1f ms\n", open.nsecsElapsed() / 1e6);

    // What a frame costs with nothing changed: the renderer's own share.
    QList<double> idle;
    for (int i = 0; i < 200; ++i)
        idle << frameMs(view);
    report("idle frame (baseline)", idle);

    auto *tree = view.rootObject()->property("treeState").value<QObject *>();
    auto *list = view.rootObject()->property("listView").value<QQuickItem *>();
    QList<double> expandFrames;
    for (const QString &id : notebench::folderIds) {
        expandFrames << frameMs(
            view, [&] { QMetaObject::invokeMethod(tree, "toggleFolder", Q_ARG(QString, id)); });
    }
    report("expand each folder", expandFrames);

    const double rows = list->property("count").toInt();
    QList<double> scrollFrames;
    const double step = 120; // three rows a frame
    for (double y = 0; y < rows * 40 - list->height(); y += step) {
        scrollFrames << frameMs(view, [&] { list->setProperty("contentY", y); });
    }
    std::printf("rows %.0f\n", rows);
    report("scroll the whole list", scrollFrames);
    QList<double> jumps;
    for (int i = 0; i < 200; ++i) {
        jumps << frameMs(
            view, [&] { list->setProperty("contentY", double((i * 7919) % int(rows)) * 40); });
    }
    report("jump to random places", jumps);
    return 0;
}
