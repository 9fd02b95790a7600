// verbisle-cli: the app's settings, models, notebooks and chat engine from a terminal.
#include "app_error.h"
#include "cli_commands.h"
#include "common_util.h"
#include "database_service.h"
#include "provider_timeouts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Appended to the parser's description, so --help prints this list.
const char *kUsage = R"(Commands:
  models                       enabled models: id, product name, type
  fetch-models --model-json <file>
                               the ids of the models the record's provider
                               offers at its address with its key, one a line
  notebooks                    the notebooks
  notebooks create <name>      a new notebook
  notebooks rename <name> <new>
  notebooks delete <name> --yes
                               removes the notebook and its chats for good
  notes <notebook>             the notebook's tree, indented
  search <notebook> <text>     notes whose title or chat holds the text
  export <notebook> --format md|json <out>
                               the notebook as Markdown (a folder of .md files,
                               made at <out>) or as one JSON file
    --note <id>                only this chat (md: one file) or folder
  import <notebook> <file>     a JSON export, or a chat exported as Markdown,
                               as new items; prints the new item's id
    --into <folder id>         into this folder (default: the top level)
  send [options] <text>        sends a message and streams the reply to standard
                               output; the note id goes to standard error
  send --note <id> --regenerate
                               asks again for the chat's last reply; the earlier
                               one stays as a version of it
    --notebook <name>          notebook (default "Default", created when missing)
    --note <id>                an existing chat (default: a new one)
    --new <title>              a new chat with this title
    --model <id>               an enabled model (default: the app's default model)
    --model-json <file>        a model record in its JSON form, used instead
    --idle-timeout <seconds>   give up when the reply pauses this long
                               (1 to 3600; default: the app's setting, 120)
    --image <file>             a PNG, JPEG, WebP or GIF picture sent with the text
                               (repeatable; at most 20 MB each)
    --system <text>            the chat's own instruction, sent first and stored
                               with it ("" sends none; default: the chat's, or
                               the app's setting)
Ctrl+C during send stops the reply as the stop button does.)";

} // namespace

// Exit codes: 0 success, 1 an AppError or a failed command, 2 a usage error; send can also return
// 130.
int main(int argc, char *argv[]) {
#ifdef __GLIBC__
    // Each save of a long reply encodes it afresh. glibc would raise its mmap
    // threshold after the first such buffer is freed and serve the next ones
    // from the heap, which then keeps every freed copy resident: blocks of a
    // megabyte and more go back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // The application object must exist before parser.process and before the event loops that
    // fetch-models and send run.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Verbisle"));
    QCoreApplication::setApplicationVersion(CommonUtil::getAppVersion());
    // The store's writer thread may still be checking a notebook that a command
    // opened: it ends before the application does, whatever the command.
    struct StoreWait {
        // Declared after `app`, so it is destroyed first. The wait therefore runs while
        // QCoreApplication still exists, on every return path, including the return after an
        // AppError.
        ~StoreWait() { DatabaseService::instance().waitForBackgroundSaves(); }
    } storeWait;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Verbisle from the command line.\n\n") +
                                     QString::fromUtf8(kUsage));
    parser.addHelpOption();
    parser.addVersionOption();
    // The default "Default" matches SendOptions, so send without --notebook uses that notebook.
    parser.addOption({QStringLiteral("notebook"), QStringLiteral("Notebook of send."),
                      QStringLiteral("name"), QStringLiteral("Default")});
    parser.addOption({QStringLiteral("note"),
                      QStringLiteral("Chat note id of send, item of export."),
                      QStringLiteral("id")});
    parser.addOption({QStringLiteral("format"), QStringLiteral("Format of export: md or json."),
                      QStringLiteral("format")});
    parser.addOption(
        {QStringLiteral("into"), QStringLiteral("Folder id of import."), QStringLiteral("id")});
    parser.addOption({QStringLiteral("new"), QStringLiteral("Title of a new chat of send."),
                      QStringLiteral("title")});
    parser.addOption(
        {QStringLiteral("model"), QStringLiteral("Model id of send."), QStringLiteral("id")});
    parser.addOption({QStringLiteral("model-json"),
                      QStringLiteral("Model record (JSON file) of send and fetch-models."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("idle-timeout"),
                      QStringLiteral("Longest pause in the reply of send."),
                      QStringLiteral("seconds")});
    parser.addOption({QStringLiteral("system"), QStringLiteral("System instruction of send."),
                      QStringLiteral("text")});
    parser.addOption({QStringLiteral("image"), QStringLiteral("Picture sent with send."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("regenerate"),
                      QStringLiteral("Asks again for the last reply of the chat of send.")});
    parser.addOption({QStringLiteral("yes"), QStringLiteral("Confirms notebooks delete.")});
    parser.addOption({QStringLiteral("verbose"), QStringLiteral("Print diagnostics.")});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("See the list above."));
    // Handles --help and --version itself, and exits on an unknown option before any command runs.
    parser.process(app);

    // Without --verbose, debug messages from every verbisle category are filtered out.
    if (!parser.isSet(QStringLiteral("verbose")))
        QLoggingCategory::setFilterRules(QStringLiteral("verbisle.*.debug=false"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    // The count includes the command word. On a mismatch it prints usage and returns false, so the
    // chain falls through to the final return 2. For example, `notes` alone has size 1, not 2.
    const auto needs = [&](int count) {
        if (args.size() == count)
            return true;
        err << "Usage: verbisle-cli " << command << " … (see --help)" << Qt::endl;
        return false;
    };
    try {
        if (command == QStringLiteral("models") && needs(1))
            return CliCommands::models(out);
        if (command == QStringLiteral("fetch-models") && needs(1)) {
            if (!parser.isSet(QStringLiteral("model-json"))) {
                err << "fetch-models needs --model-json" << Qt::endl;
                return 2;
            }
            return CliCommands::fetchModels(parser.value(QStringLiteral("model-json")), out, err);
        }
        // The rest of the arguments go to the subcommand handler, which checks their number
        // itself.
        if (command == QStringLiteral("notebooks"))
            return args.size() == 1
                       ? CliCommands::notebooks(out)
                       : CliCommands::notebooks(args.mid(1), parser.isSet(QStringLiteral("yes")),
                                                out, err);
        if (command == QStringLiteral("notes") && needs(2))
            return CliCommands::notes(args.at(1), out);
        if (command == QStringLiteral("search") && needs(3))
            return CliCommands::search(args.at(1), args.at(2), out);
        if (command == QStringLiteral("export") && needs(3)) {
            if (!parser.isSet(QStringLiteral("format"))) {
                err << "export needs --format md or --format json" << Qt::endl;
                return 2;
            }
            return CliCommands::exportNotes(args.at(1), parser.value(QStringLiteral("note")),
                                            parser.value(QStringLiteral("format")), args.at(2),
                                            out);
        }
        if (command == QStringLiteral("import") && needs(3))
            return CliCommands::importNotes(args.at(1), args.at(2),
                                            parser.value(QStringLiteral("into")), out, err);
        // With --regenerate, send takes no text, so one positional argument is expected instead of
        // two: `send --note X --regenerate` gives the list ["send"].
        const bool regenerate = parser.isSet(QStringLiteral("regenerate"));
        if (command == QStringLiteral("send") && needs(regenerate ? 1 : 2)) {
            if (parser.isSet(QStringLiteral("note")) && parser.isSet(QStringLiteral("new"))) {
                err << "--note and --new exclude each other" << Qt::endl;
                return 2;
            }
            if (regenerate && !parser.isSet(QStringLiteral("note"))) {
                err << "--regenerate needs the chat's --note" << Qt::endl;
                return 2;
            }
            CliCommands::SendOptions options;
            options.notebook = parser.value(QStringLiteral("notebook"));
            options.noteId = parser.value(QStringLiteral("note"));
            options.newTitle = parser.value(QStringLiteral("new"));
            options.modelId = parser.value(QStringLiteral("model"));
            options.modelJson = parser.value(QStringLiteral("model-json"));
            // Empty when regenerating, since there is no second positional argument.
            options.text = args.value(1);
            options.imageFiles = parser.values(QStringLiteral("image"));
            options.regenerate = regenerate;
            if (parser.isSet(QStringLiteral("idle-timeout"))) {
                bool ok = false;
                const int seconds = parser.value(QStringLiteral("idle-timeout")).toInt(&ok);
                // toInt fails on "1.5" or "abc". The upper bound comes from ProviderTimeouts and
                // is printed in the message.
                if (!ok || seconds < 1 || seconds > ProviderTimeouts::kMaxIdle.count()) {
                    err << "--idle-timeout takes whole seconds from 1 to "
                        << ProviderTimeouts::kMaxIdle.count() << Qt::endl;
                    return 2;
                }
                options.idleTimeout = std::chrono::seconds(seconds);
            }
            // isSet tells `--system ""` (send no instruction) apart from leaving the option out,
            // which keeps the optional unset so the chat keeps what it has.
            if (parser.isSet(QStringLiteral("system")))
                options.systemPrompt = parser.value(QStringLiteral("system"));
            return CliCommands::send(options, out, err);
        }
        // A known command that failed its argument checks has already printed usage, so only an
        // unknown command gets this message; both cases exit with 2.
        if (!QStringList{"models", "fetch-models", "notebooks", "notes", "search", "send", "export",
                         "import"}
                 .contains(command))
            err << "Unknown command \"" << command << "\"; see --help" << Qt::endl;
        return 2;
    } catch (const AppError &e) {
        err << e.message() << Qt::endl;
        return 1;
    }
}
