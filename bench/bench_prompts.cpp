// Timed tool: the prompts page and the prompt sheet on a prompt folder that
// holds one large prompt file (50 MB unless given) beside 20 small ones. Prints
// for each step the time up to the next frame and the peak memory after it:
// opening the page, selecting the large prompt, opening the sheet, using the
// large prompt from it. Run under a display (Xvfb is fine) or offscreen:
//   bench_prompts [MEGABYTES]   (1: the largest prompt that is accepted)
#include "app_context.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

namespace {

// A window that holds the page in a Loader, active only once showPage turns true, so that making
// the page is a step of its own, while the sheet exists from the start; both take their folder
// from the window's folder property, and main finds them by objectName.
const char *const kWindow = R"(
import QtQuick
import QtQuick.Controls
import Verbisle
ApplicationWindow {
    id: win
    width: 1140
    height: 800
    visible: true
    property string folder
    property bool showPage: false
    Loader {
        objectName: "pageLoader"
        anchors.fill: parent
        active: win.showPage
        sourceComponent: PromptsPage { folder: win.folder }
    }
    UsePromptSheet { objectName: "sheet"; folder: win.folder }
}
)";

// ru_maxrss is the process's peak resident size so far, in kilobytes on Linux, so each step's
// figure can only stay or grow and includes every earlier step.
long peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void writePromptFiles(const QString &folder, qint64 megabytes) {
    QFile large(folder + "/Large.txt");
    if (!large.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(large.fileName()));
    const QByteArray line = "A long prompt line with some words in it, again and again.\n";
    // Writes exactly `megabytes` MiB: the last write is cut with left() to what remains, so the
    // file never runs past the size.
    const qint64 size = megabytes * 1024 * 1024;
    for (qint64 written = 0; written < size; written += line.size())
        large.write(line.left(size - written));
    // Twenty small prompts, each one sentence repeated ten times.
    for (int i = 0; i < 20; ++i) {
        QFile small(folder + QString("/Small %1.txt").arg(i));
        if (!small.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(small.fileName()));
        small.write(QByteArray("Translate the following text.\n").repeated(10));
    }
}

// Runs `step`, then waits for the frame that shows it.
void timed(QQuickWindow &window, const char *name, const std::function<void()> &step) {
    QElapsedTimer timer;
    timer.start();
    step();
    QEventLoop loop;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    // Ends the wait after ten minutes if no frame is swapped, so a step that never draws still
    // prints, with about that time.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    // Asks for a frame even when the step changed nothing on screen, as in the first step, which
    // only shows the window.
    window.update();
    loop.exec();
    std::printf("%-28s %9.1f ms   peak %5ld MB\n", name, double(timer.nsecsElapsed()) / 1e6,
                peakRssMb());
    std::fflush(stdout);
}

// Looks the title up by display text in column 0 of the state's prompts model, one row at a time;
// a missing title stops the program, so callers always get a real row.
int rowOf(QObject *state, const QString &title) {
    auto *model = state->property("prompts").value<QAbstractItemModel *>();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->data(model->index(row, 0), Qt::DisplayRole).toString() == title)
            return row;
    qFatal("no prompt titled %s", qPrintable(title));
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    // toLongLong gives 0 for text that is not a number, which writes an empty large prompt.
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = home.filePath("prompts");
    QDir().mkpath(folder);
    writePromptFiles(folder, megabytes);

    QQuickStyle::setStyle("Material");
    AppContext context;
    QQmlApplicationEngine engine;
    context.install(engine);
    // Set before loadData so the window has its folder when it is created.
    engine.setInitialProperties({{"folder", folder}});
    engine.loadData(kWindow);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        qFatal("the window did not load");
    std::printf("prompt folder: one %lld MB prompt and 20 small ones\n", megabytes);
    timed(*window, "window", [] {});

    QObject *page = nullptr;
    timed(*window, "open the prompts page", [&] {
        // A Loader loads synchronously unless asked otherwise, so its item, the page, can be read
        // right after showPage is set.
        window->setProperty("showPage", true);
        page = window->findChild<QObject *>("pageLoader")
                   ->property("item")
                   .value<QObject *>()
                   ->property("pageState")
                   .value<QObject *>();
    });
    timed(*window, "select the large prompt", [&] {
        QMetaObject::invokeMethod(page, "selectPrompt", Q_ARG(int, rowOf(page, "Large")));
    });

    auto *sheet = window->findChild<QObject *>("sheet");
    // The sheet has its own state and model, so the large prompt's row is looked up there again
    // rather than reused from the page.
    auto *sheetState = sheet->property("pageState").value<QObject *>();
    timed(*window, "open the prompt sheet", [&] { QMetaObject::invokeMethod(sheet, "open"); });
    timed(*window, "use the large prompt", [&] {
        QMetaObject::invokeMethod(sheet, "usePrompt", Q_ARG(QVariant, rowOf(sheetState, "Large")));
    });
    return 0;
}
