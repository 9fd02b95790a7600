/*
 * Implements each verbisle-cli command as a function that returns the process exit code, with
 * results going to `out` and messages to `err`. Commands that touch notebooks reach the
 * DatabaseService singleton through openStore, which initializes it first. Commands that read,
 * export or import also go through openNotebook, which refuses an unknown notebook with an
 * AppError. fetchModels and send run the Qt event loop themselves until one of their callbacks
 * quits it, because the catalog's and the chat engine's answers arrive only as events. send
 * resolves the model and the chat note, wires up streamed output, Ctrl+C and notice reporting,
 * then waits for background saves before closing the database.
 */
#include "cli_commands.h"

#include "ai_model.h"
#include "app_error.h"
#include "chat_images.h"
#include "chat_process.h"
#include "common_util.h"
#include "database_service.h"
#include "model_catalog.h"
#include "note.h"
#include "notebook_transfer.h"
#include "provider_timeouts.h"
#include "user_notices.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace {

// Sort order handed to getNotes for the tree listing: at each level, the most recently updated
// notes come first.
const QString kTreeOrder = QStringLiteral("updated_at DESC");

// Set by the SIGINT handler and read by the timer in send; being atomic, the handler can write it
// without racing the event loop's read.
std::atomic_bool interrupted = false;

// Only raises the flag. The reply is cancelled later, on the event loop, by the timer in send
// rather than inside the signal handler.
void onInterrupt(int) {
    interrupted = true;
}

// Each command that uses the store calls this first, so initialize has run before any query.
DatabaseService &openStore() {
    DatabaseService &store = DatabaseService::instance();
    store.initialize();
    return store;
}

// Exact, case-sensitive comparison of QString names over the whole notebook list.
bool hasNotebook(DatabaseService &store, const QString &name) {
    for (const Notebook &notebook : store.getNotebooks())
        if (notebook.name == name)
            return true;
    return false;
}

// Unlike chatNoteFor, which creates a missing notebook, this refuses an unknown name; main prints
// the AppError and exits with 1.
DatabaseService &openNotebook(const QString &notebook) {
    DatabaseService &store = openStore();
    if (!hasNotebook(store, notebook))
        throw AppError(QStringLiteral("No notebook named %1").arg(notebook));
    return store;
}

// For example, counts of 3 chats and 1 folder give "3 chats and 1 folders"; the wording does not
// change for singular counts.
QString countsText(const NotebookTransfer::Counts &counts) {
    return QStringLiteral("%1 chats and %2 folders").arg(counts.chats).arg(counts.folders);
}

// Depth-first: each note is printed indented two spaces per level, folders get a trailing slash,
// and each folder that has an id is listed right below it. For example, a top-level folder Work
// holding a chat Plan prints "Work/  (id)" and then "  Plan  (id)".
void printTree(DatabaseService &store, const QString &notebook, const QString &parentId, int depth,
               QTextStream &out) {
    for (const Note &note : store.getNotes(notebook, parentId, kTreeOrder)) {
        // A note without an id prints empty parentheses.
        out << QString(depth * 2, u' ') << note.title << (note.isFolder ? "/" : "") << "  ("
            << note.id.value_or(QString()) << ")\n";
        if (note.isFolder && note.id)
            printTree(store, notebook, *note.id, depth + 1, out);
    }
}

// A model record read from a file; one without a key must be on this machine
// or a private network.
AIModel modelFromFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // Exceptions are turned off (no callback, allow_exceptions false), so malformed JSON yields a
    // discarded value instead of throwing; the next line checks for it.
    const auto json =
        nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw AppError(QStringLiteral("%1 does not hold a model object").arg(path));
    AIModel model = AIModel::fromJson(json);
    if (model.apiKey.isEmpty() && !isLocalNetworkAddress(model.baseUrl))
        throw AppError(QStringLiteral("The model in %1 has no API key; only a model on this "
                                      "machine or a private network may go without one")
                           .arg(path));
    return model;
}

// Precedence: a --model-json file wins over --model, which wins over the app's default.
// chooseModel gets the enabled list and the default id, and an empty result ends in "No model is
// enabled".
AIModel modelFor(const CliCommands::SendOptions &options) {
    if (!options.modelJson.isEmpty())
        return modelFromFile(options.modelJson);
    const QList<AIModel> models = AIModel::getAllEnabledModels();
    if (!options.modelId.isEmpty()) {
        // Only enabled models are searched, so the id of a disabled model is reported as not
        // found.
        for (const AIModel &model : models)
            if (model.id == options.modelId)
                return model;
        throw AppError(QStringLiteral("No enabled model with id %1").arg(options.modelId));
    }
    if (const auto model = AIModel::chooseModel(models, AIModel::defaultModelId()))
        return *model;
    throw AppError(QStringLiteral("No model is enabled"));
}

// The chat to send in: an existing note, or a new one that is stored together
// with the first message.
std::pair<QString, std::optional<Note>> chatNoteFor(DatabaseService &store,
                                                    const CliCommands::SendOptions &options) {
    // A send into a missing notebook creates it, so the "Default" notebook works on first use.
    if (!hasNotebook(store, options.notebook))
        store.createLocalNotebook(options.notebook);
    if (!options.noteId.isEmpty()) {
        const Note note = store.getNote(options.notebook, options.noteId);
        // Folders cannot hold messages. An existing chat needs no new note, so the optional is
        // left empty.
        if (note.isFolder)
            throw AppError(QStringLiteral("%1 is a folder, not a chat").arg(options.noteId));
        return {options.noteId, std::nullopt};
    }
    Note note;
    // Without --new, the first 50 characters of the message become the title; an 80-character
    // message keeps only its first 50.
    note.title = options.newTitle.isEmpty() ? options.text.left(50) : options.newTitle;
    note.content = note.tags = QStringLiteral("");
    note.createdAt = note.updatedAt = TimeStamp::now();
    // The id is made here, but the note itself is stored only with the first message, through
    // setNewNote.
    return {CommonUtil::generateCompactUuid(), note};
}

} // namespace

// Tab-separated, one line per enabled model; returns 0 even when none are enabled.
int CliCommands::models(QTextStream &out) {
    for (const AIModel &model : AIModel::getAllEnabledModels())
        out << model.id << '\t' << model.productName << '\t' << modelTypeName(model.type) << '\n';
    return 0;
}

// exitCode stays 1 unless `listed` arrives. `failed` prints its error and quits, so that path
// exits with 1.
int CliCommands::fetchModels(const QString &modelJson, QTextStream &out, QTextStream &err) {
    const AIModel model = modelFromFile(modelJson);
    ModelCatalog catalog;
    int exitCode = 1;
    QObject::connect(&catalog, &ModelCatalog::listed, [&](const QList<ListedModel> &models) {
        for (const ListedModel &listed : models)
            out << listed.id << '\n';
        exitCode = 0;
        QCoreApplication::quit();
    });
    QObject::connect(&catalog, &ModelCatalog::failed, [&](const QString &error) {
        err << error << Qt::endl;
        QCoreApplication::quit();
    });
    catalog.fetch(model); // answers only once the event loop runs
    // Blocks until one handler quits the loop. The lambdas capture locals by reference, which
    // holds because exec returns before those locals go out of scope.
    QCoreApplication::exec();
    return exitCode;
}

int CliCommands::notebooks(QTextStream &out) {
    for (const Notebook &notebook : openStore().getNotebooks())
        out << notebook.name << '\n';
    return 0;
}

int CliCommands::notebooks(const QStringList &args, bool confirmed, QTextStream &out,
                           QTextStream &err) {
    DatabaseService &store = openStore();
    // value() gives an empty string for missing entries, so a short argument list matches no
    // action and falls through to the usage text with exit 2.
    const QString action = args.value(0);
    const QString name = args.value(1);
    if (action == QStringLiteral("create") && args.size() == 2) {
        store.requireNewNotebookName(name);
        out << store.createLocalNotebook(name).name << '\n';
        return 0;
    }
    if (action == QStringLiteral("rename") && args.size() == 3) {
        store.renameNotebook(name, args.at(2));
        return 0;
    }
    if (action == QStringLiteral("delete") && args.size() == 2) {
        // The size is measured before anything is deleted, so both the warning and the
        // confirmation can show it; the C locale keeps the format independent of the user's
        // settings.
        const QString size = QLocale::c().formattedDataSize(store.notebookFileSize(name));
        if (!confirmed) {
            err << "This removes the notebook " << name << " (" << size
                << ") and every chat in it for good; add --yes to do it" << Qt::endl;
            // Without --yes nothing is removed; exit code 2 marks the refusal.
            return 2;
        }
        store.deleteNotebook(name);
        err << "Removed the notebook " << name << " (" << size << ")" << Qt::endl;
        return 0;
    }
    err << "Usage: verbisle-cli notebooks [create NAME | rename NAME NEW | delete NAME --yes]"
        << Qt::endl;
    return 2;
}

int CliCommands::notes(const QString &notebook, QTextStream &out) {
    // "0" is the parent id of top-level items, the same value import uses when --into is empty.
    printTree(openNotebook(notebook), notebook, QStringLiteral("0"), 0, out);
    return 0;
}

int CliCommands::search(const QString &notebook, const QString &text, QTextStream &out) {
    DatabaseService &store = openNotebook(notebook);
    for (const Note &note : store.searchNotes(notebook, text))
        out << note.id.value_or(QString()) << '\t' << note.title << '\n';
    return 0;
}

int CliCommands::exportNotes(const QString &notebook, const QString &noteId, const QString &format,
                             const QString &target, QTextStream &out) {
    const NotebookTransfer::Counts counts = NotebookTransfer::exportTo(
        openNotebook(notebook), notebook, noteId, NotebookTransfer::formatNamed(format), target);
    out << "Exported " << countsText(counts) << " to " << target << '\n';
    return 0;
}

int CliCommands::importNotes(const QString &notebook, const QString &file, const QString &intoId,
                             QTextStream &out, QTextStream &err) {
    DatabaseService &store = openNotebook(notebook);
    // An empty --into maps to "0", the top level. The callback prefixes the new item's name with
    // "Imported — ", and the title printed below is read back from the store so it shows what was
    // actually saved.
    const NotebookTransfer::Imported imported = NotebookTransfer::importFile(
        store, notebook, file, intoId.isEmpty() ? QStringLiteral("0") : intoId,
        [](const QString &name) { return QStringLiteral("Imported — ") + name; });
    // Only the id goes to standard output, so scripts can capture it; the summary goes to standard
    // error.
    out << imported.id << '\n';
    err << "Imported " << countsText(imported.counts) << " as \""
        << store.getNote(notebook, imported.id).title << '"' << Qt::endl;
    return 0;
}

int CliCommands::send(const SendOptions &options, QTextStream &out, QTextStream &err) {
    // The model is resolved first, so a bad model file or id fails before the store is opened or
    // any note is made.
    const AIModel model = modelFor(options);
    if (options.idleTimeout)
        ProviderTimeouts::overrideIdle(*options.idleTimeout);
    DatabaseService &store = openStore();
    // Every failed write and every damaged thing found is said here, and a
    // failed write makes the exit code non-zero.
    QObject::connect(&UserNotices::instance(), &UserNotices::posted,
                     [&err](const QString &, const QString &text, const QString &detail) {
                         err << text << (detail.isEmpty() ? QString() : ": " + detail) << Qt::endl;
                     });
    // No structured binding: a lambda below uses the id, and Clang 14 cannot
    // capture a binding.
    // Refused pictures stop the send before any chat is made for it.
    QStringList images;
    for (const QString &file : options.imageFiles)
        images.append(ChatImages::storeFile(file));
    const auto chatNote = chatNoteFor(store, options);
    const QString &chatId = chatNote.first;
    const std::optional<Note> &newNote = chatNote.second;
    // The chat id goes to standard error, so standard output carries nothing but the reply text.
    err << chatId << Qt::endl;

    // 0 on success, 1 on a failed reply or an error notice, 130 after Ctrl+C (128 plus SIGINT's
    // number 2).
    int exitCode = 0;
    // Null until `process` exists; the update callback ignores calls while it is null.
    ChatProcess *chat = nullptr;
    // Acts only on the final update, once processing has stopped; every streamed piece before that
    // is ignored here.
    ChatProcess::UpdateCallback onUpdate = [&](const QString &, bool finished, const QString &) {
        if (!chat || !finished || chat->isProcessing())
            return;
        out.flush(); // the reply's text before anything said about it
        // Two messages means this was the first exchange, a question and its reply, so only then
        // is the title replaced.
        if (!chat->lastError().isEmpty()) {
            err << chat->lastError() << Qt::endl;
            exitCode = 1;
        } else if (chat->messages().size() == 2) {
            // The chat is named after its first message, as the app does.
            const QString title = chat->messages().first().content;
            try {
                if (!title.isEmpty() && title != store.getNote(options.notebook, chatId).title)
                    store.updateNoteTitleInBackground(options.notebook, chatId, title, {});
            } catch (const AppError &) {
                // The note's first save failed, which was said already.
            }
        }
        out << '\n';
        // Quitting through a zero-delay timer lets the loop exit after this callback and the
        // ChatProcess code around it have returned, not from inside them.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    };
    // The callback captures `chat` by reference, so `chat` is set on the next line, right after
    // construction.
    ChatProcess process(chatId, options.notebook, onUpdate);
    chat = &process;
    // Pieces are printed as they come: each turn of the event loop writes what
    // it brought before the loop waits again, so pieces that arrived together
    // cost one write. A failure only adds its text.
    process.setPieceSink([&out](const QString &piece) { out << piece; });
    if (options.systemPrompt)
        process.setSystemPrompt(options.systemPrompt);
    // With `process` as the context object, the connection ends when the process is destroyed,
    // before `out` goes out of scope.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &process, [&out] { out.flush(); });
    if (newNote)
        process.setNewNote(*newNote);

    // Ctrl+C stops the reply like the stop button: what arrived stays, marked as stopped.
    std::signal(SIGINT, onInterrupt);
    QTimer interruptCheck;
    // exchange(false) clears the flag, so one Ctrl+C cancels once. A Ctrl+C that comes while no
    // reply is running is used up and ignored.
    QObject::connect(&interruptCheck, &QTimer::timeout, [&] {
        if (!interrupted.exchange(false) || !chat->isProcessing())
            return;
        out.flush();
        err << "Cancelled" << Qt::endl;
        exitCode = 130;
        chat->cancel();
    });
    // Polling every 50 ms means a Ctrl+C takes effect within about that time.
    interruptCheck.start(50);

    // regenerate returns false when the chat has no last reply to redo; the AppError then ends the
    // command with exit 1.
    if (!options.regenerate)
        process.sendMessage(options.text, model, images);
    else if (!process.regenerate(model))
        throw AppError(QStringLiteral("The chat does not end with a reply to regenerate"));
    if (process.isProcessing())
        QCoreApplication::exec();
    // Wait for every write and hear how each ended.
    store.waitForBackgroundSaves();
    // Delivers notices queued by the save work to the `err` handler, so they are printed and
    // counted before errorCount is read below.
    QCoreApplication::sendPostedEvents();
    store.closeCurrentDatabase();
    // A failed save turns a success into exit code 1, but it never replaces 1 or 130.
    if (exitCode == 0 && UserNotices::instance().errorCount() > 0)
        exitCode = 1;
    return exitCode;
}
