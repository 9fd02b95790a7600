// Kills verbisle-cli send at moments spread over a reply's whole life and
// checks that every chat it leaves is whole.
#include "cli_fixture.h"

#include <QRandomGenerator>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

TEST_F(CliTest, KilledAtAnyMomentEveryChatKeepsItsMessage) {
    // The headers come after a while, then the reply drips in.
    constexpr int kKills = 30;
    std::string served;
    std::vector<std::string> pieces;
    for (int i = 0; i < 16; ++i) {
        const std::string piece = "piece " + std::to_string(i) + " 世界. ";
        served += piece;
        pieces.push_back(chunk(piece));
    }
    pieces.emplace_back("data: [DONE]\n\n");
    auto drip = Reply::stream(pieces);
    drip.pause = 40ms;
    server.on("/v1/chat/completions", [&](const FakeHttpServer::Request &) {
        std::this_thread::sleep_for(300ms);
        return drip;
    });

    // Fixed seed: the same moments every run, from before the request to after the end.
    QRandomGenerator moments(17);
    for (int i = 0; i < kKills; ++i) {
        QProcess cli;
        cli.start(VERBISLE_CLI, {"send", "--model-json", modelFile, QString("question %1").arg(i)});
        ASSERT_TRUE(cli.waitForStarted());
        QTest::qWait(int(moments.bounded(150, 1500)));
        // A send that ended already has no process left to kill (and pid 0
        // would be this test's own group).
        if (cli.state() == QProcess::Running && cli.processId() > 0)
            ::kill(pid_t(cli.processId()), SIGKILL);
        cli.waitForFinished();
    }

    EXPECT_EQ(sqlite("PRAGMA integrity_check;"), "ok");
    // Every chat but the notebook's starter note came from one send.
    const QStringList chats = sqlite("SELECT id FROM titleitems WHERE title LIKE 'question %';")
                                  .split('\n', Qt::SkipEmptyParts);
    EXPECT_FALSE(chats.isEmpty());
    for (const QString &chat : chats) {
        SCOPED_TRACE(chat.toStdString());
        const QString title = sqlite("SELECT title FROM titleitems WHERE id = '" + chat + "';");
        const auto stored = nlohmann::json::parse(
            sqlite("SELECT messages FROM conversations WHERE titleitem_id = '" + chat + "';")
                .toStdString(),
            nullptr, false);
        if (!stored.is_array() || stored.empty()) {
            ADD_FAILURE() << "no conversation";
            continue;
        }
        EXPECT_EQ(stored[0]["role"], "user");
        EXPECT_EQ(QString::fromStdString(stored[0]["content"]), title);
        if (stored.size() > 1) {
            const std::string reply = stored[1]["content"];
            EXPECT_EQ(served.substr(0, reply.size()), reply);
        }
    }
}
