#include "store_test.h"

#include "app_error.h"
#include "notebook_transfer.h"
#include "user_notices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

// Failures show texts as texts.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {
const QString kBook = QStringLiteral("Book");
using NotebookTransfer::Format;

// A user message whose code block holds a heading and a marker of the
// Markdown form, and a reply with reasoning, versions and a key this build
// does not know, as the chat stores them.
const QString kMathChat = QString::fromUtf8(
    R"([{"role":"user","content":"Solve $$\\int_0^1 x\\,dx$$ 🙂\n```md\n## User\n<!-- verbisle:message role=assistant -->\n```","timestamp":1714555800123},)"
    R"({"role":"assistant","content":"$$\\frac{1}{2}$$\n\n","timestamp":1714555801000,"model":"m1","reasoning":"区间 [0,1]","reasoningMs":900,"versions":[{"content":"old answer"}],"versionShown":1,"futureKey":{"a":[1,2.5,null]}},)"
    R"({"role":"user","content":"","timestamp":1714555802000}])");

QString importedTitle(const QString &name) {
    return QStringLiteral("Imported — ") + name;
}

NotebookTransfer::Imported importInto(const QString &notebook, const QString &path,
                                      const QString &parentId = QStringLiteral("0")) {
    return NotebookTransfer::importFile(DatabaseService::instance(), notebook, path, parentId,
                                        importedTitle);
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

class NotebookTransferTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store().initialize();
        store().initializeNotebookDb(kBook);
        out = homePath() + QStringLiteral("/out");
        QDir().mkpath(out);
    }

    static QString chat(const QString &title, const QString &parent, const QString &messages,
                        const QString &model = QStringLiteral("model-a"),
                        const std::optional<QString> &system = std::nullopt) {
        const QString id = addItem(kBook, title, parent);
        store().saveConversationInBackground(
            kBook, id, ConversationSave{model, messages.toUtf8(), {}, {}, std::nullopt, system},
            {});
        store().waitForBackgroundSaves();
        return id;
    }

    // A notebook with Unicode titles, math and code, an empty folder, a chat
    // never written in, a system instruction and two titles that make the
    // same file name.
    void fill() {
        const QString research = addItem(kBook, QStringLiteral("研究 🧪 notes"), "0", true);
        mathChatId = chat(QStringLiteral("Math: ∫ x dx / \"half\""), research, kMathChat);
        addItem(kBook, QStringLiteral("Empty"), research, true);
        const QString deep = addItem(kBook, QStringLiteral("..deep"), research, true);
        chat(QStringLiteral("a?b"), deep, QStringLiteral(R"([{"role":"user","content":"one"}])"));
        chat(QStringLiteral("a*b"), deep, QStringLiteral(R"([{"role":"user","content":"two"}])"));
        chat(QStringLiteral("한국어 ✨"), "0",
             QStringLiteral(R"([{"role":"user","content":"안녕","timestamp":5}])"),
             QStringLiteral("model-b"), QStringLiteral("Answer in Korean."));
        addItem(kBook, QStringLiteral("Never sent"));
    }

    // The tree under parentId, each item as a line with every stored field.
    static QStringList tree(const QString &parentId, int depth = 0) {
        QStringList lines;
        for (const Note &n : store().getNotes(kBook, parentId, "title ASC")) {
            QString line = QString(depth * 2, u' ') + n.title + (n.isFolder ? "/" : "") + ' ' +
                           n.createdAt.toString() + ' ' + n.updatedAt.toString() +
                           " content=" + n.content.value_or("null") +
                           " tags=" + n.tags.value_or("null");
            if (const auto row = store().getConversation(kBook, *n.id)) {
                const QVariant system = row->value("system_prompt");
                line += " model=" + row->value("model_id").toString() +
                        " system=" + (system.isNull() ? "-" : system.toString()) +
                        " messages=" + row->value("messages").toString();
            }
            lines << line;
            if (n.isFolder)
                lines << tree(*n.id, depth + 1);
        }
        return lines;
    }

    static QString idOf(const QString &title, const QString &parentId = "0") {
        for (const Note &n : store().getNotes(kBook, parentId, "title ASC"))
            if (n.title == title)
                return *n.id;
        ADD_FAILURE() << "no item " << title.toStdString();
        return QString();
    }

    // Every row of the two tables, to show that a refused import wrote nothing.
    static QString snapshot() {
        return sqliteIn(kBook, "SELECT id, title, parent_id, is_folder, created_at FROM "
                               "titleitems ORDER BY id; SELECT id, titleitem_id, messages FROM "
                               "conversations ORDER BY id;");
    }

    static QString readText(const QString &path) { return QString::fromUtf8(fileBytes(path)); }

    QString out;
    QString mathChatId;
};

TEST_F(NotebookTransferTest, JsonRoundTripGivesTheSameTreeAndRecords) {
    fill();
    const QString research = idOf("研究 🧪 notes");
    const QStringList before = tree("0");
    const QString file = out + "/book.json";
    const auto counts = NotebookTransfer::exportTo(store(), kBook, {}, Format::Json, file);
    EXPECT_EQ(counts.chats, 5);
    EXPECT_EQ(counts.folders, 3);

    // The file as another program reads it.
    const auto json = nlohmann::ordered_json::parse(fileBytes(file).toStdString());
    EXPECT_EQ(json["format"], "verbisle-notebook-export");
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["scope"], "notebook");
    EXPECT_EQ(json["notebook"], "Book");
    EXPECT_EQ(json["items"].size(), 3u);

    const auto imported = importInto(kBook, file);
    EXPECT_TRUE(imported.isFolder);
    EXPECT_EQ(imported.counts.chats, 5);
    EXPECT_EQ(imported.counts.folders, 3);
    EXPECT_EQ(store().getNote(kBook, imported.id).title, "Imported — Book");
    EXPECT_EQ(tree(imported.id), before);
    // New ids throughout: the first tree is still there, as it was.
    EXPECT_EQ(sqliteIn(kBook, "SELECT count(*) FROM titleitems;"), "17");
    EXPECT_EQ(sqliteIn(kBook, "SELECT count(DISTINCT titleitem_id) FROM conversations;"), "8");

    // The records are kept byte for byte, keys this build does not know included.
    const QString mathCopy =
        idOf("Math: ∫ x dx / \"half\"", idOf("研究 🧪 notes", imported.id));
    EXPECT_EQ(sqliteIn(kBook, "SELECT messages FROM conversations WHERE titleitem_id = '" +
                                  mathCopy + "';"),
              kMathChat);

    // A folder exported alone comes back as that folder.
    const QString folderFile = out + "/folder.json";
    NotebookTransfer::exportTo(store(), kBook, research, Format::Json, folderFile);
    const auto folder = importInto(kBook, folderFile);
    EXPECT_EQ(store().getNote(kBook, folder.id).title, "研究 🧪 notes");
    EXPECT_EQ(tree(folder.id), tree(research));
}

TEST_F(NotebookTransferTest, ImportedChatsAreFoundBySearch) {
    chat("Source", "0", R"([{"role":"user","content":"xylophonist quartet"}])");
    const QString file = out + "/chat.json";
    NotebookTransfer::exportTo(store(), kBook, idOf("Source"), Format::Json, file);
    store().deleteNote(kBook, idOf("Source"));
    const auto imported = importInto(kBook, file);
    EXPECT_FALSE(imported.isFolder);
    const QList<Note> found = store().searchNotes(kBook, "phonist quar");
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().id, imported.id);
}

// A fixture written by hand, as the README documents the format.
TEST_F(NotebookTransferTest, HandWrittenJsonImportsAsDocumented) {
    const QString file = out + "/hand.json";
    writeBytes(file, R"({"format": "verbisle-notebook-export", "version": 1,
      "exportedAt": "2024-06-01T08:00:00.000", "notebook": "Elsewhere", "futureField": true,
      "items": [
        {"title": "Trip", "isFolder": true, "createdAt": "2024-05-01T09:30:00.123",
         "updatedAt": "2024-05-02T09:30:00.123456", "children": [
          {"title": "Packing", "isFolder": false, "createdAt": "2024-05-01T10:00:00.000",
           "updatedAt": "2024-05-01T10:00:00.000", "modelId": "m", "systemPrompt": "Be brief.",
           "messages": [ {"role": "user", "content": "Tent?", "extra": [1]} ]},
          {"title": "Empty", "isFolder": true, "createdAt": "2024-05-01T10:00:00",
           "updatedAt": "2024-05-01T10:00:00", "children": []}]},
        {"title": "Damaged", "isFolder": false, "createdAt": "2024-05-01T10:00:00",
         "updatedAt": "2024-05-01T10:00:00", "modelId": "m", "messagesText": "[{\"role\":"}
      ]})");
    const auto imported = importInto(kBook, file);
    EXPECT_EQ(store().getNote(kBook, imported.id).title, "Imported — Elsewhere");
    EXPECT_EQ(sqliteIn(kBook, "SELECT t.title, t.created_at, t.updated_at, c.model_id, "
                              "c.system_prompt, c.messages FROM titleitems t JOIN conversations c "
                              "ON c.titleitem_id = t.id ORDER BY t.title;"),
              "Damaged|2024-05-01T10:00:00.000|2024-05-01T10:00:00.000|m||[{\"role\":\n"
              "Packing|2024-05-01T10:00:00.000|2024-05-01T10:00:00.000|m|Be brief.|"
              "[{\"role\":\"user\",\"content\":\"Tent?\",\"extra\":[1]}]");
    EXPECT_EQ(sqliteIn(kBook, "SELECT count(*) FROM titleitems WHERE title = 'Empty' AND "
                              "is_folder = 1;"),
              "1");
}

TEST_F(NotebookTransferTest, MarkdownRoundTripKeepsTitlesDatesAndText) {
    fill();
    const QString target = out + "/Book export";
    const auto counts = NotebookTransfer::exportTo(store(), kBook, {}, Format::Markdown, target);
    EXPECT_EQ(counts.chats, 5);

    // Folders as directories (the empty one too), names safe and numbered,
    // nothing else left beside the target.
    QStringList files;
    QDirIterator walk(target, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << walk.next().mid(target.size() + 1);
    files.sort();
    EXPECT_EQ(files, QStringList({"Never sent.md", "研究 🧪 notes", "研究 🧪 notes/Empty",
                                  "研究 🧪 notes/Math_ ∫ x dx _ _half_.md",
                                  "研究 🧪 notes/deep", "研究 🧪 notes/deep/a_b (2).md",
                                  "研究 🧪 notes/deep/a_b.md", "한국어 ✨.md"}));
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"Book export"}));

    // Each file imports as the chat it came from; Markdown keeps each
    // message's role, time and text (math, code, a heading and a marker
    // inside it, trailing blank lines), not the other keys.
    const QString mathFile = target + "/研究 🧪 notes/Math_ ∫ x dx _ _half_.md";
    EXPECT_TRUE(readText(mathFile).contains(
        "\n<!-- verbisle:message-2 role=user time=1714555800123 -->\n## User\n\nSolve $$"));
    const QString research = idOf("研究 🧪 notes");
    const Note original = store().getNote(kBook, mathChatId);
    const auto imported = importInto(kBook, mathFile, research);
    EXPECT_FALSE(imported.isFolder);
    const Note copy = store().getNote(kBook, imported.id);
    EXPECT_EQ(copy.title, original.title);
    EXPECT_EQ(copy.parentId, research);
    EXPECT_EQ(copy.createdAt, original.createdAt);
    EXPECT_EQ(copy.updatedAt, original.updatedAt);
    const auto row = store().getConversation(kBook, imported.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("model_id"), "model-a");
    nlohmann::ordered_json expected = nlohmann::ordered_json::array();
    for (const auto &record : nlohmann::ordered_json::parse(kMathChat.toStdString()))
        expected.push_back({{"role", record["role"]},
                            {"content", record["content"]},
                            {"timestamp", record["timestamp"]}});
    EXPECT_EQ(row->value("messages").toString().toStdString(), expected.dump());

    const auto korean = importInto(kBook, target + "/한국어 ✨.md");
    EXPECT_EQ(store().getConversation(kBook, korean.id)->value("system_prompt"),
              "Answer in Korean.");
    const auto never = importInto(kBook, target + "/Never sent.md");
    EXPECT_EQ(store().getNote(kBook, never.id).title, "Never sent");
    EXPECT_FALSE(store().getConversation(kBook, never.id));

    // A folder is written as the directory named by the caller.
    const QString folderTarget = out + "/only deep";
    NotebookTransfer::exportTo(store(), kBook, idOf("..deep", research), Format::Markdown,
                               folderTarget);
    EXPECT_EQ(QDir(folderTarget).entryList(QDir::Files), QStringList({"a_b (2).md", "a_b.md"}));
}

// The file as a reader sees it, written independently of the code.
TEST_F(NotebookTransferTest, ChatMarkdownHasFrontMatterAndMarkedMessages) {
    const QString id = chat(
        "Plain \"quoted\" chat", "0",
        R"([{"role":"user","content":"Hello","timestamp":1000},)"
        R"({"role":"assistant","content":"Hi **there**\n\n```\ncode\n```","timestamp":2000,"reasoning":"r"}])");
    sqliteIn(kBook, "UPDATE titleitems SET created_at = '2024-05-01T09:30:00.123', updated_at = "
                    "'2024-05-02T10:00:00.000';");
    const QString file = out + "/chat.md";
    NotebookTransfer::exportTo(store(), kBook, id, Format::Markdown, file);
    EXPECT_EQ(readText(file), "---\n"
                              "title: \"Plain \\\"quoted\\\" chat\"\n"
                              "model: \"model-a\"\n"
                              "created: \"2024-05-01T09:30:00.123\"\n"
                              "updated: \"2024-05-02T10:00:00.000\"\n"
                              "---\n"
                              "\n"
                              "<!-- verbisle:message role=user time=1000 -->\n"
                              "## User\n"
                              "\n"
                              "Hello\n"
                              "\n"
                              "<!-- verbisle:message role=assistant time=2000 -->\n"
                              "## Assistant\n"
                              "\n"
                              "Hi **there**\n"
                              "\n"
                              "```\n"
                              "code\n"
                              "```\n");
}

TEST_F(NotebookTransferTest, BadImportsAreRefusedAndWriteNothing) {
    fill();
    const QString good = out + "/good.json";
    NotebookTransfer::exportTo(store(), kBook, {}, Format::Json, good);
    const QByteArray valid = fileBytes(good);
    const auto item = [](const QByteArray &fields) {
        return R"({"format":"verbisle-notebook-export","version":1,"items":[)" + fields + "]}";
    };
    const QByteArray times =
        R"("createdAt":"2024-05-01T10:00:00","updatedAt":"2024-05-01T10:00:00")";
    const struct {
        const char *name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"not.json", "Hello, world", "neither a JSON notebook export nor a chat"},
        {"truncated.json", valid.left(valid.size() / 2), "not complete JSON (at byte"},
        {"other.json", R"({"format":"other","version":1,"items":[]})", "not a notebook export"},
        {"newer.json", R"({"format":"verbisle-notebook-export","version":2,"items":[]})",
         "format version 2 by a newer program"},
        {"noitems.json", R"({"format":"verbisle-notebook-export","version":1})",
         "no \"items\" list"},
        {"title.json", item(R"({"title":7,"isFolder":false,)" + times + "}"),
         "items[0] has \"title\" that is not text"},
        {"folderflag.json", item(R"({"title":"t","isFolder":"yes",)" + times + "}"),
         "items[0] needs \"isFolder\": true or false"},
        {"time.json",
         item(R"({"title":"t","isFolder":false,"createdAt":"yesterday","updatedAt":"x"})"),
         "items[0].createdAt is not a time stamp: yesterday"},
        {"messages.json",
         item(R"({"title":"t","isFolder":false,"messages":{"role":"user"},)" + times + "}"),
         "items[0] has \"messages\" that is not a list"},
        {"record.json",
         item(R"({"title":"f","isFolder":true,)" + times +
              R"(,"children":[{"title":"t","isFolder":false,"messages":["hi"],)" + times + "}]}"),
         "items[0].children[0].messages[0] is not an object"},
        {"chatchildren.json",
         item(R"({"title":"t","isFolder":false,)" + times + R"(,"children":[{}]})"),
         "items[0] is a chat but has \"children\""},
        {"latin1.md", "---\ntitle: \"caf\xe9\"\n---\n", "not UTF-8 text"},
        {"plain.md", "---\nlayout: post\n---\n# My post\n", "its front matter has no title"},
        {"nomarker.md", "---\ntitle: \"t\"\n---\n\n## User\n\nHi\n",
         "text comes before its first message marker"},
        {"open.md", "---\ntitle: \"t\"\n", "its front matter does not end"},
        {"norole.md", "---\ntitle: \"t\"\n---\n<!-- verbisle:message time=1 -->\nHi\n",
         "a message marker has no role"},
    };
    const QString before = snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = out + '/' + c.name;
        writeBytes(path, c.bytes);
        try {
            importInto(kBook, path);
            ADD_FAILURE() << "imported";
        } catch (const AppError &error) {
            EXPECT_TRUE(
                error.message().startsWith(QStringLiteral("Cannot import ") + c.name + ": "))
                << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(c.error)) << error.message().toStdString();
        }
        EXPECT_EQ(snapshot(), before);
    }

    // A failure part-way through the writes takes back the rows written before it.
    sqliteIn(kBook, "CREATE TRIGGER refuse BEFORE INSERT ON conversations WHEN NEW.messages "
                    "LIKE '%안녕%' BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    EXPECT_THROW(
        {
            try {
                importInto(kBook, good);
            } catch (const AppError &error) {
                EXPECT_TRUE(error.message().contains("disk says no"));
                throw;
            }
        },
        AppError);
    EXPECT_EQ(snapshot(), before);
    // The same on the writer's thread: the caller hears why, no notice is posted.
    QSignalSpy notices(&UserNotices::instance(), &UserNotices::posted);
    QString heardId = QStringLiteral("unset"), heardError;
    store().insertItemTreeInBackground(
        kBook, QStringLiteral("0"),
        NotebookTransfer::importedRoot(NotebookTransfer::readImport(good), importedTitle(kBook)),
        [&](const QString &id, const QString &error) {
            heardId = id;
            heardError = error;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heardError.isEmpty(); }, 5000));
    EXPECT_TRUE(heardError.contains("disk says no")) << heardError.toStdString();
    EXPECT_EQ(heardId, QString());
    EXPECT_EQ(notices.size(), 0);
    EXPECT_EQ(snapshot(), before);

    // Into something that is not a folder.
    EXPECT_THROW(importInto(kBook, good, idOf("Never sent")), AppError);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(NotebookTransferTest, FailedExportsLeaveNothingBehind) {
    fill();
    // A folder export does not write into a directory that is there already.
    QDir().mkpath(out + "/taken");
    EXPECT_THROW(NotebookTransfer::exportTo(store(), kBook, {}, Format::Markdown, out + "/taken"),
                 AppError);
    // A chat that cannot be read as records stops a Markdown export; the
    // parts written before it go with the temporary folder.
    sqliteIn(kBook, "UPDATE conversations SET messages = '[{\"role\":' WHERE titleitem_id = '" +
                        mathChatId + "';");
    try {
        NotebookTransfer::exportTo(store(), kBook, {}, Format::Markdown, out + "/book");
        ADD_FAILURE() << "exported";
    } catch (const AppError &error) {
        EXPECT_TRUE(error.message().contains("export it as JSON")) << error.message().toStdString();
    }
    EXPECT_THROW(
        NotebookTransfer::exportTo(store(), kBook, {}, Format::Json, out + "/missing/book.json"),
        AppError);
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"taken"}));
    EXPECT_TRUE(QDir(out + "/taken").isEmpty());
}

TEST_F(NotebookTransferTest, FileNamesStayInsideTheChosenFolder) {
    const struct {
        QString title;
        QString name;
    } cases[] = {
        {"a/b\\c", "a_b_c"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"..", "Untitled"},
        {".hidden", "hidden"},
        {"  spaced.  ", "spaced"},
        {"", "Untitled"},
        {"CON", "_CON"},
        {"lpt1.txt", "_lpt1.txt"},
        {"tab\there\nline", "tab_here_line"},
        {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NotebookTransfer::safeFileName(c.title), c.name) << c.title.toStdString();
    // Long titles are cut to whole characters within the byte limit.
    const QString cut = NotebookTransfer::safeFileName(QString("🙂").repeated(100));
    EXPECT_LE(cut.toUtf8().size(), 120);
    EXPECT_EQ(cut, QString("🙂").repeated(30));
    EXPECT_EQ(NotebookTransfer::safeFileName(QString("世").repeated(100)).size(), 40);

    writeBytes(out + "/Chat.md", "x");
    writeBytes(out + "/chat (2).md", "x");
    EXPECT_EQ(NotebookTransfer::freePathIn(out, "chat", ".md"), out + "/chat (3).md");
    EXPECT_EQ(NotebookTransfer::freePathIn(out, "Folder"), out + "/Folder");
}
