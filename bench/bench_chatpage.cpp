// Whole-flow timings of the chat page, each beside a baseline measured the
// same way in the same run. Run under a display (Xvfb is fine):
//   bench_chatpage        time from process start to the first frame with the
//                         20-message chat open, peak memory and processor
//                         time of bench_app_window (the app in a process of
//                         its own), beside bench_baseline_window (a minimal
//                         Material window with a 50-row list), also its own
//                         process; then the same for a chat with a short reply
//                         and with 50 KB ones. Median of 11 runs, with the
//                         software renderer and with OpenGL.
//   bench_chatpage drive  the app with the 200-message chat open: an idle
//                         window, ten 50 KB replies streamed into the chat,
//                         scrolling it end to end one message per frame, and
//                         opening chats with short and 50 KB replies; frame
//                         times, GUI-thread hold-ups, processor time and
//                         memory, with the renderer the app chooses here
//                         (QSG_RHI_BACKEND=opengl or QT_QUICK_BACKEND=software
//                         choose another)
//   bench_chatpage home DIR
//                         seeds DIR as a home of the app itself (its own
//                         paths, not the test ones of the modes above) with
//                         the 20-message chat open at the next start
#include "app.h"
#include "app_window.h"
#include "chat_page_state.h"
#include "chatpage_bench_data.h"
#include "common_util.h"
#include "fake_http_server.h"
#include "first_frame_report.h"
#include "frame_watch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kRuns = 11;
constexpr int kReplies = 10;
constexpr int kPiecesPerReply = 1000;

void useHome(const QString &path) {
    qputenv("HOME", QFile::encodeName(path));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path + "/.local/share"));
}

using appwindow::pageState;
using appwindow::prepareProcess;
using appwindow::shows;
using appwindow::withWindow;

struct Sample {
    double ms = 0;
    double rssMb = 0;
    double cpuMs = 0;
};

Sample spawn(const QString &program, const QStringList &arguments, const QString &home,
             const QStringList &renderer) {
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
    child.start(program, arguments);
    child.waitForFinished(60000);
    if (child.exitCode() != 0 || child.exitStatus() != QProcess::NormalExit)
        qFatal("%s %s failed: %s", qPrintable(program), qPrintable(arguments.join(' ')),
               child.readAllStandardError().constData());
    Sample sample;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const double value = line.mid(line.indexOf(' ') + 1).trimmed().toDouble();
        if (line.startsWith("frame "))
            sample.ms = value;
        else if (line.startsWith("rss "))
            sample.rssMb = value / 1024;
        else if (line.startsWith("cpu "))
            sample.cpuMs = value;
    }
    return sample;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

Sample median(const QList<Sample> &samples) {
    QList<double> ms, rss, cpu;
    for (const Sample &s : samples) {
        ms << s.ms;
        rss << s.rssMb;
        cpu << s.cpuMs;
    }
    return {median(ms), median(rss), median(cpu)};
}

int runStartup(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    useHome(home.path());
    prepareProcess();
    const chatbench::Chats chats = chatbench::seed("http://127.0.0.1:1");
    std::printf("the app chooses %s on this machine\n",
                CommonUtil::hasGraphicsDevice() ? "OpenGL (a GPU device is present)"
                                                : "the software renderer (no GPU device)");
    const QString appWindow = QCoreApplication::applicationDirPath() + "/bench_app_window";
    const QString baseline = QCoreApplication::applicationDirPath() + "/bench_baseline_window";
    struct Case {
        const char *name;
        QString program;
        QStringList arguments;
    };
    const QList<Case> cases = {
        {"baseline window, 50 labels", baseline, {}},
        {"app, 20-message chat", appWindow, {chats.twenty}},
        {"app, short reply", appWindow, {chats.shortReply}},
        {"app, 50 KB prose reply", appWindow, {chats.proseReply}},
        {"app, 50 KB answer about code", appWindow, {chats.codeReply}},
    };
    // Both processes of a pair are drawn the same way, chosen in the environment.
    const QList<std::pair<const char *, QStringList>> renderers = {
        {"software renderer", {"QT_QUICK_BACKEND", "software"}},
        {"OpenGL", {"QSG_RHI_BACKEND", "opengl"}}};
    // A home the app has started in before, as a user's is: the first start
    // stores what it chose (the language, the notebook) and later ones do not.
    spawn(appWindow, cases[1].arguments, home.path(), renderers.first().second);
    for (const auto &[name, renderer] : renderers) {
        QList<QList<Sample>> samples(cases.size());
        // Interleaved, so that a slow spell of the machine falls on every case.
        for (int run = 0; run < kRuns; ++run)
            for (qsizetype i = 0; i < cases.size(); ++i)
                samples[i] << spawn(cases[i].program, cases[i].arguments, home.path(), renderer);
        std::printf("%s: start to the first frame with the chat open, median of %d runs\n", name,
                    kRuns);
        const Sample base = median(samples[0]);
        const Sample shortReply = median(samples[2]);
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const Sample s = median(samples[i]);
            std::printf("  %-30s %6.0f ms %6.1f MB peak %6.0f ms processor", cases[i].name, s.ms,
                        s.rssMb, s.cpuMs);
            if (i == 1)
                std::printf("   %.2fx / %.2fx the baseline", s.ms / base.ms, s.rssMb / base.rssMb);
            if (i > 2)
                std::printf("   %+.0f ms / %+.1f MB beside the short reply", s.ms - shortReply.ms,
                            s.rssMb - shortReply.rssMb);
            std::printf("\n");
        }
    }
    return 0;
}

// The app with the 200-message chat open, driven through the phases below one
// after the other; each phase prints its figures as it ends.
class Driver : public QObject {
public:
    Driver(QQuickWindow *window, const chatbench::Chats &chats)
        : m_window(window)
        , m_state(qobject_cast<ChatPageState *>(pageState(window)))
        , m_watch(window)
        , m_chats(chats) {
        if (!m_state)
            qFatal("the window has no chat page");
        std::printf("renderer: %s\n",
                    window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software
                        ? "software"
                        : "OpenGL");
        whenShown(m_chats.twoHundred,
                  [this] { QTimer::singleShot(kSettleMs, this, &Driver::idle); });
    }

private:
    // What the page makes soon after start-up has been made and dropped.
    static constexpr int kSettleMs = 5000;

    // Calls `then` once the page shows the chat (at once if it does).
    void whenShown(const QString &chatId, std::function<void()> then) {
        auto connections = std::make_shared<QList<QMetaObject::Connection>>();
        auto check = [this, chatId, then = std::move(then), connections] {
            if (!shows(m_state, chatId))
                return;
            for (const QMetaObject::Connection &connection : *connections)
                disconnect(connection);
            connections->clear();
            then();
        };
        *connections << connect(m_state, &ChatPageState::isLoadingChanged, this, check)
                     << connect(m_state, &ChatPageState::selectionChanged, this, check)
                     << connect(m_state->messages(), &MessageListModel::countChanged, this, check);
        check();
    }

    // Drawing the window with nothing changed, what every other phase is
    // measured beside.
    void idle() {
        m_startRssKb = residentKb();
        std::printf("after start: %.1f MB resident, %.1f MB peak\n", m_startRssKb / 1024.0,
                    peakResidentKb() / 1024.0);
        m_watch.setRedrawing(true);
        m_watch.begin();
        QTimer::singleShot(2000, this, [this] {
            printSample("idle window, redrawn for 2 s", m_watch.end());
            m_watch.setRedrawing(false);
            std::printf("%d replies of 50 KB, %d pieces each:\n", kReplies, kPiecesPerReply);
            reply(0);
        });
    }

    void reply(int number) {
        if (number == kReplies) {
            replied();
            return;
        }
        m_watch.begin();
        m_state->sendMessage(QStringLiteral("go"));
        auto *poll = new QTimer(this);
        poll->start(20);
        connect(poll, &QTimer::timeout, this, [this, poll, number] {
            if (m_state->busy())
                return;
            poll->deleteLater();
            const FrameWatch::Sample sample = m_watch.end();
            const QByteArray label = "reply " + QByteArray::number(number + 1);
            printSampleLine(label.constData(), sample);
            m_streamed << sample;
            // The next question as a reader would ask it, a moment later.
            QTimer::singleShot(500, this, [this, number] { reply(number + 1); });
        });
    }

    void replied() {
        const qsizetype clean =
            std::count_if(m_streamed.begin(), m_streamed.end(), [](const FrameWatch::Sample &s) {
                return over16(s.frames) == 0 && over16(s.heldUp) == 0;
            });
        double wallMs = 0;
        for (const FrameWatch::Sample &s : m_streamed)
            wallMs += s.wallMs;
        std::printf("  %lld of %d replies without a frame or a hold-up over 16 ms; %.0f pieces/s\n",
                    qlonglong(clean), kReplies, kReplies * kPiecesPerReply / (wallMs / 1e3));
        const long peakKb = peakResidentKb();
        std::printf("  memory: %.1f MB resident, %.1f MB peak, peak %.2fx the resident after "
                    "start\n",
                    residentKb() / 1024.0, peakKb / 1024.0, double(peakKb) / m_startRssKb);
        QTimer::singleShot(500, this, &Driver::scroll);
    }

    // One message further each frame, from the first to the last; a step is
    // the time from moving the list to the swap of the frame that shows it.
    void scroll() {
        m_list = m_window->findChild<QQuickItem *>("messageListView");
        m_rows = m_list ? m_list->property("rows").value<QObject *>() : nullptr;
        if (!m_rows)
            qFatal("the chat page has no message list");
        QMetaObject::invokeMethod(m_list, "positionViewAtBeginning");
        m_watch.afterNextFrame([this](double) {
            m_steps.clear();
            m_watch.begin();
            scrollTo(0);
        });
    }

    void scrollTo(int message) {
        if (message == m_state->messages()->count()) {
            printSample("scrolling one message per frame", m_watch.end());
            std::printf("  step to frame: %lld steps, over 16 ms: %lld, worst %.1f ms\n",
                        qlonglong(m_steps.size()), over16(m_steps), worstOf(m_steps));
            std::printf("opening chats:\n");
            open({{m_chats.shortReply, "short reply"},
                  {m_chats.proseReply, "50 KB prose reply"},
                  {m_chats.codeReply, "50 KB answer about code"},
                  {m_chats.twenty, "20-message chat"}});
            return;
        }
        int row = 0;
        QMetaObject::invokeMethod(m_rows, "headRow", Q_RETURN_ARG(int, row), Q_ARG(int, message));
        m_watch.afterNextFrame([this, message](double ms) {
            m_steps << ms;
            scrollTo(message + 1);
        });
        QMetaObject::invokeMethod(m_list, "positionViewAtIndex", Q_ARG(int, row),
                                  Q_ARG(int, 0 /* ListView.Beginning */));
    }

    // Each chat in turn: the time from selecting it to the first frame that
    // shows it. (Memory is measured in separate processes by the start-up
    // mode: here the previous chat's freed memory would hide it.)
    using Opening = std::pair<QString, const char *>;
    void open(QList<Opening> chats) {
        if (chats.isEmpty()) {
            QCoreApplication::exit(0);
            return;
        }
        const QString chatId = chats.first().first;
        const char *name = chats.takeFirst().second;
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        m_watch.begin();
        m_state->selectNote(chatId, chatbench::kBook, QString::fromUtf8(name), false);
        whenShown(chatId, [=, this] {
            const double shownMs = clock->nsecsElapsed() / 1e6;
            m_watch.afterNextFrame([=, this](double ms) {
                const FrameWatch::Sample sample = m_watch.end();
                std::printf("  %-24s first frame %6.1f ms, processor %6.1f ms, worst hold-up "
                            "%5.1f ms\n",
                            name, shownMs + ms, sample.cpuMs, worstOf(sample.heldUp));
                QTimer::singleShot(1000, this, [=, this] { open(chats); });
            });
        });
    }

    QQuickWindow *m_window;
    ChatPageState *m_state;
    FrameWatch m_watch;
    chatbench::Chats m_chats;
    long m_startRssKb = 0;
    QList<FrameWatch::Sample> m_streamed;
    QQuickItem *m_list = nullptr;
    QObject *m_rows = nullptr;
    QList<double> m_steps;
};

// Child of the drive: the fake provider, in a process of its own so that its
// buffers and the requests it records are not counted as the app's memory.
// Prints its address, then serves until its input closes.
int runServer() {
    // Answers about code, cut into pieces of about 51 bytes, one every 5 ms;
    // each reply its own.
    std::vector<FakeHttpServer::Reply> replies;
    for (int r = 0; r < kReplies; ++r) {
        const std::string markdown = chatbench::codeAnswer(50 * 1024, r + 1);
        const size_t pieceSize = (markdown.size() + kPiecesPerReply - 1) / kPiecesPerReply;
        std::vector<std::string> body;
        for (size_t at = 0; at < markdown.size(); at += pieceSize) {
            const nlohmann::json event = {
                {"choices", {{{"delta", {{"content", markdown.substr(at, pieceSize)}}}}}}};
            body.push_back("data: " + event.dump() + "\n\n");
        }
        body.emplace_back("data: [DONE]\n\n");
        replies.push_back(FakeHttpServer::Reply::stream(body));
        replies.back().pause = std::chrono::milliseconds(5);
    }
    FakeHttpServer server;
    server.onSequence("/v1/chat/completions", replies);
    std::printf("%s\n", qPrintable(server.baseUrl()));
    while (std::getchar() != EOF) {
    }
    return 0;
}

int runDrive(int argc, char **argv) {
    QTemporaryDir home;
    useHome(home.path());
    QGuiApplication app(argc, argv);
    prepareProcess();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("server")});
    if (!server.waitForReadyRead(30000))
        qFatal("the fake provider did not start");
    const QString baseUrl = QString::fromUtf8(server.readLine().trimmed());
    const chatbench::Chats chats = chatbench::seed(baseUrl);
    chatbench::openAtStart(chats.twoHundred);
    std::unique_ptr<Driver> driver;
    withWindow([&](QQuickWindow *window) { driver = std::make_unique<Driver>(window, chats); });
    const int code = runApp(app);
    driver.reset();
    server.closeWriteChannel();
    server.waitForFinished();
    return code;
}

int runHome(int argc, char **argv) {
    useHome(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Verbisle");
    chatbench::openAtStart(chatbench::seed("http://127.0.0.1:1").twenty);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // Each line as it is printed, among the app's own warnings.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
        if (mode == "home" && argc > 2)
            return runHome(argc, argv);
        if (mode == "drive")
            return runDrive(argc, argv);
        if (mode == "server")
            return runServer();
        return runStartup(argc, argv);
    } catch (const std::exception &error) {
        // A store or setup failure ends the run with its reason, not an abort.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
