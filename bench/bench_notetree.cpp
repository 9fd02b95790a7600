// The note tree on a notebook of 10,000 items in 500 folders (one folder holds
// 1,000 chats), generated at start in a temporary home.
#include "note_tree_state.h"
#include "notetree_bench_data.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace notebench;

static void BM_OpenNotebook(benchmark::State &state) {
    for (auto _ : state) {
        NoteTreeState tree;
        tree.loadNotebooks();
        benchmark::DoNotOptimize(tree.model()->rowCount());
    }
}
BENCHMARK(BM_OpenNotebook)->Unit(benchmark::kMillisecond);

// Expanding reads the folder's level and inserts its rows into the list.
static void BM_ExpandFolderOf1000Chats(benchmark::State &state) {
    NoteTreeState tree;
    tree.loadNotebooks();
    // The big folder sits below a top-level folder: open that one first.
    const Note big = DatabaseService::instance().getNote(kBook, bigFolderId);
    tree.toggleFolder(big.parentId);
    for (auto _ : state) {
        tree.toggleFolder(bigFolderId);
        state.PauseTiming();
        tree.toggleFolder(bigFolderId);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(tree.model()->rowCount() + kBigFolderChats);
}
BENCHMARK(BM_ExpandFolderOf1000Chats)->Unit(benchmark::kMillisecond);

// With every folder open (10,000 rows), one change anywhere rebuilds the
// flattened rows and signals only the span that moved.
static void BM_ToggleWithEverythingOpen(benchmark::State &state) {
    NoteTreeState tree;
    tree.loadNotebooks();
    for (const QString &id : folderIds.mid(0, kTopFolders))
        tree.toggleFolder(id);
    for (const QString &id : folderIds.mid(kTopFolders))
        tree.toggleFolder(id);
    const QString middle = folderIds[kTopFolders / 2];
    for (auto _ : state)
        tree.toggleFolder(middle); // collapses and expands in turn
    state.counters["rows"] = double(tree.model()->rowCount());
}
BENCHMARK(BM_ToggleWithEverythingOpen)->Unit(benchmark::kMillisecond);

// What one scrolled frame asks of the model: the roles of a screenful of rows.
static void BM_ScrollFrameOfRows(benchmark::State &state) {
    NoteTreeState tree;
    tree.loadNotebooks();
    for (const QString &id : folderIds)
        tree.toggleFolder(id);
    NoteTreeModel *model = tree.model();
    const QList<int> roles = model->roleNames().keys();
    int top = 0;
    for (auto _ : state) {
        for (int row = top; row < top + 25; ++row) {
            const QModelIndex index = model->index(row % model->rowCount());
            for (int role : roles)
                benchmark::DoNotOptimize(model->data(index, role));
        }
        top = (top + 7) % model->rowCount();
    }
    state.counters["rows"] = double(model->rowCount());
}
BENCHMARK(BM_ScrollFrameOfRows)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Verbisle"));
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules(QStringLiteral("verbisle.*=false"));
    generateNotebook();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
