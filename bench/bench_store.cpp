// The notes store on a large notebook: 10,000 notes in 500 folders with about
// 100 MB of conversation JSON, generated at start in a temporary home.
#include "common_util.h"
#include "database_service.h"
#include "note_search.h"
#include "notebook_transfer.h"
#include "read_connection.h"
#include "search_index.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>

namespace {
const QString kBook = QStringLiteral("Bench");
// Appended to the conversations of notes whose n % 3331 == 7, that is notes 7, 3338 and 6669, so
// it lies in three notes.
const QString kRareWord = QStringLiteral("quokkaberry");
// One of the vocabulary's words, which every conversation is drawn from, so it can turn up in any
// note.
const QString kCommonWord = QStringLiteral("garden");
// Two words in a row: found in a fifth of the notes.
const QString kPhrase = QStringLiteral("purple bridge");
// Common words, rare in a row: too few among the newest notes, so the index
// answers, and its every piece is common (the slowest kind for the index).
const QString kRarePhrase = QStringLiteral("purple bridge river");
constexpr int kFolders = 500;
constexpr int kNotes = 10000;
constexpr int kBigFolderNotes = 1000;
// conversationJson stops only once the text reaches this length, so each conversation ends part of
// a record past it.
constexpr int kConversationBytes = 9500; // ends past this: about 10 KB each

// Filled by generateNotebook and read by the benchmarks: the first folder, holding 1,000 notes,
// and the id of the last note, whose conversation the save benchmark overwrites.
QString bigFolderId;
QString chatId;

const QStringList &vocabulary() {
    // Built once on first use; titles take vocabulary()[n % 60], so the list needs at least 60
    // words.
    static const QStringList words = [] {
        QStringList out =
            QStringLiteral("the a of to and in is it that for on with as was this be at by "
                           "from or an are not have which you one all were we when there can "
                           "garden river model answer code function table value string list "
                           "number light stone window market pencil ocean mountain letter "
                           "question system memory network browser server client request "
                           "reply stream token chart figure matrix vector summer winter "
                           "yellow purple orange silver copper bridge tunnel forest desert")
                .split(u' ');
        return out;
    }();
    return words;
}

// A conversation of alternating user and assistant records, about `bytes` long.
QString conversationJson(std::mt19937 &random, qsizetype bytes, bool rare) {
    const QStringList &words = vocabulary();
    std::uniform_int_distribution<qsizetype> pick(0, words.size() - 1);
    QString json = QStringLiteral("[");
    int index = 0;
    // The length is checked before each record, so the result is the first length at or past
    // `bytes` plus the closing bracket; with records of about 1 KB and 9,500 bytes this gives
    // about ten records, enough for index 3 to exist.
    while (json.size() < bytes) {
        QString content;
        // Vocabulary words are plain letters, so the content needs no JSON escaping.
        while (content.size() < 900)
            content += words[pick(random)] + u' ';
        // The rare word goes only into the fourth record, after the trailing space.
        if (rare && index == 3)
            content += kRareWord;
        if (index > 0)
            json += u',';
        json += QStringLiteral("{\"role\":\"%1\",\"content\":\"%2\",\"timestamp\":"
                               "\"2024-05-01T09:30:00.123456\",\"model\":\"gpt-4o\","
                               "\"modelName\":\"GPT-4o\",\"error\":\"\"}")
                    .arg(index % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), content);
        ++index;
    }
    return json + u']';
}

// Any failed insert stops the program, so no benchmark runs on a half-made notebook.
void exec(QSqlQuery &query) {
    if (!query.exec())
        qFatal("generation failed");
}

// The file's size with the search index and without it, both compacted.
void reportIndexSize(const QString &path) {
    const QString copy = path + QStringLiteral(".without-index");
    // Removes a copy left by an earlier run, as QFile::copy does not overwrite an existing file.
    QFile::remove(copy);
    QFile::copy(path, copy);
    {
        // The braces around this connection end the handle before removeDatabase, which Qt expects
        // to be called with no handle to the connection still alive.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "bench_size");
        for (const QString &file : {path, copy}) {
            db.setDatabaseName(file);
            if (!db.open())
                qFatal("cannot open %s", qPrintable(file));
            // Only the copy loses its index; both are then vacuumed so free pages count toward
            // neither size.
            if (file == copy)
                SearchIndex::drop(db);
            QSqlQuery query(db);
            query.exec(QStringLiteral("VACUUM"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("bench_size");
    const double with = QFileInfo(path).size() / 1e6;
    const double without = QFileInfo(copy).size() / 1e6;
    fprintf(stderr, "File with the search index %.1f MB, without it %.1f MB: %.2fx\n", with,
            without, with / without);
    QFile::remove(copy);
}

void generateNotebook() {
    QElapsedTimer timer;
    timer.start();
    DatabaseService &store = DatabaseService::instance();
    // The store creates the notebook and its tables; the rows are then written straight in SQL on
    // a connection of this function's own.
    store.initialize();
    store.initializeNotebookDb(kBook);
    const QString path = store.notebookFilePath(kBook);
    // A fixed seed gives the same conversation text on every run; the ids come from
    // generateCompactUuid and are not seeded here.
    std::mt19937 random(42);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "bench_gen");
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open the bench notebook");
        // One transaction for all 10,500 rows; without it each insert would be its own commit.
        db.transaction();
        QSqlQuery item(db), chat(db);
        item.prepare("INSERT INTO titleitems (id, title, is_folder, parent_id, content, tags, "
                     "created_at, updated_at) VALUES (?, ?, ?, ?, '', '', ?, ?)");
        chat.prepare("INSERT INTO conversations (id, titleitem_id, messages, model_id, "
                     "created_at, updated_at) VALUES (?, ?, ?, 'gpt-4o', ?, ?)");
        QStringList folders;
        qint64 jsonBytes = 0;
        for (int f = 0; f < kFolders; ++f) {
            const QString id = CommonUtil::generateCompactUuid();
            const QString time =
                QStringLiteral("2024-01-01T00:00:%1.000").arg(f % 60, 2, 10, QChar(u'0'));
            item.addBindValue(id);
            item.addBindValue(QStringLiteral("Folder %1").arg(f));
            item.addBindValue(1);
            // The first 50 folders are at the top (parent "0"); each later one goes under
            // folders[f % 50], so folder 120 lies in folder 20.
            item.addBindValue(f < 50 ? QStringLiteral("0") : folders[f % 50]);
            item.addBindValue(time);
            item.addBindValue(time);
            exec(item);
            folders << id;
        }
        bigFolderId = folders.first();
        for (int n = 0; n < kNotes; ++n) {
            const QString id = CommonUtil::generateCompactUuid();
            // Notes 0 to 999 fill the big folder; the rest cycle over folders 1 to 499: note 1000
            // goes to folder 1, 1498 to folder 499, 1499 to folder 1 again.
            const QString parent = n < kBigFolderNotes
                                       ? bigFolderId
                                       : folders[1 + (n - kBigFolderNotes) % (kFolders - 1)];
            // Minute n / 6000, second n / 100 % 60 and millisecond n % 1000, zero-padded, so the
            // time rises with n: note 4321 gets 10:00:43.321, and the last notes are the newest.
            const QString time = QStringLiteral("2024-02-01T10:%1:%2.%3")
                                     .arg(n / 6000 % 60, 2, 10, QChar(u'0'))
                                     .arg(n / 100 % 60, 2, 10, QChar(u'0'))
                                     .arg(n % 1000, 3, 10, QChar(u'0'));
            item.addBindValue(id);
            item.addBindValue(QStringLiteral("Chat %1 about %2").arg(n).arg(vocabulary()[n % 60]));
            item.addBindValue(0);
            item.addBindValue(parent);
            item.addBindValue(time);
            item.addBindValue(time);
            exec(item);
            chat.addBindValue(CommonUtil::generateCompactUuid());
            chat.addBindValue(id);
            const QString messages = conversationJson(random, kConversationBytes, n % 3331 == 7);
            // Counted in characters; the generated text is ASCII, so this equals its bytes.
            jsonBytes += messages.size();
            chat.addBindValue(messages);
            chat.addBindValue(time);
            chat.addBindValue(time);
            exec(chat);
            if (n == kNotes - 1)
                chatId = id;
        }
        // The prepared queries are finished before commit, and the connection is closed before the
        // scope ends and removeDatabase runs.
        item.finish();
        chat.finish();
        db.commit();
        db.close();
        fprintf(stderr, "Generated %d notes in %d folders, %.1f MB of conversation JSON, ", kNotes,
                kFolders, jsonBytes / 1e6);
    }
    QSqlDatabase::removeDatabase("bench_gen");
    fprintf(stderr, "in %.1f s\n", timer.elapsed() / 1000.0);
    reportIndexSize(path);
}
} // namespace

// Through the search index, and by reading every text, on the same file.
static void BM_Search(benchmark::State &state, const QString &word,
                      DatabaseService::SearchMethod method) {
    qsizetype found = 0;
    // Each iteration runs the whole search; the results counter keeps the last one's count.
    for (auto _ : state)
        found = DatabaseService::instance().searchNotes(kBook, word, method).size();
    state.counters["results"] = double(found);
}
BENCHMARK_CAPTURE(BM_Search, RareWordIndexed, kRareWord, DatabaseService::SearchMethod::Index)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, RareWordScanned, kRareWord, DatabaseService::SearchMethod::Scan)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, CommonWordIndexed, kCommonWord, DatabaseService::SearchMethod::Index)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, CommonWordScanned, kCommonWord, DatabaseService::SearchMethod::Scan)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, PhraseIndexed, kPhrase, DatabaseService::SearchMethod::Index)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, PhraseScanned, kPhrase, DatabaseService::SearchMethod::Scan)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, RarePhraseOfCommonWordsIndexed, kRarePhrase,
                  DatabaseService::SearchMethod::Index)
    ->Unit(benchmark::kMillisecond);

// The first screens of results, as the panel asks for them first: on a
// connection of its own, opened for each search.
static void BM_SearchFirstResults(benchmark::State &state, const QString &word) {
    const QString file = DatabaseService::instance().notebookFilePath(kBook);
    qsizetype found = 0;
    bool complete = false;
    for (auto _ : state) {
        // Opened inside the loop, so each timing includes opening the connection.
        const ReadConnection connection(file);
        const DatabaseService::SearchPage page =
            DatabaseService::searchNewestNotesOn(connection.db(), word, NoteSearch::kFirstResults);
        found = page.notes.size();
        // Both counters keep the last iteration's values.
        complete = page.complete;
    }
    state.counters["results"] = double(found);
    state.counters["complete"] = complete;
}
BENCHMARK_CAPTURE(BM_SearchFirstResults, RareWord, kRareWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchFirstResults, CommonWord, kCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchFirstResults, Phrase, kPhrase)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchFirstResults, RarePhraseOfCommonWords, kRarePhrase)
    ->Unit(benchmark::kMillisecond);

// This thread's processor time in seconds: on a busy machine, the wall
// clock measures the other programs too.
double threadSeconds() {
    timespec now{};
    // CLOCK_THREAD_CPUTIME_ID counts only this thread's processor time, not time spent waiting or
    // in other threads.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// What the panel is handed: the time is until the first results come with
// their folders and snippets; `all_ms` until all of them have come.
static void BM_PanelSearch(benchmark::State &state, const QString &word) {
    const QString file = DatabaseService::instance().notebookFilePath(kBook);
    double allSeconds = 0;
    qsizetype first = 0;
    qsizetype all = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        bool shown = false;
        // The first call of the callback sets the manual iteration time, the processor time until
        // then; later calls only update `all`, so it ends as the size of the last result.
        NoteSearch::run(file, word, [&](const NoteSearch::Result &result) {
            if (!std::exchange(shown, true)) {
                state.SetIterationTime(threadSeconds() - start);
                first = result.notes.size();
            }
            all = result.notes.size();
            return true;
        });
        allSeconds += threadSeconds() - start;
    }
    state.counters["first"] = double(first);
    state.counters["all"] = double(all);
    // The mean processor time per iteration of the whole search, from the start through the last
    // result.
    state.counters["all_ms"] = allSeconds * 1000 / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_PanelSearch, RareWord, kRareWord)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PanelSearch, CommonWord, kCommonWord)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PanelSearch, Phrase, kPhrase)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PanelSearch, RarePhraseOfCommonWords, kRarePhrase)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_GetNotesOfFolderWith1000Children(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            DatabaseService::instance().getNotes(kBook, bigFolderId, "updated_at DESC"));
    // Counted as 1,000 notes per iteration, so the rate is in notes per second.
    state.SetItemsProcessed(state.iterations() * kBigFolderNotes);
}
BENCHMARK(BM_GetNotesOfFolderWith1000Children)->Unit(benchmark::kMillisecond);

static void BM_CopyFolderOf1000Notes(benchmark::State &state) {
    DatabaseService &store = DatabaseService::instance();
    const Note folder = store.getNote(kBook, bigFolderId);
    for (auto _ : state) {
        // Copies the big folder to the top level; deleting the copy is paused out, so only the
        // copy is timed and every iteration starts from the same notebook.
        const QString copy = store.copyNoteToParent(kBook, folder, "0");
        state.PauseTiming();
        store.deleteNote(kBook, copy);
        state.ResumeTiming();
    }
    // The folder itself plus its 1,000 notes.
    state.SetItemsProcessed(state.iterations() * (kBigFolderNotes + 1));
}
BENCHMARK(BM_CopyFolderOf1000Notes)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_SaveConversationOf200KB(benchmark::State &state) {
    std::mt19937 random(7);
    // About 200 KB of text, generated once with its own seed and saved over the same chat each
    // iteration.
    const QString messages = conversationJson(random, 200 * 1000, false);
    for (auto _ : state)
        DatabaseService::instance().saveConversation(kBook, chatId, "gpt-4o", messages);
    // Counted in UTF-8 bytes.
    state.SetBytesProcessed(state.iterations() * messages.toUtf8().size());
}
BENCHMARK(BM_SaveConversationOf200KB)->Unit(benchmark::kMillisecond);

// The app reads and writes what it exports on a worker, on a connection of
// its own; an import runs on the window's thread.
static void BM_ReadForExport(benchmark::State &state, bool whole) {
    // One connection shared by all iterations, so opening it is not timed; an empty folder id asks
    // for the whole notebook.
    const ReadConnection connection(DatabaseService::instance().notebookFilePath(kBook));
    for (auto _ : state)
        benchmark::DoNotOptimize(NotebookTransfer::readForExport(connection.db(), kBook,
                                                                 whole ? QString() : bigFolderId));
}
BENCHMARK_CAPTURE(BM_ReadForExport, FolderOf1000Notes, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ReadForExport, Notebook, true)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_Export(benchmark::State &state, NotebookTransfer::Format format, bool whole) {
    QTemporaryDir out;
    DatabaseService &store = DatabaseService::instance();
    int run = 0;
    NotebookTransfer::Counts counts;
    for (auto _ : state) {
        // Each iteration writes a new numbered file in the temporary folder, 1, 2, 3, so no export
        // lands on an earlier one.
        const QString target = out.filePath(QString::number(++run));
        counts = NotebookTransfer::exportTo(store, kBook, whole ? QString() : bigFolderId, format,
                                            target);
    }
    state.counters["chats"] = counts.chats;
}
BENCHMARK_CAPTURE(BM_Export, FolderOf1000NotesAsJson, NotebookTransfer::Format::Json, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Export, FolderOf1000NotesAsMarkdown, NotebookTransfer::Format::Markdown, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Export, NotebookAsJson, NotebookTransfer::Format::Json, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

static void BM_ImportFolderOf1000NotesFromJson(benchmark::State &state) {
    QTemporaryDir out;
    DatabaseService &store = DatabaseService::instance();
    const QString file = out.filePath(QStringLiteral("folder.json"));
    // The big folder is exported once, untimed, and each iteration imports that file under the top
    // level; the callback returns each name it is given unchanged.
    NotebookTransfer::exportTo(store, kBook, bigFolderId, NotebookTransfer::Format::Json, file);
    for (auto _ : state) {
        const QString id = NotebookTransfer::importFile(store, kBook, file, QStringLiteral("0"),
                                                        [](const QString &name) { return name; })
                               .id;
        state.PauseTiming();
        // Deleting the import is paused out of the timing, so the notebook is the same at each
        // start.
        store.deleteNote(kBook, id);
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(QFileInfo(file).size());
}
BENCHMARK(BM_ImportFolderOf1000NotesFromJson)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Verbisle"));
    // Every path the store uses lands in this temporary home, which is removed when `home` goes
    // out of scope at the end of main.
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules(QStringLiteral("verbisle.store.debug=false"));
    benchmark::Initialize(&argc, argv);
    // Generated before any benchmark runs, since every one reads kBook, bigFolderId or chatId.
    generateNotebook();
    benchmark::RunSpecifiedBenchmarks();
    DatabaseService::instance().reset();
    return 0;
}
