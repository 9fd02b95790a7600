/*
 * Exports notebook items (folders and chats) from a store as one JSON document or as Markdown, and
 * reads such files back as item trees for import. On export, readForExport takes a snapshot over a
 * read connection and writeExport counts it. It then writes one JSON file through exportJson and
 * itemJson, one chat file through chatMarkdown, or a directory tree that writeMarkdownFolder
 * builds under a hidden name and renames into place. On import, readExport tells the two kinds
 * apart by their first bytes and hands them to readJsonExport, where JsonReader checks each item
 * recursively, or to readMarkdownChat. importedRoot then wraps a whole notebook in a new folder,
 * and importFile inserts the result. Every failure is thrown as AppError, and import failures go
 * through refuse so the message names the file.
 */
#include "notebook_transfer.h"

#include "app_error.h"
#include "read_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUrl>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using NotebookTransfer::ReadImport;

namespace {

// Written as "format" in every JSON export; readJsonExport refuses any file whose "format" differs
// from it.
const char *const kFormatName = "verbisle-notebook-export";
// Written as "version"; an import with a larger version is refused as coming from a newer program,
// and one below 1 is refused as malformed.
constexpr int kFormatVersion = 1;
// Deeper trees than this are not made by the app; a file nesting deeper is refused.
constexpr int kMaxDepth = 256;
// 256 shifted left by 20 bits, i.e. 256 MB; readExport reports it by shifting back, so the message
// says 256 MB.
constexpr qint64 kMaxImportBytes = qint64(256) << 20;
// A limit in UTF-8 bytes, not characters, enforced by safeFileName.
constexpr qsizetype kMaxNameBytes = 120;
// Base word of the HTML comment written before each message in Markdown; a numbered form replaces
// it when some message already contains it.
const QString kMarkerWord = QStringLiteral("verbisle:message");

// nlohmann json expects UTF-8 std::string, which toStdString yields.
std::string utf8(const QString &text) {
    return text.toStdString();
}

// Precondition: the value is a JSON string, since get throws otherwise; callers check is_string
// first.
QString fromJson(const Json &text) {
    return QString::fromStdString(text.get<std::string>());
}

// An indent of -1 gives compact one-line output; ensure_ascii false keeps non-ASCII as UTF-8, and
// invalid UTF-8 is replaced instead of throwing.
std::string dump(const Json &json, int indent = -1) {
    return json.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Adds one for this node and recurses through every descendant. Example: a folder holding two
// chats gives folders 1 and chats 2.
void countInto(const ItemTree &tree, NotebookTransfer::Counts &counts) {
    ++(tree.note.isFolder != 0 ? counts.folders : counts.chats);
    for (const ItemTree &child : tree.children)
        countInto(child, counts);
}

// ---- writing files ---------------------------------------------------------

bool writeAll(QFileDevice &file, const QByteArray &bytes) {
    // A short write fails just as a failed open does; either sends the caller to cannotWrite.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

[[noreturn]] void cannotWrite(const QString &path, const QFileDevice &file) {
    throw AppError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// Written next to the target and renamed into place once complete.
void writeFile(const QString &path, const QByteArray &bytes) {
    // QSaveFile writes to a temporary file and commit renames it over path, so a failure leaves
    // any earlier file at path unchanged.
    QSaveFile file(path);
    if (!writeAll(file, bytes) || !file.commit())
        cannotWrite(path, file);
}

// Inside a directory that only takes its name once complete: no file needs a
// disk sync of its own.
void writeFileInBuilding(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // Flushing makes a buffered write error show up here instead of at close in the destructor,
    // where it would go unreported.
    if (!writeAll(file, bytes) || !file.flush())
        cannotWrite(path, file);
}

// taken must hold case-folded names, so "Chat.md" and "chat.md" collide as on case-insensitive
// file systems. Example: with "notes.md" taken, name "Notes" and suffix ".md" give "Notes (2).md",
// or "Notes (3).md" if that is taken too.
QString freeName(const QSet<QString> &taken, const QString &name, const QString &suffix) {
    QString candidate = name + suffix;
    for (int n = 2; taken.contains(candidate.toCaseFolded()); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(name).arg(n).arg(suffix);
    return candidate;
}

// ---- JSON ------------------------------------------------------------------

Json itemJson(const ItemTree &tree) {
    const Note &note = tree.note;
    // Keys keep this insertion order in the output because Json is ordered_json.
    Json item = {{"title", utf8(note.title)},
                 {"isFolder", note.isFolder != 0},
                 {"createdAt", utf8(note.createdAt.toString())},
                 {"updatedAt", utf8(note.updatedAt.toString())}};
    // Absent optional fields are left out rather than written as null; JsonReader treats missing
    // and null alike.
    if (note.content)
        item["content"] = utf8(*note.content);
    if (note.tags)
        item["tags"] = utf8(*note.tags);
    if (const auto &chat = tree.conversation) {
        item["modelId"] = utf8(chat->modelId);
        if (chat->systemPrompt)
            item["systemPrompt"] = utf8(*chat->systemPrompt);
        const QByteArray text = chat->messages.toUtf8();
        // With exceptions turned off, a parse failure yields a discarded value instead of
        // throwing.
        Json messages = Json::parse(text.cbegin(), text.cend(), nullptr, false);
        // Text that is no JSON array (a damaged row) is carried as it is.
        if (!messages.is_discarded() && messages.is_array())
            item["messages"] = std::move(messages);
        else
            item["messagesText"] = utf8(chat->messages);
    }
    // A folder always gets a "children" array, even an empty one; a chat never gets the key, so
    // children under a chat are not written.
    if (note.isFolder != 0) {
        Json children = Json::array();
        for (const ItemTree &child : tree.children)
            children.push_back(itemJson(child));
        item["children"] = std::move(children);
    }
    return item;
}

// Item by item, so that a large notebook is never held as one JSON value.
QByteArray exportJson(const QString &notebook, const std::vector<ItemTree> &trees, bool whole) {
    // "scope" tells whether the items are a notebook's top level or a single chosen item.
    const Json head = {{"format", kFormatName},
                       {"version", kFormatVersion},
                       {"scope", whole ? "notebook" : "item"},
                       {"exportedAt", utf8(TimeStamp::now().toString())},
                       {"notebook", utf8(notebook)}};
    std::string out = dump(head, 2);
    // The header is reopened as text so items can be appended one at a time. Example:
    // "...\"notebook\": \"X\"\n}" loses the brace and the newline, then continues with ",\n
    // \"items\": [".
    out.pop_back(); // the closing brace
    while (out.back() == '\n')
        out.pop_back();
    out += ",\n  \"items\": [";
    for (size_t i = 0; i < trees.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        // Strings hold no raw line breaks: every break is the layout's.
        for (const char c : dump(itemJson(trees[i]), 2)) {
            out += c;
            if (c == '\n')
                out += "    ";
        }
    }
    // An empty list closes as "[]"; otherwise the bracket goes on a line of its own.
    out += trees.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return QByteArray::fromStdString(out);
}

// ---- Markdown --------------------------------------------------------------

// A JSON string is a YAML double-quoted scalar, so any title survives.
QByteArray yamlText(const QString &text) {
    // Dumping a JSON string escapes quotes, backslashes and control characters, which gives a
    // one-line double-quoted value that yamlValue parses back.
    return QByteArray::fromStdString(dump(Json(utf8(text))));
}

// Known roles get a capitalised heading, any other non-empty role is shown as it is, and an empty
// role becomes "Message".
QString headingOf(const QString &role) {
    if (role == QLatin1String("user"))
        return QStringLiteral("User");
    if (role == QLatin1String("assistant"))
        return QStringLiteral("Assistant");
    if (role == QLatin1String("system"))
        return QStringLiteral("System");
    return role.isEmpty() ? QStringLiteral("Message") : role;
}

// Role and content stay empty when a record lacks them; time is set only when the record has an
// integer timestamp.
struct MarkdownMessage {
    QString role;
    QString content;
    std::optional<qint64> time;
};

// Precondition: tree.conversation is set. Text that is not an array throws, since Markdown cannot
// carry it unchanged. A record that is not an object still adds an empty message, and non-string
// content other than null is written as compact JSON text.
QList<MarkdownMessage> markdownMessages(const ItemTree &tree) {
    const QByteArray text = tree.conversation->messages.toUtf8();
    const Json records = Json::parse(text.cbegin(), text.cend(), nullptr, false);
    if (records.is_discarded() || !records.is_array())
        throw AppError(
            QStringLiteral("The conversation of \"%1\" cannot be read; export it as JSON "
                           "to keep it as it is")
                .arg(tree.note.title));
    QList<MarkdownMessage> messages;
    for (const Json &record : records) {
        MarkdownMessage message;
        if (record.is_object()) {
            const auto role = record.find("role");
            if (role != record.end() && role->is_string())
                message.role = fromJson(*role);
            const auto content = record.find("content");
            if (content != record.end() && content->is_string())
                message.content = fromJson(*content);
            else if (content != record.end() && !content->is_null())
                message.content = QString::fromStdString(dump(*content));
            const auto time = record.find("timestamp");
            if (time != record.end() && time->is_number_integer())
                message.time = time->get<qint64>();
        }
        messages.append(message);
    }
    return messages;
}

QByteArray chatMarkdown(const ItemTree &tree) {
    const Note &note = tree.note;
    // Every front matter value goes through yamlText, so readMarkdownChat can read it back exactly
    // with yamlValue.
    QByteArray out = "---\ntitle: " + yamlText(note.title) + '\n';
    if (tree.conversation) {
        out += "model: " + yamlText(tree.conversation->modelId) + '\n';
        if (tree.conversation->systemPrompt)
            out += "system: " + yamlText(*tree.conversation->systemPrompt) + '\n';
    }
    out += "created: " + yamlText(note.createdAt.toString()) + '\n';
    out += "updated: " + yamlText(note.updatedAt.toString()) + "\n---\n";
    // A note without a conversation gives front matter alone.
    if (!tree.conversation)
        return out;

    const QList<MarkdownMessage> messages = markdownMessages(tree);
    // The marker must not occur inside any message: a numbered one is taken
    // when it does, and the first marker of the file names it for the reader.
    QString word = kMarkerWord;
    const auto occurs = [&](const QString &candidate) {
        // Includes the trailing space, the exact prefix that readMarkdownChat compares message
        // lines against.
        const QString opening = QStringLiteral("<!-- ") + candidate + u' ';
        return std::any_of(messages.cbegin(), messages.cend(),
                           [&](const MarkdownMessage &m) { return m.content.contains(opening); });
    };
    // Example: if a message contains the marker word followed by a space, the word plus "-2" is
    // tried, then "-3", and so on while it still occurs.
    for (int n = 2; occurs(word); ++n)
        word = kMarkerWord + u'-' + QString::number(n);

    for (const MarkdownMessage &message : messages) {
        // The role is percent-encoded, so a space or '>' in it cannot break the marker's
        // space-separated attributes or its closing "-->".
        out += "\n<!-- " + word.toUtf8() + " role=" + QUrl::toPercentEncoding(message.role);
        if (message.time)
            out += " time=" + QByteArray::number(*message.time);
        // Heading, blank line, content, and a newline that leaves an empty line before the next
        // marker; readMarkdownChat's finish strips exactly these three additions.
        out += " -->\n## " + headingOf(message.role).toUtf8() + "\n\n" + message.content.toUtf8() +
               '\n';
    }
    return out;
}

// The items into `folder`, one directory per folder and one file per chat.
void writeMarkdownTree(const QString &folder, const std::vector<ItemTree> &trees) {
    // Case-folded names used so far in this one directory; each recursion level starts a fresh set
    // for its freshly made directory.
    QSet<QString> taken;
    for (const ItemTree &tree : trees) {
        const bool isFolder = tree.note.isFolder != 0;
        // Folders get no suffix and chats get ".md"; titles that collide after cleaning are
        // numbered by freeName.
        const QString name = freeName(taken, NotebookTransfer::safeFileName(tree.note.title),
                                      isFolder ? QString() : QStringLiteral(".md"));
        taken.insert(name.toCaseFolded());
        const QString path = QDir(folder).filePath(name);
        if (!isFolder) {
            // chatMarkdown throws for unreadable messages, which stops the whole build.
            writeFileInBuilding(path, chatMarkdown(tree));
            continue;
        }
        // mkdir fails if the path exists; freeName already rules out clashes with the siblings
        // written here.
        if (!QDir().mkdir(path))
            throw AppError(QStringLiteral("Cannot make the folder %1").arg(path));
        writeMarkdownTree(path, tree.children);
    }
}

// A directory built beside the target under a hidden name, renamed into place
// once complete; removed again when anything fails.
void writeMarkdownFolder(const QString &target, const std::vector<ItemTree> &trees) {
    const QFileInfo info(target);
    // An existing target is refused rather than merged into or replaced.
    if (info.exists())
        throw AppError(QStringLiteral("%1 is there already").arg(target));
    // The directory sits beside the target so the final rename stays on one file system. Example:
    // target /x/Notes builds in /x/.Notes.part- plus six random characters.
    QTemporaryDir building(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                           QStringLiteral(".part-XXXXXX"));
    if (!building.isValid())
        throw AppError(QStringLiteral("Cannot write in %1: %2")
                           .arg(info.absolutePath(), building.errorString()));
    // Any throw from here on leaves autoRemove on, so the destructor deletes the partial tree.
    writeMarkdownTree(building.path(), trees);
    if (!QDir().rename(building.path(), target))
        throw AppError(QStringLiteral("Cannot make %1").arg(target));
    // After the rename the directory is the target, and turning autoRemove off keeps the
    // destructor from deleting it.
    building.setAutoRemove(false);
}

// ---- reading an import -----------------------------------------------------

[[noreturn]] void refuse(const QString &path, const QString &why) {
    // The message names only the file, not its full path.
    throw AppError(QStringLiteral("Cannot import %1: %2").arg(QFileInfo(path).fileName(), why));
}

// Returns the parsed time, or throws with the location and the text that failed.
TimeStamp timeOrRefuse(const QString &path, const QString &text, const QString &where) {
    if (const auto time = TimeStamp::fromString(text))
        return *time;
    refuse(path, QStringLiteral("%1 is not a time stamp: %2").arg(where, text));
}

// Checks one parsed export item by item and builds ItemTree values from it; m_path serves only
// error messages. Each failure names a dotted location such as items[2].children[0].
class JsonReader {
public:
    explicit JsonReader(const QString &path)
        : m_path(path) {}

    ItemTree item(const Json &json, const QString &where, int depth) {
        // depth is 0 for top-level items; refusing past kMaxDepth bounds the recursion before it
        // goes further.
        if (depth > kMaxDepth)
            fail(where, QStringLiteral("lies deeper than %1 levels").arg(kMaxDepth));
        if (!json.is_object())
            fail(where, QStringLiteral("is not an object"));
        ItemTree tree;
        Note &note = tree.note;
        // Only the title, isFolder and both times are required; content, tags, modelId and
        // systemPrompt may be absent or null.
        const std::optional<QString> title = text(json, "title", where);
        if (!title)
            fail(where, QStringLiteral("has no \"title\""));
        note.title = *title;
        const auto folder = json.find("isFolder");
        if (folder == json.end() || !folder->is_boolean())
            fail(where, QStringLiteral("needs \"isFolder\": true or false"));
        note.isFolder = folder->get<bool>() ? 1 : 0;
        note.createdAt = time(json, "createdAt", where);
        note.updatedAt = time(json, "updatedAt", where);
        note.content = text(json, "content", where);
        note.tags = text(json, "tags", where);

        const auto messages = json.find("messages");
        const std::optional<QString> messagesText = text(json, "messagesText", where);
        if (messages != json.end()) {
            if (!messages->is_array())
                fail(where, QStringLiteral("has \"messages\" that is not a list"));
            // Each message must be an object; the fields inside it are not checked.
            for (size_t i = 0; i < messages->size(); ++i) {
                if (!(*messages)[i].is_object())
                    fail(where + QStringLiteral(".messages[%1]").arg(i),
                         QStringLiteral("is not an object"));
            }
        }
        // A conversation exists when either key is present. messagesText wins when both are;
        // otherwise the array is stored as compact text, and a missing modelId becomes empty.
        if (messages != json.end() || messagesText) {
            tree.conversation = StoredConversation{
                messagesText ? *messagesText : QString::fromStdString(dump(*messages)),
                text(json, "modelId", where).value_or(QString()),
                text(json, "systemPrompt", where)};
        }

        const auto children = json.find("children");
        // A null "children" counts as absent. A chat with an empty list passes, while a non-empty
        // one is refused; each child is read at depth + 1.
        if (children != json.end() && !children->is_null()) {
            if (!children->is_array())
                fail(where, QStringLiteral("has \"children\" that is not a list"));
            if (note.isFolder == 0 && !children->empty())
                fail(where, QStringLiteral("is a chat but has \"children\""));
            for (size_t i = 0; i < children->size(); ++i)
                tree.children.push_back(item(
                    (*children)[i], where + QStringLiteral(".children[%1]").arg(i), depth + 1));
        }
        return tree;
    }

private:
    [[noreturn]] void fail(const QString &where, const QString &what) const {
        refuse(m_path, where + u' ' + what);
    }

    // None when absent or null; refused when it is not text.
    std::optional<QString> text(const Json &json, const char *key, const QString &where) const {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return std::nullopt;
        if (!it->is_string())
            fail(where, QStringLiteral("has \"%1\" that is not text").arg(QLatin1String(key)));
        return fromJson(*it);
    }

    // A required text field that must parse as a time stamp; errors name its location as
    // where.key.
    TimeStamp time(const Json &json, const char *key, const QString &where) const {
        const std::optional<QString> value = text(json, key, where);
        if (!value)
            fail(where, QStringLiteral("has no \"%1\"").arg(QLatin1String(key)));
        return timeOrRefuse(m_path, *value, where + u'.' + QLatin1String(key));
    }

    QString m_path;
};

ReadImport readJsonExport(const QString &path, const QByteArray &bytes) {
    Json json;
    try {
        // The default parse throws on malformed input, and its byte offset goes into the message.
        json = Json::parse(bytes.cbegin(), bytes.cend());
    } catch (const Json::parse_error &error) {
        refuse(path, QStringLiteral("it is not complete JSON (at byte %1)").arg(error.byte));
    }
    // is_object is checked first because value needs an object; value yields null when "format" is
    // missing, so a missing and a wrong format both refuse.
    if (!json.is_object() || json.value("format", Json()) != kFormatName)
        refuse(path, QStringLiteral("it is not a notebook export (no \"format\": \"%1\")")
                         .arg(QLatin1String(kFormatName)));
    const auto version = json.find("version");
    // Checked in order: present, an integer, at least 1, and then no newer than kFormatVersion.
    if (version == json.end() || !version->is_number_integer() || version->get<qint64>() < 1)
        refuse(path, QStringLiteral("its \"version\" is not a positive whole number"));
    if (version->get<qint64>() > kFormatVersion)
        refuse(path, QStringLiteral("it was written in format version %1 by a newer program; this "
                                    "one reads version %2")
                         .arg(version->get<qint64>())
                         .arg(kFormatVersion));
    const auto items = json.find("items");
    if (items == json.end() || !items->is_array())
        refuse(path, QStringLiteral("it has no \"items\" list"));

    ReadImport read;
    const auto notebook = json.find("notebook");
    // Without a "notebook" string, the file name minus its last suffix is used, e.g.
    // "My.notes.json" gives "My.notes".
    read.notebook = notebook != json.end() && notebook->is_string()
                        ? fromJson(*notebook)
                        : QFileInfo(path).completeBaseName();
    // Only scope "item" with exactly one item counts as a single item; a missing scope, or "item"
    // with two items, is read as whole.
    read.whole = json.value("scope", Json()) != "item" || items->size() != 1;
    JsonReader reader(path);
    for (size_t i = 0; i < items->size(); ++i)
        read.items.push_back(reader.item((*items)[i], QStringLiteral("items[%1]").arg(i), 0));
    return read;
}

// A front matter value: a double-quoted (JSON) string, a single-quoted one,
// or plain text.
std::optional<QString> yamlValue(const QString &raw) {
    const QString value = raw.trimmed();
    // A value opening with a double quote must be a complete JSON string, else nullopt, which the
    // caller refuses as a malformed line.
    if (value.startsWith(u'"')) {
        const std::string text = utf8(value);
        const Json parsed = Json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_string())
            return std::nullopt;
        return fromJson(parsed);
    }
    // Single-quoted YAML escapes a quote by doubling it: 'it''s' gives it's.
    if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
        return value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    // Anything else is plain text, kept trimmed.
    return value;
}

// Reads one chat in the layout chatMarkdown writes, front matter then marker-led messages, and
// rebuilds the messages as JSON text.
ItemTree readMarkdownChat(const QString &path, const QString &text) {
    const auto fail = [&](const QString &why) {
        refuse(path, QStringLiteral("it is not a chat exported as Markdown: ") + why);
    };
    // Splitting on \n and letting bare drop a trailing \r accepts both LF and CRLF files.
    QStringList lines = text.split(u'\n');
    const auto bare = [](const QString &line) {
        return line.endsWith(u'\r') ? line.chopped(1) : line;
    };
    if (lines.isEmpty() || bare(lines.first()) != QLatin1String("---"))
        fail(QStringLiteral("it does not begin with a front matter (---)"));
    QHash<QString, QString> front;
    qsizetype at = 1;
    // The key is the text before the first colon, so a value may hold colons; a repeated key
    // replaces the earlier one in the hash.
    for (; at < lines.size() && bare(lines[at]) != QLatin1String("---"); ++at) {
        const QString line = bare(lines[at]);
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype colon = line.indexOf(u':');
        // colon > 0 refuses a line with no colon or with nothing before it.
        const std::optional<QString> value =
            colon > 0 ? yamlValue(line.mid(colon + 1)) : std::nullopt;
        if (!value)
            fail(QStringLiteral("line %1 of its front matter is not \"key: value\"").arg(at + 1));
        front.insert(line.left(colon).trimmed(), *value);
    }
    // Running out of lines means no closing --- was found.
    if (at == lines.size())
        fail(QStringLiteral("its front matter does not end (---)"));
    if (!front.contains(QStringLiteral("title")))
        fail(QStringLiteral("its front matter has no title"));

    ItemTree tree;
    Note &note = tree.note;
    note.title = front.value(QStringLiteral("title"));
    // Markdown carries no content or tags, so both are set to empty text rather than left absent.
    note.content = note.tags = QStringLiteral("");
    // One shared time, so a file lacking both "created" and "updated" gets equal times.
    const TimeStamp now = TimeStamp::now();
    note.createdAt = front.contains(QStringLiteral("created"))
                         ? timeOrRefuse(path, front.value(QStringLiteral("created")),
                                        QStringLiteral("\"created\""))
                         : now;
    note.updatedAt = front.contains(QStringLiteral("updated"))
                         ? timeOrRefuse(path, front.value(QStringLiteral("updated")),
                                        QStringLiteral("\"updated\""))
                         : now;

    // The body: messages, each after its marker line. The first marker names
    // the marker word of the file.
    const QStringList body = lines.mid(at + 1);
    // Accepts the marker word in any numbered form; the word captured from the first match fixes
    // the exact opening that later markers must start with.
    static const QRegularExpression firstMarker(
        QStringLiteral("^<!-- (verbisle:message(?:-\\d+)?) (.*)-->\\s*$"));
    QString opening;
    Json records = Json::array();
    // Points at the message being collected; finish always runs before the next push_back, so the
    // pointer is never used after records grows.
    Json *current = nullptr;
    QStringList content;
    // Drops a first line starting with '#', then one blank line, then one trailing empty line, and
    // joins the rest with \n. Example: "## User", "", "Hi", "" gives content "Hi".
    const auto finish = [&] {
        if (!current)
            return;
        // The heading the export wrote and the blank line after it.
        if (!content.isEmpty() && content.first().startsWith(u'#'))
            content.removeFirst();
        if (!content.isEmpty() && bare(content.first()).isEmpty())
            content.removeFirst();
        // The blank line the export wrote after the text.
        if (!content.isEmpty() && content.last().isEmpty())
            content.removeLast();
        (*current)["content"] = utf8(content.join(u'\n'));
        content.clear();
    };
    for (const QString &line : body) {
        const QString plain = bare(line).trimmed();
        const QRegularExpressionMatch first =
            opening.isEmpty() ? firstMarker.match(plain) : QRegularExpressionMatch();
        const bool isMarker =
            opening.isEmpty() ? first.hasMatch()
                              : plain.startsWith(opening) && plain.endsWith(QLatin1String("-->"));
        if (!isMarker) {
            // Before the first marker only blank lines may appear.
            if (current)
                content.append(line);
            else if (!plain.trimmed().isEmpty())
                fail(QStringLiteral("text comes before its first message marker"));
            continue;
        }
        if (opening.isEmpty())
            opening = QStringLiteral("<!-- ") + first.captured(1) + u' ';
        // Closes the previous message before this marker opens a new one.
        finish();
        std::optional<std::string> role;
        std::optional<qint64> time;
        // What lies between the opening and the final "-->". Example: "<!-- word role=user time=17
        // -->" leaves "role=user time=17 ".
        const QString attributes = plain.mid(opening.size()).chopped(3);
        for (const QString &attribute : attributes.split(u' ', Qt::SkipEmptyParts)) {
            // Everything after the first '=' is the value, so values may contain '='; keys other
            // than role and time are ignored.
            const QString key = attribute.section(u'=', 0, 0);
            const QString value = attribute.section(u'=', 1);
            bool ok = true;
            if (key == QLatin1String("role"))
                role = QUrl::fromPercentEncoding(value.toUtf8()).toStdString();
            else if (key == QLatin1String("time"))
                time = value.toLongLong(&ok);
            if (!ok)
                fail(QStringLiteral("a marker has the time \"%1\"").arg(value));
        }
        if (!role)
            fail(QStringLiteral("a message marker has no role"));
        // The keys in the order the chat writes them; the text comes with the next lines.
        Json record = {{"role", *role}, {"content", ""}};
        if (time)
            record["timestamp"] = *time;
        records.push_back(std::move(record));
        current = &records.back();
    }
    // Closes the last message of the file.
    finish();
    // A chat that was never written in has no conversation.
    if (!records.empty() || front.contains(QStringLiteral("model")))
        tree.conversation = StoredConversation{
            QString::fromStdString(dump(records)), front.value(QStringLiteral("model")),
            front.contains(QStringLiteral("system"))
                ? std::optional(front.value(QStringLiteral("system")))
                : std::nullopt};
    return tree;
}

ReadImport readExport(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(path, file.errorString());
    // Checked before readAll, so an oversized file is never loaded.
    if (file.size() > kMaxImportBytes)
        refuse(path, QStringLiteral("it is larger than %1 MB").arg(kMaxImportBytes >> 20));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        refuse(path, file.errorString());

    // Told apart by their first characters, whatever the file is called.
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes.remove(0, 3);
    // Trimming lets whitespace inside the first 64 bytes precede "{" or "---".
    const QByteArray start = bytes.left(64).trimmed();
    if (start.startsWith('{'))
        return readJsonExport(path, bytes);
    if (start.startsWith("---")) {
        // hasError reports any invalid UTF-8 anywhere in the file, which is refused rather than
        // replaced.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(bytes);
        if (decoder.hasError())
            refuse(path, QStringLiteral("it is not UTF-8 text"));
        ReadImport read;
        // A Markdown file always holds one chat, never a whole notebook.
        read.whole = false;
        read.items.push_back(readMarkdownChat(path, text));
        return read;
    }
    refuse(path, QStringLiteral("it is neither a JSON notebook export nor a chat exported as "
                                "Markdown"));
}

} // namespace

NotebookTransfer::Format NotebookTransfer::formatNamed(const QString &name) {
    // Only the exact lowercase names are accepted; anything else throws.
    if (name == QLatin1String("md"))
        return Format::Markdown;
    if (name == QLatin1String("json"))
        return Format::Json;
    throw AppError(QStringLiteral("Unknown export format \"%1\" (md or json)").arg(name));
}

bool NotebookTransfer::Snapshot::isDirectory(Format format) const {
    // Markdown needs a directory for a whole notebook or a single folder; a single chat, and every
    // JSON export, is one file. Precondition: trees is non-empty when not whole.
    return format == Format::Markdown && (whole || trees.front().note.isFolder != 0);
}

NotebookTransfer::Snapshot NotebookTransfer::readForExport(const QSqlDatabase &db,
                                                           const QString &notebook,
                                                           const QString &noteId) {
    // An empty noteId selects the whole notebook, read through readItemTreesOn; otherwise only the
    // one item's tree is read.
    Snapshot snapshot{notebook, noteId.isEmpty(), {}};
    if (snapshot.whole)
        snapshot.trees = DatabaseService::readItemTreesOn(db, QStringLiteral("0"));
    else
        snapshot.trees.push_back(DatabaseService::readItemTreeOn(db, noteId));
    return snapshot;
}

NotebookTransfer::Counts NotebookTransfer::writeExport(const Snapshot &snapshot, Format format,
                                                       const QString &target) {
    Counts counts;
    // Counts cover every nested item and are taken before writing, whichever format is used.
    for (const ItemTree &tree : snapshot.trees)
        countInto(tree, counts);
    if (format == Format::Json)
        writeFile(target, exportJson(snapshot.notebook, snapshot.trees, snapshot.whole));
    else if (!snapshot.isDirectory(format))
        writeFile(target, chatMarkdown(snapshot.trees.front()));
    else
        writeMarkdownFolder(target,
                            snapshot.whole ? snapshot.trees : snapshot.trees.front().children);
    return counts;
}

NotebookTransfer::Counts NotebookTransfer::exportTo(DatabaseService &store, const QString &notebook,
                                                    const QString &noteId, Format format,
                                                    const QString &target) {
    // Waiting first lets the separate read connection see saves still pending in the background.
    store.waitForBackgroundSaves();
    const ReadConnection connection(store.notebookFilePath(notebook));
    return writeExport(readForExport(connection.db(), notebook, noteId), format, target);
}

// Replaces control characters, DEL and /\:*?"<>| with '_', caps the name at kMaxNameBytes of
// UTF-8, trims it, strips leading dots and trailing dots or spaces, guards reserved device names,
// and falls back to "Untitled".
QString NotebookTransfer::safeFileName(const QString &title) {
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString name;
    name.reserve(title.size());
    for (const QChar c : title)
        name += c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c) ? QChar(u'_') : c;
    // File systems count bytes; a cut never splits a character in two.
    if (name.size() > kMaxNameBytes)
        name.truncate(kMaxNameBytes);
    while (name.toUtf8().size() > kMaxNameBytes)
        name.chop(name.back().isLowSurrogate() ? 2 : 1);
    // No hidden files, and no trailing dots or spaces, which some systems drop.
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    // Reserved device names, with or without an extension and in any case, get a '_' prefix:
    // "CON.txt" becomes "_CON.txt".
    static const QRegularExpression reserved(
        QStringLiteral("^(con|prn|aux|nul|com\\d|lpt\\d)(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(name).hasMatch())
        name.prepend(u'_');
    return name.trimmed().isEmpty() ? QStringLiteral("Untitled") : name;
}

QString NotebookTransfer::freePathIn(const QString &folder, const QString &name,
                                     const QString &suffix) {
    QSet<QString> taken;
    const QDir dir(folder);
    // Hidden and system entries count as taken too; nothing is created, so the path is free only
    // as of this call.
    for (const QString &entry :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        taken.insert(entry.toCaseFolded());
    return dir.filePath(freeName(taken, name, suffix));
}

NotebookTransfer::ReadImport NotebookTransfer::readImport(const QString &path) {
    ReadImport read = readExport(path);
    // Counting after parsing covers every nested item that was read.
    for (const ItemTree &tree : read.items)
        countInto(tree, read.counts);
    return read;
}

ItemTree NotebookTransfer::importedRoot(ReadImport read, const QString &folderTitle) {
    // A single item is the root as it is; a whole import becomes the children of a new folder
    // titled folderTitle, with empty content and tags and the current time.
    if (!read.whole)
        return std::move(read.items.front());
    ItemTree root;
    root.note.title = folderTitle;
    root.note.isFolder = 1;
    root.note.content = root.note.tags = QStringLiteral("");
    root.note.createdAt = root.note.updatedAt = TimeStamp::now();
    root.children = std::move(read.items);
    return root;
}

NotebookTransfer::Imported NotebookTransfer::importFile(
    DatabaseService &store, const QString &notebook, const QString &path, const QString &parentId,
    const std::function<QString(const QString &notebookName)> &folderTitle) {
    ReadImport read = readImport(path);
    Imported imported;
    imported.counts = read.counts;
    // folderTitle is called even for a single item, whose root does not use the title.
    const QString title = folderTitle(read.notebook);
    const ItemTree root = importedRoot(std::move(read), title);
    imported.isFolder = root.note.isFolder != 0;
    // insertItemTree places the root under parentId, and its returned id is handed back with the
    // counts.
    imported.id = store.insertItemTree(notebook, parentId, root);
    return imported;
}
