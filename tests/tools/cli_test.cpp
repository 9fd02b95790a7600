// Runs the real verbisle-cli in a temporary home against a fake provider.
#include "fake_http_server.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <nlohmann/json.hpp>

#include <csignal>

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {
std::string chunk(const std::string &content) {
    return "data: " + nlohmann::json({{"choices", {{{"delta", {{"content", content}}}}}}}).dump() +
           "\n\n";
}
} // namespace

class CliTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        modelFile = homePath() + "/model.json";
        QFile file(modelFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(nlohmann::json({{"id", "fake"},
                                   {"productName", "Fake"},
                                   {"modelId", "fake-1"},
                                   {"baseUrl", server.baseUrl().toStdString() + "/v1"},
                                   {"apiKey", "sk-fake"},
                                   {"type", "ModelType.openai"}})
                       .dump()
                       .c_str());
    }

    struct Run {
        int exitCode;
        QString out;
        QString err;
    };

    static Run run(const QStringList &args) {
        QProcess cli;
        cli.start(VERBISLE_CLI, args);
        EXPECT_TRUE(cli.waitForFinished(20000));
        return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
                QString::fromUtf8(cli.readAllStandardError())};
    }

    QString notebookFile() const {
        return qEnvironmentVariable("XDG_DATA_HOME") +
               "/Verbisle/Verbisle/conversations/Default.covdata";
    }

    QString sqlite(const QString &sql) const {
        QProcess shell;
        shell.start("sqlite3", {notebookFile(), sql});
        shell.waitForFinished();
        return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
    }

    FakeHttpServer server;
    QString modelFile;
};

TEST_F(CliTest, SendStreamsSavesAndTheNoteIsListed) {
    server.on("/v1/chat/completions",
              Reply::stream({chunk("Hello"), chunk(", 世界"), "data: [DONE]\n\n"}));
    const Run sent = run({"send", "--model-json", modelFile, "Say hello"});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    EXPECT_EQ(sent.out, QString::fromUtf8("Hello, 世界\n"));
    const QString noteId = sent.err.trimmed();
    EXPECT_EQ(noteId.size(), 32);

    const Run notes = run({"notes", "Default"});
    EXPECT_EQ(notes.exitCode, 0);
    EXPECT_TRUE(notes.out.contains("Say hello  (" + noteId + ")")) << notes.out.toStdString();
    EXPECT_TRUE(notes.out.contains("Default  (")); // the starter note
    const QString stored =
        sqlite("SELECT messages FROM conversations WHERE titleitem_id = '" + noteId + "';");
    EXPECT_TRUE(stored.contains(QString::fromUtf8(R"("content":"Hello, 世界")")));

    const Run found = run({"search", "Default", "世界"});
    EXPECT_EQ(found.out, noteId + "\tSay hello\n");
    EXPECT_EQ(run({"notebooks"}).out, "Default\n");
}

TEST_F(CliTest, FailuresExitNonZeroWithTheirText) {
    server.on("/v1/chat/completions", Reply::json(R"({"error":{"message":"bad key"}})", 401));
    const Run sent = run({"send", "--model-json", modelFile, "hi"});
    EXPECT_EQ(sent.exitCode, 1);
    EXPECT_TRUE(sent.err.contains("Error in Fake chat: ")) << sent.err.toStdString();

    EXPECT_EQ(run({"send", "--model", "no-such-model", "hi"}).exitCode, 1);
    EXPECT_EQ(run({"notes", "Missing"}).exitCode, 1);
    EXPECT_EQ(run({"frobnicate"}).exitCode, 2);
    EXPECT_TRUE(run({"--help"}).out.contains("--model-json"));
}

TEST_F(CliTest, IdleTimeOutGivesUpOnAStalledReply) {
    auto stalled = Reply::stream({chunk("Hel")});
    stalled.stall = 3s;
    server.on("/v1/chat/completions", stalled);
    const Run sent = run({"send", "--idle-timeout", "1", "--model-json", modelFile, "hi"});
    EXPECT_EQ(sent.exitCode, 1);
    EXPECT_TRUE(sent.err.contains("The server sent nothing for 1 s (idle time-out)"))
        << sent.err.toStdString();

    for (const char *bad : {"0", "3601", "soon"}) {
        const Run refused = run({"send", "--idle-timeout", bad, "--model-json", modelFile, "hi"});
        EXPECT_EQ(refused.exitCode, 2) << bad;
        EXPECT_TRUE(refused.err.contains("--idle-timeout takes whole seconds from 1 to 3600"));
    }
    EXPECT_TRUE(run({"--help"}).out.contains("--idle-timeout <seconds>"));
}

TEST_F(CliTest, KilledMidReplyKeepsWhatTheLastSaveHeld) {
    auto drip = Reply::stream(std::vector<std::string>(100, chunk("z")));
    drip.pause = 50ms;
    server.on("/v1/chat/completions", drip);
    QProcess cli;
    cli.start(VERBISLE_CLI, {"send", "--model-json", modelFile, "slow question"});
    ASSERT_TRUE(cli.waitForStarted());
    QTest::qWait(3200);
    ::kill(pid_t(cli.processId()), SIGKILL);
    cli.waitForFinished();
    const QString stored = sqlite("SELECT messages FROM conversations;");
    EXPECT_TRUE(stored.contains(R"({"role":"user","content":"slow question")"))
        << stored.toStdString();
    EXPECT_TRUE(stored.contains(R"("content":"zzzzz)")) << stored.toStdString();
}

TEST_F(CliTest, InterruptCancelsLikeTheStopButton) {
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
    EXPECT_EQ(sqlite("SELECT messages FROM conversations;"), "[]");
}
