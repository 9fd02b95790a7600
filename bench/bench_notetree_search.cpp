// A search on a notebook of about 64 MB (10,000 items, a conversation of
// 5.6 KB on average in every chat). First the store's search alone on the window's
// thread, as the panel used to run it; then the panel's own search, which
// reads the file on a worker thread, while a heartbeat posted to the window's
// thread every millisecond records how long that thread was held up at a time,
// and its processor time shows how much of the work it did (on a busy machine
// a wait may be the scheduler's; processor time is the thread's own). Run it
// on a display or under Xvfb.
#include "app_context.h"
#include "notetree_bench_data.h"
#include "update_request_watch.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {
// Beats go to the window's thread every millisecond; each notes how long it
// waited there. Beats queued behind one that waited are not counted again.
class Heartbeat {
public:
    Heartbeat() {
        m_clock.start();
        m_thread = std::thread([this] {
            while (m_beating) {
                const qint64 sent = m_clock.nsecsElapsed();
                QMetaObject::invokeMethod(
                    &m_receiver, [this, sent] { arrived(sent); }, Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~Heartbeat() {
        m_beating = false;
        m_thread.join();
    }
    // The waits since the last call, longest last.
    QList<double> takeWaits() {
        QList<double> waits = std::exchange(m_waits, {});
        std::sort(waits.begin(), waits.end());
        return waits;
    }

private:
    void arrived(qint64 sent) {
        const qint64 now = m_clock.nsecsElapsed();
        if (sent < m_lastArrival)
            return;
        m_lastArrival = now;
        m_waits << (now - sent) / 1e6;
    }

    QElapsedTimer m_clock;
    QObject m_receiver;
    QList<double> m_waits;
    qint64 m_lastArrival = 0;
    std::atomic<bool> m_beating = true;
    std::thread m_thread;
};

double at(const QList<double> &sorted, double share) {
    return sorted.isEmpty() ? 0 : sorted[qsizetype((sorted.size() - 1) * share)];
}
} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, home.path().toUtf8());
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Verbisle"));
    QStandardPaths::setTestModeEnabled(true);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QLoggingCategory::setFilterRules(QStringLiteral("verbisle.*=false"));
    notebench::generateNotebook(5600);
    DatabaseService &store = DatabaseService::instance();
    std::printf("notebook: %.1f MB, %d items\n",
                QFileInfo(store.notebookFilePath(notebench::kBook)).size() / 1048576.0,
                notebench::kItems);

    const QStringList searches = {QStringLiteral("Chat 4242 talks"), QStringLiteral("gardens"),
                                  QStringLiteral("Folder 42"), QStringLiteral("nowhere at all")};
    std::printf("\non the window's thread (the store's search alone):\n");
    for (const QString &text : searches) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        const qsizetype hits = store.searchNotes(notebench::kBook, text).size();
        std::printf(
            "  %-16s %5lld results  held the thread %6.1f ms (its processor time %6.1f ms)\n",
            qPrintable(text), qlonglong(hits), timer.nsecsElapsed() / 1e6,
            threadCpuMs() - cpuStart);
    }

    AppContext context;
    QQuickView view;
    context.install(*view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(300, 900);
    view.setSource(QUrl(QStringLiteral("qrc:/Verbisle/Notes/NoteTreePanel.qml")));
    if (view.status() != QQuickView::Ready)
        return 1;
    bool drawn = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    view.show();
    while (!drawn) // the first frame comes before any search
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    auto *tree = view.rootObject()->property("treeState").value<QObject *>();
    auto *list = view.rootObject()->property("listView").value<QQuickItem *>();

    std::printf("\nthe panel's search (a worker thread reads the file):\n");
    Heartbeat heartbeat;
    for (const QString &text : searches) {
        // Beats held up by the last return to the tree arrive before this search.
        QCoreApplication::processEvents();
        heartbeat.takeWaits();
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        QMetaObject::invokeMethod(tree, "performSearch", Q_ARG(QString, text));
        while (tree->property("searchRunning").toBool())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double shownMs = timer.nsecsElapsed() / 1e6;
        const double cpuMs = threadCpuMs() - cpuStart;
        const QList<double> waits = heartbeat.takeWaits();
        const auto over16 =
            std::count_if(waits.cbegin(), waits.cend(), [](double ms) { return ms > 16; });
        std::printf("  %-16s %5d rows     shown after %6.1f ms (the thread's processor time "
                    "%5.1f ms)\n  %-16s held up: median %4.1f  p99 %5.1f  worst %5.1f ms, "
                    "over 16 ms: %lld\n",
                    qPrintable(text), list->property("count").toInt(), shownMs, cpuMs, "",
                    at(waits, 0.5), at(waits, 0.99), at(waits, 1), qlonglong(over16));
        QMetaObject::invokeMethod(tree, "endSearch");
    }
    return 0;
}
