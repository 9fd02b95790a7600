// Whole-flow timings of the chat page, each beside a baseline measured the
// same way in the same run: a minimal Material window that quits on its first
// frame. Run under a display (Xvfb is fine):
//   bench_chatpage            time from process start to the first frame of the
//                             chat page, and peak memory; 11 runs each, with
//                             OpenGL and with the software renderer
//   bench_chatpage stream     frame times while a 50 KB reply streams at 200
//                             pieces/s, with the renderer the app chooses here
//                             (QSG_RHI_BACKEND=opengl or QT_QUICK_BACKEND=software
//                             choose another)
#include "app_context.h"
#include "app_setting.h"
#include "common_util.h"
#include "database_service.h"
#include "encryption_util.h"
#include "fake_http_server.h"
#include "note.h"
#include "update_request_watch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <ctime>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr int kNotes = 1000;
constexpr int kRuns = 11;

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Child: what the parent reads back at the first frame: the time since the
// parent started this process and the peak memory so far.
void reportFirstFrame() {
    // Frames already queued may still arrive before the exit is processed.
    static bool reported = false;
    if (std::exchange(reported, true))
        return;
    const qint64 launched = qgetenv("BENCH_LAUNCHED_NS").toLongLong();
    std::printf("frame %.3f\nrss %ld\n", (monotonicNs() - launched) / 1e6, peakRssKb());
    std::fflush(stdout);
}

void useHome(const QString &path) {
    qputenv("HOME", QFile::encodeName(path));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path + "/.local/share"));
}

// A notebook of kNotes chats and one model with its own key at `baseUrl`.
void seed(const QString &baseUrl) {
    AppSetting::setUserStringConfig("keyDefaultModels", EncryptionUtil::encryptAES("[]"));
    const nlohmann::ordered_json models =
        nlohmann::ordered_json::array({{{"id", "bench"},
                                        {"productName", "Bench"},
                                        {"modelId", "bench"},
                                        {"baseUrl", (baseUrl + "/v1").toStdString()},
                                        {"apiKey", "sk-bench"},
                                        {"type", "ModelType.openai"}}});
    AppSetting::setUserStringConfig(
        "keyCustomModels", EncryptionUtil::encryptAES(QString::fromStdString(models.dump())));
    AppSetting::setUserStringConfig("modelId", "bench");
    DatabaseService &db = DatabaseService::instance();
    db.initialize();
    db.createLocalNotebook("Default");
    QString last;
    for (int i = 0; i < kNotes; ++i) {
        Note note;
        note.createdAt = note.updatedAt = TimeStamp::now();
        note.title = QString("Chat number %1").arg(i);
        last = db.insertNote("Default", note);
    }
    db.reset();
    AppSetting::setUserStringConfig("last_notebook_id", "Default");
    AppSetting::setUserStringConfig("last_note_id_Default", last);
}

QObject *pageState(QQmlApplicationEngine &engine) {
    auto *page = engine.rootObjects().first()->findChild<QObject *>("aiChatPage");
    return page ? page->property("pageState").value<QObject *>() : nullptr;
}

// Child: a minimal Material window that quits on its first frame.
int runBaseline(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle("Material");
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtQuick.Controls\nApplicationWindow { width: 1140; "
                    "height: 800; visible: true; Label { text: \"baseline\" } }");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        reportFirstFrame();
        app.exit(0);
    });
    return app.exec();
}

// Child: the app on a seeded home; quits on the first frame drawn once the chat
// page has left its loading screen.
int runPage(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Verbisle");
    QStandardPaths::setTestModeEnabled(true);
    AppContext context;
    QQmlApplicationEngine engine;
    context.install(engine);
    engine.load(QUrl("qrc:/Verbisle/Main.qml"));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        QObject *state = pageState(engine);
        if (state && !state->property("isLoading").toBool() &&
            !state->property("selectedNoteId").toString().isEmpty()) {
            reportFirstFrame();
            app.exit(0);
        }
    });
    return app.exec();
}

struct Sample {
    double ms;
    long rssKb;
};

Sample spawn(const QString &mode, const QString &home, const QStringList &renderer) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(renderer.at(0), renderer.at(1));
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("QT_LOGGING_RULES", "*.debug=false");
    // Let the display server finish with the previous window first.
    QThread::msleep(300);
    env.insert("BENCH_LAUNCHED_NS", QString::number(monotonicNs()));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {mode});
    child.waitForFinished(60000);
    if (child.exitCode() != 0 || child.exitStatus() != QProcess::NormalExit)
        qFatal("%s run failed: %s", qPrintable(mode), child.readAllStandardError().constData());
    Sample sample{};
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("frame "))
            sample.ms = line.mid(6).trimmed().toDouble();
        else if (line.startsWith("rss "))
            sample.rssKb = line.mid(4).trimmed().toLong();
    }
    return sample;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int runStartup(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    useHome(home.path());
    QCoreApplication::setApplicationName("Verbisle");
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules("*.debug=false");
    seed("http://127.0.0.1:1");
    std::printf("the app chooses %s on this machine\n",
                CommonUtil::hasGraphicsDevice() ? "OpenGL (a GPU device is present)"
                                                : "the software renderer (no GPU device)");
    // Both windows of a pair are drawn the same way, chosen in the environment.
    const QList<std::pair<const char *, QStringList>> renderers = {
        {"OpenGL", {"QSG_RHI_BACKEND", "opengl"}},
        {"software renderer", {"QT_QUICK_BACKEND", "software"}}};
    for (const auto &[name, renderer] : renderers) {
        QList<double> base, page;
        long baseRss = 0, pageRss = 0;
        for (int i = 0; i < kRuns; ++i) {
            const Sample b = spawn("baseline", home.path(), renderer);
            const Sample p = spawn("page", home.path(), renderer);
            base << b.ms;
            page << p.ms;
            baseRss = std::max(baseRss, b.rssKb);
            pageRss = std::max(pageRss, p.rssKb);
        }
        const double b = median(base), p = median(page);
        std::printf("%s\n  start to first frame (median of %d): baseline %.0f ms, chat page "
                    "with %d notes %.0f ms, ratio %.2f\n",
                    name, kRuns, b, kNotes, p, p / b);
        const double bestBase = *std::min_element(base.begin(), base.end());
        const double bestPage = *std::min_element(page.begin(), page.end());
        std::printf("  fastest runs: baseline %.0f ms, chat page %.0f ms, ratio %.2f\n", bestBase,
                    bestPage, bestPage / bestBase);
        std::printf("  peak resident memory: baseline %ld KB, chat page %ld KB, ratio %.2f\n",
                    baseRss, pageRss, double(pageRss) / double(baseRss));
    }
    return 0;
}

// Markdown of about `size` bytes in the usual shape of a long answer.
std::string sampleReply(size_t size) {
    const char *sentence = "The quick answer depends on the data, so each step is explained in "
                           "turn with the reasons behind it. ";
    std::string text;
    for (int block = 0; text.size() < size; ++block) {
        switch (block % 6) {
        case 2:
            text += "- first point with `inline code`\n- second point, **bold** words\n"
                    "- third point that runs a little longer than the others\n\n";
            break;
        case 4:
            text += "```cpp\nint sum(const std::vector<int> &values) {\n    int total = 0;\n"
                    "    for (int v : values)\n        total += v;\n    return total;\n}\n```\n\n";
            break;
        default:
            for (int i = 0; i < 5; ++i)
                text += sentence;
            text += "\n\n";
        }
    }
    return text;
}

// Streams a 50 KB reply at 200 pieces/s into the open chat and records how
// long each frame took to synchronise and render.
int runStream(int argc, char **argv) {
    QTemporaryDir home;
    useHome(home.path());
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Verbisle");
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules("*.debug=false");

    // A reply shaped like a real one: paragraphs, lists and code blocks, cut
    // into 1,000 pieces of about 51 bytes, one every 5 ms.
    const std::string markdown = sampleReply(50 * 1024);
    constexpr int kPieces = 1000;
    const size_t pieceSize = (markdown.size() + kPieces - 1) / kPieces;
    FakeHttpServer server;
    std::vector<std::string> body;
    for (size_t at = 0; at < markdown.size(); at += pieceSize) {
        const std::string piece = markdown.substr(at, pieceSize);
        body.push_back(
            "data: " + nlohmann::json({{"choices", {{{"delta", {{"content", piece}}}}}}}).dump() +
            "\n\n");
    }
    body.emplace_back("data: [DONE]\n\n");
    FakeHttpServer::Reply reply = FakeHttpServer::Reply::stream(body);
    reply.pause = std::chrono::milliseconds(5);
    server.on("/v1/chat/completions", reply);
    seed(server.baseUrl());

    AppContext context;
    QQmlApplicationEngine engine;
    context.install(engine);
    engine.load(QUrl("qrc:/Verbisle/Main.qml"));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());

    // Each frame from its update request (the GUI thread then delivers hover,
    // polishes and lays out) to the swap, and its part up to the end of the
    // scene graph sync: what the page itself costs before the renderer draws.
    // Idle frames, with nothing changed, show what drawing the window alone
    // costs. Work done between frames (new messages, new blocks, saves) would
    // hold the next frame back: a heartbeat posted to the GUI thread every
    // millisecond shows how long the thread was held up at a time.
    enum class Phase { Waiting, Idle, Streaming };
    std::atomic<Phase> phase = Phase::Waiting;
    struct Times {
        QList<double> frames, synced, heldUp;
        // When (ms since the phase began) a frame or a hold-up passed 16 ms.
        QList<std::pair<double, double>> longHoldUps;
        // The same for frames, with the GUI thread's processor time in them
        // when that thread draws (the software renderer), else -1.
        QList<std::tuple<double, double, double>> slowFrames;
        std::atomic<qint64> began = 0; // set on the GUI thread, read on the render thread
    } idle, streamed;
    std::mutex timesMutex;
    // The GUI thread starts frame N+1 while frame N is still drawn, so the
    // request time is taken over when the sync starts (the GUI thread waits
    // then), and the rest of the frame is followed on the render thread.
    QElapsedTimer clock;
    clock.start();
    UpdateRequestWatch requests(clock);
    window->installEventFilter(&requests);
    qint64 frameStart = 0, syncEnd = 0; // render thread only
    double frameStartCpuMs = 0;
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, &app,
        [&] {
            frameStart = requests.requested.exchange(0);
            frameStartCpuMs = requests.requestedCpuMs;
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, &app, [&] { syncEnd = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            const qint64 now = clock.nsecsElapsed();
            const Phase current = phase;
            if (current != Phase::Waiting && frameStart > 0) {
                const std::lock_guard lock(timesMutex);
                Times &times = current == Phase::Idle ? idle : streamed;
                const double at = (frameStart - times.began) / 1e6;
                times.frames << (now - frameStart) / 1e6;
                times.synced << (syncEnd - frameStart) / 1e6;
                if (times.frames.last() > 16) {
                    const bool guiThreadDraws = QThread::currentThread() == app.thread();
                    times.slowFrames
                        << std::tuple{at, times.frames.last(),
                                      guiThreadDraws ? threadCpuMs() - frameStartCpuMs : -1.0};
                }
            }
            frameStart = 0;
            if (current == Phase::Idle)
                QMetaObject::invokeMethod(window, "update", Qt::QueuedConnection);
        },
        Qt::DirectConnection);

    auto report = [](const char *what, Times &times) {
        for (QList<double> *list : {&times.frames, &times.synced, &times.heldUp})
            std::sort(list->begin(), list->end());
        auto at = [](const QList<double> &list, double share) {
            return list.isEmpty() ? 0.0 : list.at(qsizetype((list.size() - 1) * share));
        };
        auto over = [](const QList<double> &list) {
            return qlonglong(
                std::count_if(list.begin(), list.end(), [](double ms) { return ms > 16; }));
        };
        std::printf("%s: %lld frames\n", what, qlonglong(times.frames.size()));
        std::printf(
            "  whole frame:        median %5.1f  p99 %5.1f  worst %5.1f ms, over 16 ms: %lld\n",
            at(times.frames, 0.5), at(times.frames, 0.99), at(times.frames, 1), over(times.frames));
        std::printf(
            "  page's part (sync): median %5.1f  p99 %5.1f  worst %5.1f ms, over 16 ms: %lld\n",
            at(times.synced, 0.5), at(times.synced, 0.99), at(times.synced, 1), over(times.synced));
        std::printf(
            "  GUI thread held up: median %5.1f  p99 %5.1f  worst %5.1f ms, over 16 ms: %lld\n",
            at(times.heldUp, 0.5), at(times.heldUp, 0.99), at(times.heldUp, 1), over(times.heldUp));
        // Where the slow ones fell: at the start, the end, or all along. A
        // slow frame with little processor time was the machine's doing.
        const auto list = [](const char *label, qsizetype count, auto print) {
            if (count == 0)
                return;
            std::printf("  %s at (ms into the phase: ms):", label);
            for (qsizetype i = 0; i < std::min<qsizetype>(count, 12); ++i)
                print(i);
            std::printf("%s\n", count > 12 ? " …" : "");
        };
        list("slow frames", times.slowFrames.size(), [&](qsizetype i) {
            const auto &[when, ms, cpuMs] = times.slowFrames.at(i);
            std::printf(" %.0f: %.1f", when, ms);
            if (cpuMs >= 0)
                std::printf(" (GUI thread CPU %.1f)", cpuMs);
        });
        list("hold-ups", times.longHoldUps.size(), [&](qsizetype i) {
            const auto &[when, ms] = times.longHoldUps.at(i);
            std::printf(" %.0f: %.1f", when, ms);
        });
    };

    // The heartbeat: each beat records how long it waited for the GUI thread.
    // Beats sent while the thread was already held up are not counted again.
    std::atomic<bool> beating = true;
    QObject beatReceiver;
    qint64 lastBeat = 0; // GUI thread only
    std::thread heart([&] {
        while (beating) {
            const qint64 sent = clock.nsecsElapsed();
            QMetaObject::invokeMethod(
                &beatReceiver,
                [&, sent] {
                    const Phase current = phase;
                    if (current == Phase::Waiting)
                        return;
                    Times &times = current == Phase::Idle ? idle : streamed;
                    const qint64 now = clock.nsecsElapsed();
                    if (std::exchange(lastBeat, now) > sent)
                        return;
                    const std::lock_guard lock(timesMutex);
                    times.heldUp << (now - sent) / 1e6;
                    if (times.heldUp.last() > 16)
                        times.longHoldUps
                            << std::pair{(sent - times.began) / 1e6, times.heldUp.last()};
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto stopHeart = qScopeGuard([&] {
        beating = false;
        heart.join();
    });

    QTimer poll;
    poll.setInterval(50);
    QElapsedTimer idleFor;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        QObject *state = pageState(engine);
        if (!state || state->property("isLoading").toBool() ||
            state->property("selectedNoteId").toString().isEmpty())
            return;
        switch (phase.load()) {
        case Phase::Waiting:
            idle.began = clock.nsecsElapsed();
            phase = Phase::Idle;
            idleFor.start();
            window->update();
            return;
        case Phase::Idle:
            if (idleFor.elapsed() < 2000)
                return;
            streamed.began = clock.nsecsElapsed();
            phase = Phase::Streaming;
            QMetaObject::invokeMethod(state, "sendMessage", Q_ARG(QString, "go"));
            return;
        case Phase::Streaming:
            if (state->property("busy").toBool())
                return;
            poll.stop();
            phase = Phase::Waiting;
            const std::lock_guard lock(timesMutex);
            std::printf("renderer: %s\n",
                        window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software
                            ? "software"
                            : "OpenGL");
            report("idle window, redrawn", idle);
            report("streaming 50 KB at 200 pieces/s", streamed);
            app.exit(0);
        }
    });
    poll.start();
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    try {
        const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
        if (mode == "baseline")
            return runBaseline(argc, argv);
        if (mode == "page")
            return runPage(argc, argv);
        if (mode == "stream")
            return runStream(argc, argv);
        return runStartup(argc, argv);
    } catch (const std::exception &error) {
        // A store or setup failure ends the run with its reason, not an abort.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
