// Runs the real verbisle-cli in a temporary home against a fake provider.
#include "cli_fixture.h"
#include "image_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

TEST_F(CliTest, SendStreamsSavesAndTheNoteIsListed) {
    server.on("/v1/chat/completions",
              Reply::stream({chunk("Hello"), chunk(", 世界"), "data: [DONE]\n\n"}));
    // Both deltas are printed as one line, "Hello, 世界" plus a newline.
    const Run sent = run({"send", "--model-json", modelFile, "Say hello"});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    EXPECT_EQ(sent.out, QString::fromUtf8("Hello, 世界\n"));
    // stderr carries only the new note's id, 32 characters long, which keeps stdout for the reply
    // alone.
    const QString noteId = sent.err.trimmed();
    EXPECT_EQ(noteId.size(), 32);

    const Run notes = run({"notes", "Default"});
    EXPECT_EQ(notes.exitCode, 0);
    // notes prints each chat as its title, two spaces and the id in parentheses; the starter note
    // Default is listed beside the sent chat.
    EXPECT_TRUE(notes.out.contains("Say hello  (" + noteId + ")")) << notes.out.toStdString();
    EXPECT_TRUE(notes.out.contains("Default  (")); // the starter note
    const QString stored =
        sqlite("SELECT messages FROM conversations WHERE titleitem_id = '" + noteId + "';");
    // The substring match depends on the stored JSON keeping 世界 unescaped and the two deltas
    // joined.
    EXPECT_TRUE(stored.contains(QString::fromUtf8(R"("content":"Hello, 世界")")));

    const Run found = run({"search", "Default", "世界"});
    // search prints one line per hit: id, a tab, then the title.
    EXPECT_EQ(found.out, noteId + "\tSay hello\n");
    EXPECT_EQ(run({"notebooks"}).out, "Default\n");
}

// --image sends pictures through the app's store: kept in the images folder,
// named in the stored question, sent as parts; a refused one sends nothing.
TEST_F(CliTest, ImageOptionSendsPicturesWithTheText) {
    server.on("/v1/chat/completions", Reply::stream({chunk("A square."), "data: [DONE]\n\n"}));
    const QString png = homePath() + "/square.png";
    {
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(imageBytes(QSize(5, 5), "png"));
    }
    const Run sent =
        run({"send", "--model-json", modelFile, "--image", png, "--image", png, "what?"});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    const QStringList kept =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/images")
            .entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const nlohmann::json content =
        nlohmann::json::parse(server.requests().back().body)["messages"].back()["content"];
    // Three parts for one text and two pictures; the last part must be an image part.
    ASSERT_EQ(content.size(), 3u);
    EXPECT_EQ(content[2]["type"], "image_url");
    const QString noteId = sent.err.trimmed();
    EXPECT_TRUE(sqlite("SELECT messages FROM conversations WHERE titleitem_id = '" + noteId + "';")
                    .contains(R"("images":[")" + kept[0] + R"(",")" + kept[0] + R"("])"));

    const QString text = homePath() + "/notes.txt";
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    const Run refused = run({"send", "--model-json", modelFile, "--image", text, "what?"});
    // A file that is not a picture exits with 1, and the request count still at 1 shows that
    // nothing reached the server.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("\"notes.txt\" is not a PNG, JPEG, WebP or GIF picture"))
        << refused.err.toStdString();
    EXPECT_EQ(server.requests().size(), 1u);
}

// --system gives the chat an instruction of its own, kept with it; "" sends none.
TEST_F(CliTest, SystemOptionGivesTheChatItsOwnInstruction) {
    server.on("/v1/chat/completions", Reply::stream({chunk("ok"), "data: [DONE]\n\n"}));
    // nlohmann::json dumps object keys sorted, so content comes before role in the expected
    // strings.
    const auto firstMessage = [this] {
        const auto body = nlohmann::json::parse(server.requests().back().body);
        return body["messages"][0].dump();
    };
    ASSERT_EQ(run({"send", "--model-json", modelFile, "plain"}).exitCode, 0);
    // Without --system the default instruction goes first.
    EXPECT_EQ(firstMessage(), R"({"content":"You are a helpful assistant.","role":"system"})");

    const Run terse = run({"send", "--model-json", modelFile, "--system", "Be terse.", "terse"});
    ASSERT_EQ(terse.exitCode, 0);
    const QString noteId = terse.err.trimmed();
    EXPECT_EQ(firstMessage(), R"({"content":"Be terse.","role":"system"})");
    // A later send on the same note without --system reuses the instruction saved with the chat,
    // as the system_prompt column confirms.
    ASSERT_EQ(run({"send", "--model-json", modelFile, "--note", noteId, "again"}).exitCode, 0);
    EXPECT_EQ(firstMessage(), R"({"content":"Be terse.","role":"system"})");
    EXPECT_EQ(
        sqlite("SELECT system_prompt FROM conversations WHERE titleitem_id = '" + noteId + "';"),
        "Be terse.");

    // An empty --system drops the instruction altogether: the first message sent is then the
    // chat's first user question, "terse".
    ASSERT_EQ(
        run({"send", "--model-json", modelFile, "--note", noteId, "--system", "", "bare"}).exitCode,
        0);
    EXPECT_EQ(firstMessage(), R"({"content":"terse","role":"user"})");
}

// --regenerate asks again for the last reply and keeps the earlier one as a version.
TEST_F(CliTest, RegenerateReplacesTheLastReplyKeepingTheEarlierOne) {
    // The first send receives "one" and the regeneration receives "two".
    server.onSequence("/v1/chat/completions", {Reply::stream({chunk("one"), "data: [DONE]\n\n"}),
                                               Reply::stream({chunk("two"), "data: [DONE]\n\n"})});
    const Run sent = run({"send", "--model-json", modelFile, "question"});
    ASSERT_EQ(sent.exitCode, 0);
    const QString noteId = sent.err.trimmed();
    const Run again = run({"send", "--model-json", modelFile, "--note", noteId, "--regenerate"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, "two\n");
    const auto body = nlohmann::json::parse(server.requests().back().body);
    // The regenerate request ends with the user's question, so the reply being replaced is not
    // sent back.
    EXPECT_EQ(body["messages"].back().dump(), R"({"content":"question","role":"user"})");
    const auto stored = nlohmann::json::parse(
        sqlite("SELECT messages FROM conversations WHERE titleitem_id = '" + noteId + "';")
            .toStdString());
    // Still two messages: the new reply takes the old one's place and keeps it under versions.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1]["content"], "two");
    EXPECT_EQ(stored[1]["versions"][0]["content"], "one");

    // Exit code 2 marks a usage error; --regenerate needs --note.
    EXPECT_EQ(run({"send", "--model-json", modelFile, "--regenerate"}).exitCode, 2); // no --note
}

TEST_F(CliTest, NotebooksAreCreatedRenamedAndDeleted) {
    EXPECT_EQ(run({"notebooks", "create", "Work"}).exitCode, 0);
    EXPECT_EQ(run({"notebooks", "create", "Work"}).exitCode, 1); // there already
    // A name containing a path is refused with 1 and leaves Work in place, which the rename on the
    // next line needs.
    EXPECT_EQ(run({"notebooks", "rename", "Work", "../out"}).exitCode, 1);
    EXPECT_EQ(run({"notebooks", "rename", "Work", "Job"}).exitCode, 0);
    EXPECT_TRUE(run({"notebooks"}).out.split('\n').contains("Job"));
    const Run asked = run({"notebooks", "delete", "Job"});
    // delete without --yes is a usage error that asks for --yes and deletes nothing, as the next
    // listing shows.
    EXPECT_EQ(asked.exitCode, 2);
    EXPECT_TRUE(asked.err.contains("--yes")) << asked.err.toStdString();
    EXPECT_TRUE(run({"notebooks"}).out.split('\n').contains("Job"));
    EXPECT_EQ(run({"notebooks", "delete", "Job", "--yes"}).exitCode, 0);
    EXPECT_FALSE(run({"notebooks"}).out.split('\n').contains("Job"));
    // An unknown notebooks subcommand is also a usage error.
    EXPECT_EQ(run({"notebooks", "explode"}).exitCode, 2);
}

TEST_F(CliTest, ExportAndImportRoundTrip) {
    server.on("/v1/chat/completions", Reply::stream({chunk("$$x^2$$ 世界"), "data: [DONE]\n\n"}));
    const Run sent = run({"send", "--model-json", modelFile, "Say hi 🙂"});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    const QString chatId = sent.err.trimmed();

    const QString json = homePath() + "/book.json";
    const Run exported = run({"export", "Default", "--format", "json", json});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // Two chats: the starter note and the one just sent.
    EXPECT_EQ(exported.out, "Exported 2 chats and 0 folders to " + json + "\n");
    const Run imported = run({"import", "Default", json});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // Import puts the new folder's id on stdout and its summary on stderr, the reverse of export.
    const QString folderId = imported.out.trimmed();
    EXPECT_EQ(folderId.size(), 32);
    EXPECT_EQ(imported.err, "Imported 2 chats and 0 folders as \"Imported — Default\"\n");
    const QString tree = run({"notes", "Default"}).out;
    // The tree shows the folder with a trailing slash and its chats indented two spaces beneath
    // it.
    EXPECT_TRUE(tree.contains("Imported — Default/  (" + folderId + ")\n  ")) << tree.toStdString();
    // "1 2" means two conversation rows with one distinct messages text, so the imported copy of
    // the sent chat, emoji and math included, matches it exactly.
    EXPECT_EQ(sqlite("SELECT count(DISTINCT messages) || ' ' || count(*) FROM conversations;"),
              "1 2");

    // One chat as Markdown, back into the new folder.
    const QString md = homePath() + "/chat.md";
    ASSERT_EQ(run({"export", "Default", "--note", chatId, "--format", "md", md}).exitCode, 0);
    QFile file(md);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The Markdown export opens with a front-matter block holding the quoted title and the model
    // id.
    EXPECT_TRUE(text.startsWith("---\ntitle: \"Say hi 🙂\"\nmodel: \"fake\"\n"))
        << text.toStdString();
    const Run chat = run({"import", "Default", md, "--into", folderId});
    ASSERT_EQ(chat.exitCode, 0) << chat.err.toStdString();
    // --into places the imported chat under the folder; stdout holds the chat's id.
    EXPECT_EQ(sqlite("SELECT parent_id FROM titleitems WHERE id = '" + chat.out.trimmed() + "';"),
              folderId);
    // Three hits, one per line: the sent chat, its JSON copy and its Markdown copy.
    EXPECT_EQ(run({"search", "Default", "x^2$$ 世界"}).out.count('\n'), 3);

    const QString before = sqlite("SELECT count(*) FROM titleitems;");
    // The model file is JSON but not an export, so import fails with 1 and adds no rows.
    const Run bad = run({"import", "Default", modelFile});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.startsWith("Cannot import model.json: ")) << bad.err.toStdString();
    EXPECT_EQ(sqlite("SELECT count(*) FROM titleitems;"), before);
    // A missing --format is a usage error (2); an unknown format or notebook fails with 1; none of
    // the three creates the output file.
    EXPECT_EQ(run({"export", "Default", homePath() + "/x"}).exitCode, 2); // no --format
    EXPECT_EQ(run({"export", "Default", "--format", "pdf", homePath() + "/x"}).exitCode, 1);
    EXPECT_EQ(run({"export", "Missing", "--format", "md", homePath() + "/x"}).exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(homePath() + "/x"));
}

TEST_F(CliTest, FailuresExitNonZeroWithTheirText) {
    // A 401 from the provider: send exits with 1, and the error names the model's productName.
    server.on("/v1/chat/completions", Reply::json(R"({"error":{"message":"bad key"}})", 401));
    const Run sent = run({"send", "--model-json", modelFile, "hi"});
    EXPECT_EQ(sent.exitCode, 1);
    EXPECT_TRUE(sent.err.contains("Error in Fake chat: ")) << sent.err.toStdString();

    // Each kind of failure keeps its code: an unknown model or notebook gives 1, an unknown
    // command gives 2.
    EXPECT_EQ(run({"send", "--model", "no-such-model", "hi"}).exitCode, 1);
    EXPECT_EQ(run({"notes", "Missing"}).exitCode, 1);
    EXPECT_EQ(run({"frobnicate"}).exitCode, 2);
    EXPECT_TRUE(run({"--help"}).out.contains("--model-json"));
}

TEST_F(CliTest, FetchModelsPrintsOneIdALineOrTheFailure) {
    // The first call gets the list and the second gets a 401.
    server.onSequence("/v1/models",
                      {Reply::json(R"({"data":[{"id":"llama3.2:latest"},{"id":"qwen2.5:7b"}]})"),
                       Reply::json(R"({"error":{"message":"bad key"}})", 401)});
    const Run listed = run({"fetch-models", "--model-json", modelFile});
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, "llama3.2:latest\nqwen2.5:7b\n");

    const Run refused = run({"fetch-models", "--model-json", modelFile});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    // The message from the error body follows the HTTP status in the single printed line.
    EXPECT_EQ(refused.err.trimmed(), "Cannot list the models: HTTP status 401: bad key");

    // Without --model-json, fetch-models is a usage error.
    EXPECT_EQ(run({"fetch-models"}).exitCode, 2);
}

TEST_F(CliTest, OnlyALocalModelMayGoWithoutAKey) {
    const auto writeModel = [this](const std::string &baseUrl) {
        QFile file(modelFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(nlohmann::json({{"id", "local"},
                                   {"productName", "Local"},
                                   {"modelId", "llama3.2"},
                                   {"baseUrl", baseUrl},
                                   {"apiKey", ""},
                                   {"type", "ModelType.openai"}})
                       .dump()
                       .c_str());
    };
    // With an empty apiKey and the fake server as the base URL, the send succeeds and no
    // authorization header is recorded.
    writeModel(server.baseUrl().toStdString() + "/v1");
    server.on("/v1/chat/completions", Reply::stream({chunk("Hi there"), "data: [DONE]\n\n"}));
    const Run sent = run({"send", "--model-json", modelFile, "hello"});
    EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    EXPECT_TRUE(sent.out.startsWith("Hi there"));
    EXPECT_EQ(server.requests().back().headers.count("authorization"), 0u);

    writeModel("https://api.example.com/v1");
    // The same empty key with a remote base URL is refused with 1 and an error saying the model
    // has no key.
    const Run refused = run({"fetch-models", "--model-json", modelFile});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("has no API key")) << refused.err.toStdString();
}

TEST_F(CliTest, PiecesThatArrivedArePrintedWhileTheReplyGoesOn) {
    // Two pieces in one burst, then silence: both show during the silence.
    auto paused = Reply::stream({chunk("Hel"), chunk("lo")});
    // stall holds the connection open for 3 s after the pieces without an end marker, so output
    // seen before then was printed as it arrived.
    paused.stall = 3s;
    server.on("/v1/chat/completions", paused);
    QProcess cli;
    cli.start(VERBISLE_CLI, {"send", "--model-json", modelFile, "hi"});
    QByteArray shown;
    // Reads until the 5 bytes of Hello are in or 2.5 s pass with nothing new, both within the
    // stall.
    while (shown.size() < 5 && cli.waitForReadyRead(2500))
        shown += cli.readAllStandardOutput();
    EXPECT_EQ(shown, "Hello");
    EXPECT_EQ(cli.state(), QProcess::Running);
    ASSERT_TRUE(cli.waitForFinished(20000));
    // After the stall only the closing newline is left to print.
    EXPECT_EQ(cli.readAllStandardOutput(), "\n");
    EXPECT_EQ(cli.exitCode(), 1); // cut off without its end marker
}

TEST_F(CliTest, IdleTimeOutGivesUpOnAStalledReply) {
    auto stalled = Reply::stream({chunk("Hel")});
    stalled.stall = 3s;
    server.on("/v1/chat/completions", stalled);
    // With a 1 s idle limit, the 3 s stall makes the send give up and exit with 1.
    const Run sent = run({"send", "--idle-timeout", "1", "--model-json", modelFile, "hi"});
    EXPECT_EQ(sent.exitCode, 1);
    EXPECT_TRUE(sent.err.contains("The server sent nothing for 1 s (idle time-out)"))
        << sent.err.toStdString();

    // Zero, values above 3600 and non-numbers are each a usage error.
    for (const char *bad : {"0", "3601", "soon"}) {
        const Run refused = run({"send", "--idle-timeout", bad, "--model-json", modelFile, "hi"});
        EXPECT_EQ(refused.exitCode, 2) << bad;
        EXPECT_TRUE(refused.err.contains("--idle-timeout takes whole seconds from 1 to 3600"));
    }
    EXPECT_TRUE(run({"--help"}).out.contains("--idle-timeout <seconds>"));
}

TEST_F(CliTest, KilledMidReplyKeepsWhatTheLastSaveHeld) {
    // 100 pieces at 50 ms take about 5 s, so the kill at 3.2 s lands mid-reply.
    auto drip = Reply::stream(std::vector<std::string>(100, chunk("z")));
    drip.pause = 50ms;
    server.on("/v1/chat/completions", drip);
    QProcess cli;
    cli.start(VERBISLE_CLI, {"send", "--model-json", modelFile, "slow question"});
    ASSERT_TRUE(cli.waitForStarted());
    QTest::qWait(3200);
    ::kill(pid_t(cli.processId()), SIGKILL);
    // SIGKILL allows no cleanup, so the stored reply is whatever an earlier save wrote; at least
    // five z show that a save happened during the stream.
    cli.waitForFinished();
    const QString stored = sqlite("SELECT messages FROM conversations;");
    EXPECT_TRUE(stored.contains(R"({"role":"user","content":"slow question")"))
        << stored.toStdString();
    EXPECT_TRUE(stored.contains(R"("content":"zzzzz)")) << stored.toStdString();
}

TEST_F(CliTest, InterruptStopsLikeTheStopButton) {
    auto drip = Reply::stream(std::vector<std::string>(100, chunk("z")));
    drip.pause = 50ms;
    server.on("/v1/chat/completions", drip);
    QProcess cli;
    cli.start(VERBISLE_CLI, {"send", "--model-json", modelFile, "question"});
    ASSERT_TRUE(cli.waitForStarted());
    QTest::qWait(800);
    ::kill(pid_t(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(5000));
    EXPECT_EQ(cli.exitCode(), 130);
    const QString printed = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
    EXPECT_TRUE(printed.startsWith("zz")) << printed.toStdString();
    const QString stored = sqlite("SELECT messages FROM conversations;");
    EXPECT_TRUE(stored.contains(R"({"role":"user","content":"question")")) << stored.toStdString();
    // The stored reply equals exactly what was printed, followed by further fields, and it is
    // marked stopped with a duration.
    EXPECT_TRUE(stored.contains(R"("content":")" + printed + R"(",)")) << stored.toStdString();
    EXPECT_TRUE(stored.contains(R"("stopped":true,"durationMs":)")) << stored.toStdString();
}

// Two sends in one chat at once, the chat's first save included: one row,
// every message kept.
TEST_F(CliTest, TwoProcessesSendingInOneChatLoseNothing) {
    auto slow = Reply::stream({chunk("slow "), chunk("answer"), "data: [DONE]\n\n"});
    // The 150 ms pause keeps both replies open at once, so the two processes' saves overlap.
    slow.pause = 150ms;
    server.onSequence("/v1/chat/completions",
                      {Reply::stream({chunk("ok"), "data: [DONE]\n\n"}), slow});
    // This first send creates the notebook database, so the raw insert below has a table to write
    // into.
    ASSERT_EQ(run({"send", "--model-json", modelFile, "make the notebook"}).exitCode, 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString note = QString("shared%1").arg(round);
        // The chat's title item is inserted directly with no conversation row yet, so both
        // processes race to make the chat's first save.
        sqlite("INSERT INTO titleitems VALUES ('" + note +
               "', 'Shared', 0, '0', '', '', "
               "'2024-01-01T00:00:00.000', '2024-01-01T00:00:00.000');");
        QProcess one, two;
        one.start(VERBISLE_CLI, {"send", "--model-json", modelFile, "--note", note, "from one"});
        two.start(VERBISLE_CLI, {"send", "--model-json", modelFile, "--note", note, "from two"});
        ASSERT_TRUE(one.waitForFinished(20000) && two.waitForFinished(20000));
        EXPECT_EQ(one.exitCode(), 0) << one.readAllStandardError().toStdString();
        EXPECT_EQ(two.exitCode(), 0) << two.readAllStandardError().toStdString();
        // One row per chat, holding both questions and two copies of the slow answer.
        EXPECT_EQ(sqlite("SELECT count(*) FROM conversations WHERE titleitem_id = '" + note + "';"),
                  "1");
        const QString stored =
            sqlite("SELECT messages FROM conversations WHERE titleitem_id = '" + note + "';");
        EXPECT_TRUE(stored.contains(R"("content":"from one")")) << stored.toStdString();
        EXPECT_TRUE(stored.contains(R"("content":"from two")")) << stored.toStdString();
        EXPECT_EQ(stored.count(R"("content":"slow answer")"), 2) << stored.toStdString();
    }
}

TEST_F(CliTest, FailedWriteIsPrintedAndExitsNonZero) {
    server.onSequence("/v1/chat/completions",
                      {Reply::stream({chunk("ok"), "data: [DONE]\n\n"}),
                       Reply::stream({chunk("the reply"), "data: [DONE]\n\n"})});
    ASSERT_EQ(run({"send", "--model-json", modelFile, "make the notebook"}).exitCode, 0);
    const QString notesBefore = sqlite("SELECT count(*) FROM titleitems;");
    // The disk is full for conversations.
    sqlite("CREATE TRIGGER full BEFORE INSERT ON conversations BEGIN "
           "SELECT RAISE(ABORT, 'database or disk is full'); END;");
    const Run sent = run({"send", "--model-json", modelFile, "lost?"});
    EXPECT_EQ(sent.exitCode, 1);
    // The reply is still printed even though the save fails afterwards.
    EXPECT_EQ(sent.out, "the reply\n");
    EXPECT_TRUE(sent.err.contains("The conversation was not saved: database or disk is full"))
        << sent.err.toStdString();
    // The new chat lands with its first message or not at all.
    EXPECT_EQ(sqlite("SELECT count(*) FROM titleitems;"), notesBefore);
}

TEST_F(CliTest, UnreadableConversationIsSaidAndKept) {
    server.on("/v1/chat/completions", Reply::stream({chunk("ok"), "data: [DONE]\n\n"}));
    const QString note = run({"send", "--model-json", modelFile, "first"}).err.trimmed();
    // Replaces the stored messages with truncated JSON.
    sqlite("UPDATE conversations SET messages = '[{\"role\":' WHERE titleitem_id = '" + note +
           "';");
    const Run sent = run({"send", "--model-json", modelFile, "--note", note, "again"});
    EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    EXPECT_TRUE(sent.err.contains("The stored conversation cannot be read"))
        << sent.err.toStdString();
    // The unreadable text is moved unchanged into kept_conversations, and the chat starts again
    // from the new question.
    EXPECT_EQ(sqlite("SELECT messages FROM kept_conversations;"), "[{\"role\":");
    EXPECT_TRUE(sqlite("SELECT messages FROM conversations WHERE titleitem_id = '" + note + "';")
                    .startsWith(R"([{"role":"user","content":"again")"));
}
