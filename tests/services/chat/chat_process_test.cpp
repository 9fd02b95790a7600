/*
 * Checks ChatProcess, which holds one note's conversation: it sends a question with the history
 * before it, streams the reply from a fake OpenAI-style server into a list of message records, and
 * saves the list as JSON in the notebook's conversations table. Every test gets a fresh database
 * with a "Default" notebook and one note, whose id is the chat id. ChatProcess reports through a
 * callback of chat id, finished flag and model id, which the fixture records and polls. Saves run
 * in the background, so stored text is read only after waiting for them, through the sqlite3 shell
 * rather than through the database code under test.
 */
#include "chat_process.h"

#include "app_setting.h"
#include "chat_images.h"
#include "database_service.h"
#include "fake_http_server.h"
#include "image_fixture.h"
#include "log_capture.h"
#include "note.h"
#include "print_record.h"
#include "temp_home.h"
#include "user_notices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// Builds one server-sent event of an OpenAI streaming reply; for example chunk("Hi") gives `data:
// {"choices":[{"delta":{"content":"Hi"}}]}` followed by a blank line.
std::string chunk(const std::string &content) {
    return "data: " + nlohmann::json({{"choices", {{{"delta", {{"content", content}}}}}}}).dump() +
           "\n\n";
}

// A full streamed reply: an opening delta carrying only the assistant role and empty content, one
// event per piece, then the "[DONE]" end marker.
Reply openaiReply(const std::vector<std::string> &pieces) {
    std::vector<std::string> body = {
        R"(data: {"choices":[{"delta":{"role":"assistant","content":""}}]})"
        "\n\n"};
    for (const std::string &piece : pieces)
        body.push_back(chunk(piece));
    body.emplace_back("data: [DONE]\n\n");
    return Reply::stream(body);
}

// One call of the chat's update callback.
struct Update {
    QString chatId;
    bool finished;
    QString modelId;
};

} // namespace

class ChatProcessTest : public TempHomeTest {
protected:
    // The database is a singleton, so it is reset and set up again to drop the previous test's
    // notebooks. The model has a key of its own and a base URL on the fake server, so requests go
    // straight to it rather than through a relay.
    void SetUp() override {
        TempHomeTest::SetUp();
        DatabaseService::instance().reset();
        DatabaseService::instance().initialize();
        DatabaseService::instance().createLocalNotebook("Default");
        Note note;
        note.title = "Chat";
        chatId = DatabaseService::instance().insertNote("Default", note);
        model.id = "test-model";
        model.productName = "Test Model";
        model.modelId = "gpt-test";
        model.baseUrl = server.baseUrl() + "/v1";
        model.apiKey = "sk-test";
        model.type = ModelType::openai;
    }
    // Reset first, while the temporary home still exists.
    void TearDown() override {
        DatabaseService::instance().reset();
        TempHomeTest::TearDown();
    }

    // A new ChatProcess loads whatever is stored for the chat id, so calling this again stands for
    // reopening the chat.
    std::unique_ptr<ChatProcess> makeChat() {
        return std::make_unique<ChatProcess>(
            chatId, "Default", [this](const QString &id, bool finished, const QString &modelId) {
                updates.push_back({id, finished, modelId});
            });
    }

    // Counts every finished update received so far, not only new ones, so after the n-th reply the
    // call is waitFinished(n). qWaitFor keeps the event loop running, which the network reply and
    // the callbacks need, and gives up after ten seconds.
    bool waitFinished(size_t count = 1) {
        return QTest::qWaitFor(
            [&] {
                return size_t(std::count_if(updates.begin(), updates.end(),
                                            [](const Update &u) { return u.finished; })) >= count;
            },
            10000);
    }

    // The stored text, read with the sqlite3 shell rather than our own code,
    // once the saves made in the background are on disk.
    QString storedMessages() const {
        // Waiting first puts every pending background save on disk before the file is read.
        DatabaseService::instance().waitForBackgroundSaves();
        return messagesOnDisk();
    }
    // What the file holds right now; safe from any thread.
    QString messagesOnDisk() const {
        // The chat id is written into the SQL text as it is; the shell prints the column followed
        // by a newline, which is chopped, and prints nothing when there is no row.
        QProcess shell;
        shell.start("sqlite3",
                    {DatabaseService::instance().notebookFilePath("Default"),
                     "SELECT messages FROM conversations WHERE titleitem_id = '" + chatId + "';"});
        shell.waitForFinished();
        QString out = QString::fromUtf8(shell.readAllStandardOutput());
        if (out.endsWith(u'\n'))
            out.chop(1);
        return out;
    }

    // Every save on disk and its outcome heard.
    static void settleSaves() {
        DatabaseService::instance().waitForBackgroundSaves();
        QCoreApplication::sendPostedEvents();
    }

    // The JSON body of the last request the server received.
    nlohmann::json lastRequestBody() const {
        const auto requests = server.requests();
        return nlohmann::json::parse(requests.back().body);
    }

    FakeHttpServer server;
    QString chatId;
    AIModel model;
    std::vector<Update> updates;
};

// The question is kept exactly as typed, spaces included. isProcessing is true as soon as
// sendMessage returns, because the reply arrives later through the event loop.
TEST_F(ChatProcessTest, SendsStreamsAndSavesTheConversation) {
    server.on("/v1/chat/completions", openaiReply({"Hel", "lo ", "世界"}));
    auto chat = makeChat();
    chat->sendMessage(" Hi 世界 ", model);
    EXPECT_TRUE(chat->isProcessing());
    ASSERT_TRUE(waitFinished());
    EXPECT_FALSE(chat->isProcessing());

    const MessageRecords &messages = chat->messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].content, " Hi 世界 ");
    EXPECT_EQ(messages[1].content, "Hello 世界");
    EXPECT_EQ(messages[1].modelName, "Test Model");
    EXPECT_TRUE(chat->updatedAt().isValid());
    ASSERT_TRUE(messages[1].durationMs);
    EXPECT_GE(*messages[1].durationMs, 0);
    // Timestamps and duration vary between runs, so the expected JSON takes them from the records;
    // the key order shown is the order in which they are stored.
    const QString expected = QString(R"([{"role":"user","content":" Hi 世界 ","timestamp":%1},)"
                                     R"({"role":"assistant","content":"Hello 世界","timestamp":%2,)"
                                     R"("model":"test-model","modelName":"Test Model",)"
                                     R"("durationMs":%3}])")
                                 .arg(*messages[0].timestamp)
                                 .arg(*messages[1].timestamp)
                                 .arg(*messages[1].durationMs);
    // The streamed pieces "Hel", "lo " and "世界" are stored joined as one reply.
    EXPECT_EQ(storedMessages(), expected);

    // One update per piece, the finished one, and the closing one of sendMessage.
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.front().modelId, "test-model");
    // The default system instruction, then the question.
    EXPECT_EQ(lastRequestBody()["messages"],
              (nlohmann::json{{{"role", "system"}, {"content", "You are a helpful assistant."}},
                              {{"role", "user"}, {"content", " Hi 世界 "}}}));
}

// The first chat is destroyed at the end of the block, so the second has to load the pair from
// disk.
TEST_F(ChatProcessTest, ReloadedChatSendsTheFirstPairAsHistory) {
    server.on("/v1/chat/completions", openaiReply({"first answer"}));
    {
        auto chat = makeChat();
        chat->sendMessage("first question", model);
        ASSERT_TRUE(waitFinished());
    }
    updates.clear();
    auto again = makeChat();
    ASSERT_EQ(again->messages().size(), 2);
    // Loaded with the keys they were stored with.
    EXPECT_EQ(again->messages()[1].content, "first answer");
    EXPECT_EQ(again->messages()[1].modelName, "Test Model");
    EXPECT_TRUE(again->messages()[1].timestamp);
    EXPECT_EQ(again->modelId(), "test-model");
    // The constructor does not call back; the load is reported once, not finished, after the event
    // loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updates.empty(); }, 2000));
    ASSERT_EQ(updates.size(), 1u); // the load is announced on the next turn
    EXPECT_FALSE(updates[0].finished);

    again->sendMessage("second question", model);
    ASSERT_TRUE(waitFinished());
    const nlohmann::json sent = lastRequestBody()["messages"];
    // System instruction, the first question, its answer and the new question: four messages.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0]["role"], "system");
    EXPECT_EQ(sent[1], (nlohmann::json{{"role", "user"}, {"content", "first question"}}));
    EXPECT_EQ(sent[2], (nlohmann::json{{"role", "assistant"}, {"content", "first answer"}}));
    EXPECT_EQ(sent[3]["content"], "second question");
    EXPECT_TRUE(storedMessages().startsWith(R"([{"role":"user","content":"first question",)"));
    // Saving after the second turn did not write the loaded history twice.
    EXPECT_EQ(storedMessages().count("first question"), 1);
}

// The instruction comes from the setting, a chat's own replaces it, an empty
// one sends none; failed replies and error notes are never sent back.
TEST_F(ChatProcessTest, HistoryStartsWithTheSystemInstructionAndLeavesFailuresOut) {
    const QString stored =
        R"([{"role":"user","content":"q1"},{"role":"assistant","content":"a1"},)"
        R"({"role":"user","content":"q2"},)"
        R"({"role":"assistant","content":"half","error":true,"errorDetail":"cut off"},)"
        R"({"role":"system","content":"Error: boom","error":true},)"
        R"({"role":"assistant","content":"stopped","stopped":true}])";
    DatabaseService::instance().saveConversation("Default", chatId, "test-model", stored);
    server.on("/v1/chat/completions", openaiReply({"ok"}));
    const auto roles = [](const nlohmann::json &messages) {
        std::string out;
        for (const auto &message : messages)
            out += message["role"].get<std::string>() + ":" +
                   message["content"].get<std::string>() + " ";
        return out;
    };
    struct Case {
        std::optional<QString> setting;
        std::optional<QString> chat;
        std::string first;
    };
    const Case cases[] = {
        {{}, {}, "system:You are a helpful assistant. "},
        {QString("Answer in French."), {}, "system:Answer in French. "},
        {QString(""), {}, ""},
        {QString("Answer in French."), QString("Be terse."), "system:Be terse. "},
        {QString("Answer in French."), QString(""), ""},
    };
    for (const Case &c : cases) {
        if (c.setting)
            AppSetting::setUserStringConfig("ai_system_prompts", *c.setting);
        auto chat = makeChat();
        // A chat's own instruction, when given, replaces the setting; an empty one, from either
        // source, sends no system message.
        chat->setSystemPrompt(c.chat);
        updates.clear();
        chat->sendMessage("next", model);
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(roles(lastRequestBody()["messages"]),
                  c.first + "user:q1 assistant:a1 user:q2 assistant:stopped user:next ");
        // The last record is the new reply; deleting a reply also deletes its question, so the
        // stored conversation is back as it was for the next row.
        chat->deleteMessage(chat->messages().size() - 1);
        DatabaseService::instance().waitForBackgroundSaves();
    }
}

// A chat's own instruction is stored with it and read back, copies keep it;
// files whose chats have none keep the table as it was.
TEST_F(ChatProcessTest, ChatsOwnInstructionIsStoredWithIt) {
    server.on("/v1/chat/completions", openaiReply({"ok"}));
    // Counts the columns of the conversations table, after the pending saves, to see whether one
    // was added.
    const auto columnCount = [] {
        DatabaseService::instance().waitForBackgroundSaves();
        QProcess shell;
        shell.start("sqlite3", {DatabaseService::instance().notebookFilePath("Default"),
                                "SELECT count(*) FROM pragma_table_info('conversations');"});
        shell.waitForFinished();
        return shell.readAllStandardOutput().trimmed().toInt();
    };
    auto chat = makeChat();
    chat->sendMessage("hi", model);
    ASSERT_TRUE(waitFinished());
    // Six columns while no chat has an instruction of its own.
    EXPECT_EQ(columnCount(), 6);

    // With true the instruction is stored, adding a seventh column; a reopened chat and a
    // duplicate of the note both read it back.
    chat->setSystemPrompt(QString("Be terse."), true);
    EXPECT_EQ(columnCount(), 7);
    EXPECT_EQ(makeChat()->systemPrompt(), "Be terse.");
    const QString copy = DatabaseService::instance().duplicateNote("Default", chatId, "0");
    EXPECT_EQ(ChatProcess(copy, "Default", {}).systemPrompt(), "Be terse.");

    // An empty instruction is stored as such and read back as "", apart from none at all, which
    // reads back as nullopt.
    chat->setSystemPrompt(QString(""), true);
    settleSaves();
    EXPECT_EQ(makeChat()->systemPrompt(), "");
    chat->setSystemPrompt(std::nullopt, true);
    settleSaves();
    EXPECT_EQ(makeChat()->systemPrompt(), std::nullopt);
    // Only the user question and the reply, so changing the instruction did not touch the
    // messages.
    EXPECT_EQ(storedMessages().count("\"role\""), 2); // the conversation itself unchanged
}

// Retry sends the last question again with the history before it and puts
// the new reply where the failure was; an answered question is not retried.
TEST_F(ChatProcessTest, RetryResendsTheLastQuestionInPlaceOfItsFailure) {
    // The server answers requests in turn: a1, then an HTTP 400 error, then a2.
    server.onSequence("/v1/chat/completions",
                      {openaiReply({"a1"}), Reply::json(R"({"error":{"message":"busy"}})", 400),
                       openaiReply({"a2"})});
    auto chat = makeChat();
    // An empty instruction leaves only the conversation in the request, so the body can be
    // compared exactly.
    chat->setSystemPrompt(QString(""));
    chat->sendMessage("q1", model);
    ASSERT_TRUE(waitFinished(1));
    // The last question already has its answer, so there is nothing to retry.
    EXPECT_FALSE(chat->retry(model)); // answered
    chat->sendMessage("q2", model);
    ASSERT_TRUE(waitFinished(2));
    ASSERT_EQ(chat->messages().size(), 4);
    ASSERT_EQ(chat->messages()[3].error, true);
    const size_t requests = server.requests().size();

    ASSERT_TRUE(chat->retry(model));
    ASSERT_TRUE(waitFinished(3));
    EXPECT_EQ(server.requests().size(), requests + 1);
    // nlohmann::json keeps object keys sorted, so "content" comes before "role" in the dump. The
    // failed reply is not part of the history.
    EXPECT_EQ(lastRequestBody()["messages"].dump(),
              R"([{"content":"q1","role":"user"},{"content":"a1","role":"assistant"},)"
              R"({"content":"q2","role":"user"}])");
    // The new reply took the failed one's place instead of being added after it.
    ASSERT_EQ(chat->messages().size(), 4);
    EXPECT_EQ(chat->messages()[2].content, "q2");
    EXPECT_EQ(chat->messages()[3].content, "a2");
    EXPECT_FALSE(chat->messages()[3].error.has_value());
    const QString stored = storedMessages();
    EXPECT_EQ(stored.count("q2"), 1) << stored.toStdString();
    // The question is stored once, and the failure's message is gone.
    EXPECT_FALSE(stored.contains("busy")) << stored.toStdString();
}

// Regenerating keeps the earlier versions of the reply: the one shown is
// what later history uses, a new one that failed gives way to a retry, one
// cancelled before any text gives way to the version before, and all of it
// is stored and read back.
TEST_F(ChatProcessTest, RegenerateKeepsEarlierVersionsAndHistoryUsesTheShownOne) {
    // The fifth reply waits 400 ms before its text, long enough to cancel before any of it
    // arrives.
    auto slow = Reply::stream({chunk("late")});
    slow.pause = 400ms;
    // In turn: a1 for the question, a2 for a regenerate, a 400 error, a3 for the retry, the slow
    // one for a regenerate that is cancelled, then "next" for the second question.
    server.onSequence("/v1/chat/completions", {openaiReply({"a1"}), openaiReply({"a2"}),
                                               Reply::json(R"({"error":{"message":"busy"}})", 400),
                                               openaiReply({"a3"}), slow, openaiReply({"next"})});
    AIModel other = model;
    other.id = "other-model";
    other.modelId = "gpt-other";
    other.productName = "Other";
    auto chat = makeChat();
    chat->setSystemPrompt(QString(""));
    // A chat without a reply has nothing to regenerate.
    EXPECT_FALSE(chat->regenerate(model)); // nothing to regenerate
    chat->sendMessage("q1", model);
    ASSERT_TRUE(waitFinished(1));

    ASSERT_TRUE(chat->regenerate(other));
    // A second regenerate while the first is still running is refused.
    EXPECT_FALSE(chat->regenerate(other)); // busy
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(lastRequestBody()["model"], "gpt-other");
    EXPECT_EQ(lastRequestBody()["messages"].dump(), R"([{"content":"q1","role":"user"}])");
    // Lists the reply's versions joined by "|" with the shown index; "a1|a2 shown 1" means two
    // versions with the second shown.
    const auto contents = [&] {
        QStringList out;
        for (const MessageRecord &version : replyVersions(chat->messages().at(1)))
            out << version.content;
        return out.join('|') + " shown " + QString::number(shownVersionOf(chat->messages().at(1)));
    };
    ASSERT_EQ(chat->messages().size(), 2);
    EXPECT_EQ(contents(), "a1|a2 shown 1");
    // The shown version carries the model that wrote it, while version 0 keeps the first model's
    // name.
    EXPECT_EQ(chat->messages()[1].modelName, "Other");
    EXPECT_EQ(replyVersions(chat->messages()[1])[0].modelName, "Test Model");

    // A failed third version: retry replaces it, the first two stay.
    ASSERT_TRUE(chat->regenerate(model));
    ASSERT_TRUE(waitFinished(3));
    EXPECT_EQ(chat->messages()[1].error, true);
    EXPECT_EQ(replyVersions(chat->messages()[1]).size(), 3u);
    ASSERT_TRUE(chat->retry(model));
    ASSERT_TRUE(waitFinished(4));
    // The retry put a3 in place of the failed third version, so there are still three versions,
    // the last one shown.
    EXPECT_EQ(contents(), "a1|a2|a3 shown 2");

    // Cancelled before any text: the version before comes back, on disk too.
    ASSERT_TRUE(chat->regenerate(model));
    chat->cancel();
    EXPECT_EQ(contents(), "a1|a2|a3 shown 2");
    // Longer than the 400 ms pause, so the late text has arrived and been ignored, and the
    // restored state has been saved before the chat is reloaded.
    QTest::qWait(600);
    EXPECT_EQ(makeChat()->messages(), chat->messages());

    ASSERT_TRUE(chat->showReplyVersion(1, 0));
    // Index 3 is outside the three versions, and message 0 is a question, not a reply; both are
    // refused.
    EXPECT_FALSE(chat->showReplyVersion(1, 3));
    EXPECT_FALSE(chat->showReplyVersion(0, 1));
    EXPECT_EQ(contents(), "a1|a2|a3 shown 0");
    // Showing version 0 also brings back that version's model id.
    EXPECT_EQ(chat->messages()[1].model, "test-model");
    chat->sendMessage("q2", model);
    ASSERT_TRUE(waitFinished(6));
    // History sends the version shown (a1), not the newest one.
    EXPECT_EQ(lastRequestBody()["messages"].dump(),
              R"([{"content":"q1","role":"user"},{"content":"a1","role":"assistant"},)"
              R"({"content":"q2","role":"user"}])");

    // Stored as extra keys: the reply's own content is the version shown.
    const auto stored = nlohmann::json::parse(storedMessages().toStdString());
    // The reply's own content is the shown version; versions holds the other two (a2, a3) without
    // a role, and versionShown is the index of the shown one.
    EXPECT_EQ(stored[1]["content"], "a1");
    EXPECT_EQ(stored[1]["versions"].size(), 2u);
    EXPECT_EQ(stored[1]["versions"][0]["content"], "a2");
    EXPECT_FALSE(stored[1]["versions"][0].contains("role"));
    EXPECT_EQ(stored[1]["versionShown"], 0);
    EXPECT_EQ(makeChat()->messages(), chat->messages());
}

// Editing a question drops everything after it and sends the new text with
// the history before it.
TEST_F(ChatProcessTest, EditingAQuestionResendsFromThere) {
    // The four replies in turn: a1, a2, then b1 and b2 for the two edits.
    server.onSequence("/v1/chat/completions", {openaiReply({"a1"}), openaiReply({"a2"}),
                                               openaiReply({"b1"}), openaiReply({"b2"})});
    auto chat = makeChat();
    chat->setSystemPrompt(QString(""));
    chat->sendMessage("q1", model);
    ASSERT_TRUE(waitFinished(1));
    chat->sendMessage("q2", model);
    ASSERT_TRUE(waitFinished(2));
    // Index 1 is a reply, not a question, and index 4 is past the four messages; both are refused.
    EXPECT_FALSE(chat->editMessage(1, "not a question", model));
    EXPECT_FALSE(chat->editMessage(4, "out of range", model));

    // Editing the last question resends it with the history before it.
    ASSERT_TRUE(chat->editMessage(2, "q2 edited", model)); // the last one
    ASSERT_TRUE(waitFinished(3));
    EXPECT_EQ(lastRequestBody()["messages"].dump(),
              R"([{"content":"q1","role":"user"},{"content":"a1","role":"assistant"},)"
              R"({"content":"q2 edited","role":"user"}])");

    // Editing the first question drops everything after it, so only the edited question is sent
    // and the chat holds two messages.
    ASSERT_TRUE(chat->editMessage(0, "q1 edited", model)); // an earlier one
    ASSERT_TRUE(waitFinished(4));
    EXPECT_EQ(lastRequestBody()["messages"].dump(), R"([{"content":"q1 edited","role":"user"}])");
    ASSERT_EQ(chat->messages().size(), 2);
    EXPECT_EQ(chat->messages()[1].content, "b2");
    const QString stored = storedMessages();
    EXPECT_FALSE(stored.contains("q2")) << stored.toStdString();
    EXPECT_EQ(makeChat()->messages(), chat->messages());
}

// The model's thinking and the token counts are kept with the reply, apart
// from its text, and never sent back.
TEST_F(ChatProcessTest, ReasoningAndTokenCountsAreKeptApartFromTheAnswer) {
    // Builds one streaming event carrying reasoning_content, which is kept as the reply's
    // reasoning rather than its text.
    const auto thought = [](const std::string &text) {
        return "data: " +
               nlohmann::json({{"choices", {{{"delta", {{"reasoning_content", text}}}}}}}).dump() +
               "\n\n";
    };
    // The usage event has an empty choices list and carries only the token counts.
    const std::string usage = R"(data: {"choices":[],"usage":{"prompt_tokens":21,)"
                              R"("completion_tokens":7,"total_tokens":28}})"
                              "\n\n";
    auto reply = Reply::stream(
        {thought("Let me "), thought("think."), chunk("Four."), usage, "data: [DONE]\n\n"});
    // The 20 ms pause between events gives the reasoning phase a measurable length; the check
    // below uses 10 ms as its floor.
    reply.pause = 20ms;
    server.onSequence("/v1/chat/completions", {reply, openaiReply({"ok"})});
    auto chat = makeChat();
    chat->setSystemPrompt(QString(""));
    chat->sendMessage("2+2?", model);
    ASSERT_TRUE(waitFinished());
    const MessageRecord answer = chat->messages().at(1);
    EXPECT_EQ(answer.content, "Four.");
    EXPECT_EQ(answer.reasoning, "Let me think.");
    ASSERT_TRUE(answer.reasoningMs && answer.durationMs);
    EXPECT_GE(*answer.reasoningMs, 10);
    // The whole reply takes at least as long as its reasoning phase.
    EXPECT_GE(*answer.durationMs, *answer.reasoningMs);
    EXPECT_EQ(answer.inputTokens, 21);
    EXPECT_EQ(answer.outputTokens, 7);
    // Reasoning, its duration and the token counts survive a reload unchanged.
    EXPECT_EQ(makeChat()->messages().at(1), answer);

    chat->sendMessage("and 3+3?", model);
    ASSERT_TRUE(waitFinished(2));
    // Only the answer's text goes back as history, without the reasoning.
    EXPECT_EQ(lastRequestBody()["messages"].dump(),
              R"([{"content":"2+2?","role":"user"},{"content":"Four.","role":"assistant"},)"
              R"({"content":"and 3+3?","role":"user"}])");
}

TEST_F(ChatProcessTest, FailedReplyKeepsTheTextReceivedWithTheReason) {
    // hangUp closes the connection after the piece, before any end marker.
    auto dropped = Reply::stream({chunk("partial ")});
    dropped.hangUp = true;
    struct Case {
        const char *name;
        Reply reply;
        QString content;
    };
    const Case cases[] = {
        {"cut off after a piece", dropped, "partial "},
        {"failed before any text", Reply::json(R"({"error":{"message":"overloaded"}})", 400),
         "Error: Failed to get response from AI service. Please try again later."},
    };
    // One reply for each row, in row order.
    server.onSequence("/v1/chat/completions", {cases[0].reply, cases[1].reply});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty stored conversation, so its reply is at index 1.
        DatabaseService::instance().saveConversation("Default", chatId, "m", "[]");
        updates.clear();
        auto chat = makeChat();
        LogCapture log;
        chat->sendMessage("question", model);
        ASSERT_TRUE(waitFinished());
        const MessageRecord &reply = chat->messages().at(1);
        // A reply cut off keeps the text it received; one that failed before any text gets a
        // generic message as its content.
        EXPECT_EQ(reply.content, c.content);
        EXPECT_EQ(reply.error, true);
        ASSERT_TRUE(reply.errorDetail);
        EXPECT_TRUE(reply.errorDetail->startsWith("Error in Test Model chat: "))
            << reply.errorDetail->toStdString();
        // lastError() reports the same reason that is stored with the reply.
        EXPECT_EQ(chat->lastError(), *reply.errorDetail);
        EXPECT_TRUE(log.contains(
            QString::fromUtf8("ChatProcess: 发送消息时出错: Error in Test Model chat: ")));
        const QString stored = storedMessages();
        // The stored reply keeps its content, the error mark and the reason, all of which come
        // back on reload.
        EXPECT_TRUE(stored.contains(R"({"role":"assistant","content":")" + c.content + '"'))
            << stored.toStdString();
        const auto storedReply = nlohmann::json::parse(stored.toStdString()).back();
        EXPECT_EQ(storedReply["error"], true);
        EXPECT_EQ(QString::fromStdString(storedReply["errorDetail"]), *reply.errorDetail);
        // A restart keeps the mark and the reason.
        EXPECT_EQ(makeChat()->messages().at(1), reply);
    }
}

TEST_F(ChatProcessTest, UserMessageIsOnDiskBeforeTheRequestGoesOut) {
    QString storedWhenAsked;
    // The handler reads the file at the moment the request arrives, which shows what was saved
    // before sending.
    server.on("/v1/chat/completions", [&](const FakeHttpServer::Request &) {
        storedWhenAsked = messagesOnDisk();
        return openaiReply({"answer"});
    });
    auto chat = makeChat();
    chat->sendMessage("durable question", model);
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(storedWhenAsked.startsWith(R"([{"role":"user","content":"durable question",)"))
        << storedWhenAsked.toStdString();
    // The empty reply is not stored: a later history must not hold an empty turn.
    EXPECT_FALSE(storedWhenAsked.contains("assistant")) << storedWhenAsked.toStdString();
}

// Stopped, the question and the text received stay, the reply marked as
// stopped, saved and sent as history; nothing arrives after.
TEST_F(ChatProcessTest, CancelKeepsWhatArrivedMarkedAsStopped) {
    // 40 events 50 ms apart take about two seconds, leaving time to cancel once some text has
    // arrived.
    auto drip = Reply::stream(std::vector<std::string>(40, chunk("x")));
    drip.pause = 50ms;
    server.onSequence("/v1/chat/completions", {drip, openaiReply({"fine"})});
    auto chat = makeChat();
    chat->sendMessage("question", model);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return chat->messages().size() == 2 && !chat->messages()[1].content.isEmpty(); },
        5000));
    chat->cancel();
    // Cancelling ends processing at once, without waiting for the server, and the chat reports the
    // reply as finished.
    EXPECT_FALSE(chat->isProcessing());
    ASSERT_EQ(chat->messages().size(), 2);
    const QString shown = chat->messages()[1].content;
    EXPECT_TRUE(shown.startsWith("x"));
    EXPECT_EQ(chat->messages()[1].stopped, true);
    EXPECT_FALSE(chat->messages()[1].error.has_value());
    EXPECT_TRUE(updates.back().finished);
    const size_t seen = updates.size();
    // The connection to the server is closed, and in the next 300 ms no further update or text
    // arrives.
    EXPECT_TRUE(server.waitForClientDisconnect(3s));
    QTest::qWait(300);
    EXPECT_EQ(updates.size(), seen);
    EXPECT_EQ(chat->messages()[1].content, shown);
    const QString stored = storedMessages();
    EXPECT_TRUE(stored.startsWith(R"([{"role":"user","content":"question",)"));
    // The stored reply is the text shown, marked as stopped, with no error mark.
    EXPECT_TRUE(stored.endsWith(
        R"("content":")" + shown + R"(","timestamp":)" +
        QString::number(*chat->messages()[1].timestamp) +
        R"(,"model":"test-model","modelName":"Test Model","stopped":true,)" + R"("durationMs":)" +
        QString::number(*chat->messages()[1].durationMs) + "}]"))
        << stored.toStdString();

    chat->sendMessage("again", model);
    ASSERT_TRUE(waitFinished(2));
    const auto history = nlohmann::json::parse(server.requests().back().body).at("messages").dump();
    // The stopped reply is sent back as assistant history.
    EXPECT_NE(history.find(R"({"content":")" + shown.toStdString() + R"(","role":"assistant"})"),
              std::string::npos)
        << history;
}

// Stopped before anything arrived: the question stays, the empty reply goes.
TEST_F(ChatProcessTest, CancelBeforeAnyDataKeepsTheQuestionOnly) {
    auto slow = Reply::stream({chunk("late")});
    // The 300 ms pause keeps any text from arriving before the cancel right after the send.
    slow.pause = 300ms;
    server.on("/v1/chat/completions", slow);
    auto chat = makeChat();
    chat->sendMessage("question", model);
    chat->cancel();
    // Waiting past the pause shows that the late text is dropped too.
    QTest::qWait(600);
    ASSERT_EQ(chat->messages().size(), 1);
    EXPECT_EQ(chat->messages()[0].content, "question");
    EXPECT_TRUE(storedMessages().startsWith(R"([{"role":"user","content":"question",)"));
    EXPECT_FALSE(storedMessages().contains("assistant"));
}

TEST_F(ChatProcessTest, SecondSendWhileProcessingIsRefused) {
    auto slow = Reply::stream({chunk("a"), chunk("b")});
    slow.pause = 200ms;
    server.on("/v1/chat/completions", slow);
    auto chat = makeChat();
    chat->sendMessage("one", model);
    // Updates from the first send, counted so the refused second one can be shown to add none.
    const size_t seen = updates.size();
    LogCapture log;
    chat->sendMessage("two", model);
    // Still the first question and its reply: the second question was not added.
    EXPECT_EQ(chat->messages().size(), 2);
    EXPECT_EQ(updates.size(), seen);
    EXPECT_TRUE(log.contains(QString::fromUtf8("ChatProcess: 正在处理中，无法发送新消息")));
    ASSERT_TRUE(waitFinished());
}

TEST_F(ChatProcessTest, FailedRequestAddsASystemRecordWithoutSaving) {
    // Claude with the key "key" goes through a relay, and the empty proxy_urls setting gives it
    // none, so the request fails before it is sent.
    model.type = ModelType::claude;
    model.apiKey = "key"; // relayed, and this build has no relay
    AppSetting::setUserStringConfig("proxy_urls", "");
    auto chat = makeChat();
    chat->sendMessage("question", model);
    ASSERT_TRUE(waitFinished());
    const MessageRecord &last = chat->messages().last();
    EXPECT_EQ(last.error, true);
    // The failure appears as an error record whose content starts with "Error".
    EXPECT_TRUE(last.content.startsWith("Error"));
    EXPECT_TRUE(server.requests().empty());
}

// The stored records have only role and content, so they are written back exactly like that.
TEST_F(ChatProcessTest, DeleteRemovesPartnersByRole) {
    DatabaseService::instance().saveConversation(
        "Default", chatId, "m",
        R"([{"role":"user","content":"q1"},{"role":"assistant","content":"a1"},)"
        R"({"role":"system","content":"Error: x"},{"role":"user","content":"q2"},)"
        R"({"role":"assistant","content":"a2"},{"role":"user","content":"q3"}])");
    auto chat = makeChat();
    auto contents = [&] {
        QStringList out;
        for (const MessageRecord &m : chat->messages())
            out << m.content;
        return out;
    };
    // A system record goes alone. The list is then q1, a1, q2, a2, q3: deleting a2 at index 3 also
    // removes q2 before it, deleting q1 at index 0 also removes its answer a1, and index 5 lies
    // outside the list.
    chat->deleteMessage(2); // system: only itself
    EXPECT_EQ(contents(), QStringList({"q1", "a1", "q2", "a2", "q3"}));
    chat->deleteMessage(3); // reply: with its question
    EXPECT_EQ(contents(), QStringList({"q1", "a1", "q3"}));
    chat->deleteMessage(0); // question: with its reply
    EXPECT_EQ(contents(), QStringList({"q3"}));
    chat->deleteMessage(5); // outside: nothing
    EXPECT_EQ(contents(), QStringList({"q3"}));
    EXPECT_EQ(storedMessages(), R"([{"role":"user","content":"q3"}])");
    // Clearing stores an empty list rather than removing the row.
    chat->clearMessages();
    EXPECT_EQ(storedMessages(), "[]");
}

// updated_at may hold epoch milliseconds or ISO text, and both are read. Resetting and
// initializing again makes the database read the changed file.
TEST_F(ChatProcessTest, UpdatedAtReadsMillisecondsOrText) {
    DatabaseService::instance().saveConversation("Default", chatId, "m", "[]");
    QProcess::execute("sqlite3", {DatabaseService::instance().notebookFilePath("Default"),
                                  "UPDATE conversations SET updated_at = 1700000000000;"});
    DatabaseService::instance().reset();
    DatabaseService::instance().initialize();
    EXPECT_EQ(makeChat()->updatedAt(), QDateTime::fromMSecsSinceEpoch(1700000000000));
    QProcess::execute("sqlite3",
                      {DatabaseService::instance().notebookFilePath("Default"),
                       "UPDATE conversations SET updated_at = '2024-05-01T09:30:00.123';"});
    DatabaseService::instance().reset();
    DatabaseService::instance().initialize();
    // The text has no time zone, so it is compared as local time.
    EXPECT_EQ(makeChat()->updatedAt(), QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0, 123)));
}

TEST_F(ChatProcessTest, StreamingReplyIsSavedWhileItStreams) {
    // 60 events 50 ms apart take about three seconds, so the stream is still running when the
    // timed save is checked.
    auto drip = Reply::stream(std::vector<std::string>(60, chunk("y")));
    drip.pause = 50ms;
    server.on("/v1/chat/completions", drip);
    auto chat = makeChat();
    chat->sendMessage("question", model);
    // Waiting one save interval plus a margin gives the timed save a chance to run while the reply
    // is still streaming.
    QTest::qWait(ChatProcess::kStreamingSaveIntervalMs + 600);
    ASSERT_TRUE(chat->isProcessing());
    const QString stored = storedMessages();
    EXPECT_TRUE(stored.contains(R"("content":"question")"));
    // The partial text is already on disk.
    EXPECT_TRUE(stored.contains(R"("content":"yyy)"));
    // Marked as what it is should this process end here.
    EXPECT_TRUE(stored.endsWith(
        R"(,"error":true,"errorDetail":"The reply was interrupted before it was complete"}])"))
        << stored.toStdString();
    // Ends the stream so it does not run past the test.
    chat->cancel();
}

TEST_F(ChatProcessTest, UnreadableConversationOpensEmptyAndIsKeptAside) {
    // Valid JSON up to the middle of a record, then cut off.
    const QString damaged = R"([{"role":"user","content":"lost?"},{"role":)";
    DatabaseService::instance().saveConversation("Default", chatId, "m", damaged);
    QSignalSpy notices(&UserNotices::instance(), &UserNotices::posted);
    auto chat = makeChat();
    EXPECT_TRUE(chat->messages().isEmpty());
    // One notice with the damaged-conversation key; the fourth argument is false here, where a
    // failed save posts true.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0], "notice.damaged.conversation");
    EXPECT_EQ(notices[0][3], false);

    server.on("/v1/chat/completions", openaiReply({"fresh"}));
    chat->sendMessage("new start", model);
    ASSERT_TRUE(waitFinished());
    // Nothing of the damaged text goes into the history.
    EXPECT_EQ(lastRequestBody()["messages"].size(), 2u); // the system instruction and the question
    EXPECT_TRUE(storedMessages().startsWith(R"([{"role":"user","content":"new start",)"));
    const auto kept = DatabaseService::instance().getKeptConversations("Default", chatId);
    // The damaged text is kept aside once, however many saves follow.
    ASSERT_EQ(kept.size(), 1); // once, however many saves followed
    EXPECT_EQ(kept[0].value("messages"), damaged);
}

// Two chats on one note stand for two processes: each loaded the same row.
TEST_F(ChatProcessTest, SavesKeepWhatAnotherWriterAddedMeanwhile) {
    server.on("/v1/chat/completions", openaiReply({"answer"}));
    auto first = makeChat();
    auto second = makeChat();
    first->sendMessage("from first", model);
    ASSERT_TRUE(waitFinished(1));
    // Both chats loaded the same row before either saved.
    settleSaves(); // in one process the writer would take the second's save for the first's
    second->sendMessage("from second", model);
    ASSERT_TRUE(waitFinished(2));
    settleSaves();
    auto contents = [](const MessageRecords &records) {
        QStringList out;
        for (const MessageRecord &m : records)
            out << m.content;
        return out;
    };
    // The second chat's save kept the first one's pair and added its own after it, instead of
    // writing over it.
    EXPECT_EQ(contents(makeChat()->messages()),
              QStringList({"from first", "answer", "from second", "answer"}))
        << storedMessages().toStdString();

    // A delete removes only what that writer held.
    first->deleteMessage(0);
    settleSaves();
    EXPECT_EQ(contents(makeChat()->messages()), QStringList({"from second", "answer"}));
    // Read through the database too: exactly one user question is left in the stored text.
    EXPECT_EQ(DatabaseService::instance()
                  .getConversation("Default", chatId)
                  ->value("messages")
                  .toString()
                  .count("\"role\":\"user\""),
              1);
}

TEST_F(ChatProcessTest, FailedSaveIsPostedAndTheNextSaveWritesItAll) {
    const QString file = DatabaseService::instance().notebookFilePath("Default");
    // The trigger aborts every insert with a disk-full message, so no conversation row can be
    // created.
    QProcess::execute("sqlite3", {file, "CREATE TRIGGER full BEFORE INSERT ON conversations "
                                        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
                                        "END;"});
    server.on("/v1/chat/completions", openaiReply({"kept in memory"}));
    QSignalSpy notices(&UserNotices::instance(), &UserNotices::posted);
    auto chat = makeChat();
    chat->sendMessage("first", model);
    ASSERT_TRUE(waitFinished());
    settleSaves();
    // The first save and the one after the reply.
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0][0], "notice.not_saved.conversation");
    EXPECT_EQ(notices[0][1], "The conversation was not saved");
    EXPECT_TRUE(notices[0][2].toString().contains("database or disk is full"));
    // The notice carries the key, a summary, the database's own message, and a fourth argument of
    // true.
    EXPECT_EQ(notices[0][3], true);
    // The conversation is still in memory although nothing reached the file.
    EXPECT_EQ(chat->messages().size(), 2);
    // No row was ever written, so the shell prints nothing.
    EXPECT_EQ(storedMessages(), "");

    QProcess::execute("sqlite3", {file, "DROP TRIGGER full;"});
    // With the trigger gone, the next save writes the whole conversation, including the turn that
    // failed to save.
    chat->sendMessage("second", model);
    ASSERT_TRUE(waitFinished(2));
    const QString stored = storedMessages();
    EXPECT_TRUE(stored.contains(R"("content":"first")"));
    EXPECT_TRUE(stored.contains(R"("content":"kept in memory")"));
    EXPECT_TRUE(stored.contains(R"("content":"second")"));
}

// The pictures are stored with the question, sent with it, and sent again
// with it as history on every later turn; an edit and a retry keep them.
TEST_F(ChatProcessTest, PicturesGoWithTheirQuestionOnEveryTurn) {
    server.on("/v1/chat/completions", openaiReply({"seen"}));
    const QByteArray png = imageBytes(QSize(4, 3), "png");
    const QString name = ChatImages::storeBytes(png);
    // The question goes out as a list of parts: its text, then the picture as a base64 data URL
    // with its MIME type.
    const nlohmann::json parts = {
        {{"type", "text"}, {"text", "what is it?"}},
        {{"type", "image_url"},
         {"image_url", {{"url", "data:image/png;base64," + png.toBase64().toStdString()}}}}};
    auto chat = makeChat();
    chat->sendMessage("what is it?", model, {name});
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(chat->messages()[0].images, QStringList{name});
    // Only the picture's stored name is saved with the question, not its bytes.
    EXPECT_TRUE(storedMessages().contains(R"("images":[")" + name + R"("]})"));
    EXPECT_EQ(lastRequestBody()["messages"][1]["content"], parts);

    chat->sendMessage("and now?", model);
    ASSERT_TRUE(waitFinished(2));
    const nlohmann::json second = lastRequestBody()["messages"];
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[1]["content"], parts);
    // A question without pictures is sent as a plain string, not as a list of parts.
    EXPECT_EQ(second[3]["content"], "and now?"); // a question without pictures stays a text

    // Editing keeps the question's pictures and sends them again.
    ASSERT_TRUE(chat->editMessage(0, "what is it?", model));
    ASSERT_TRUE(waitFinished(3));
    EXPECT_EQ(chat->messages()[0].images, QStringList{name});
    EXPECT_EQ(lastRequestBody()["messages"][1]["content"], parts);
}

// A picture that went missing fails the reply, saying which; nothing is
// sent without it, and a retry once it is back sends it.
TEST_F(ChatProcessTest, MissingPictureFailsTheReplyAndRetrySendsIt) {
    server.on("/v1/chat/completions", openaiReply({"seen"}));
    const QByteArray png = imageBytes(QSize(4, 3), "png");
    const QString name = ChatImages::storeBytes(png);
    const QString path = QDir(ChatImages::folder()).filePath(name);
    // The picture is removed after it was stored, so the question names a file that is gone.
    ASSERT_TRUE(QFile::remove(path));
    auto chat = makeChat();
    chat->sendMessage("look", model, {name});
    ASSERT_TRUE(waitFinished());
    // Without the picture the request is not sent at all.
    EXPECT_TRUE(server.requests().empty());
    ASSERT_EQ(chat->messages().size(), 2);
    EXPECT_EQ(chat->messages()[1].error, true);
    // The reason names the missing picture and is also stored with the failed reply.
    EXPECT_TRUE(chat->lastError().contains(name)) << chat->lastError().toStdString();
    EXPECT_EQ(chat->messages()[1].errorDetail, chat->lastError());

    // The same bytes give the same name, so storing them again brings the file back for the retry.
    ChatImages::storeBytes(png);
    ASSERT_TRUE(chat->retry(model));
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(chat->messages()[0].images, QStringList{name});
    EXPECT_EQ(lastRequestBody()["messages"][1]["content"][1]["type"], "image_url");
}

// A picture in a Gemini reply, its base64 split across many chunks, is kept
// in the images folder and shown as a Markdown image where it came; one that
// is not a picture leaves a line saying so.
TEST_F(ChatProcessTest, GeminiPictureReplyIsStoredAndShown) {
    const QByteArray png = noiseImageBytes(QSize(300, 300)); // a few hundred kB
    const std::string base64 = png.toBase64().toStdString();
    // The reply is one Gemini JSON array with a text part, a large PNG part under
    // "inlineData"/"mimeType", and a second part under "inline_data"/"mime_type" whose data is not
    // a picture.
    const std::string body = R"([{"candidates":[{"content":{"parts":[{"text":"Here: "},)"
                             R"({"inlineData":{"mimeType":"image/png","data":")" +
                             base64 +
                             R"("}},{"inline_data":{"mime_type":"image/png","data":"aGVsbG8="}}]},)"
                             R"("finishReason":"STOP"}]}])";
    std::vector<std::string> pieces;
    // 4093-byte slices split the base64 across many chunks; the last slice is shorter.
    for (size_t at = 0; at < body.size(); at += 4093)
        pieces.push_back(body.substr(at, 4093));
    server.on("/v1beta/models/gemini-x:streamGenerateContent",
              Reply::stream(pieces, "application/json"));
    AIModel gemini = model;
    gemini.type = ModelType::gemini;
    gemini.modelId = "gemini-x";
    // A base URL without a path; the request is expected at
    // /v1beta/models/gemini-x:streamGenerateContent on the fake server.
    gemini.baseUrl = server.baseUrl();
    auto chat = makeChat();
    chat->sendMessage("draw", gemini);
    ASSERT_TRUE(waitFinished());

    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex()) +
        ".png";
    const QString reply = chat->messages()[1].content;
    // The picture is stored under its content hash and appears as a Markdown image between blank
    // lines, right after the text that came before it.
    EXPECT_TRUE(reply.startsWith("Here: \n\n![image](file://" + name + ")\n\n"))
        << reply.toStdString();
    // The part that is not a picture leaves an italic line saying so instead of failing the reply.
    EXPECT_TRUE(reply.contains("*A picture of the reply cannot be shown: The picture is not a PNG"))
        << reply.toStdString();
    EXPECT_FALSE(chat->messages()[1].error.value_or(false));
    QFile stored(QDir(ChatImages::folder()).filePath(name));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The stored file holds the exact bytes that were sent in base64.
    EXPECT_EQ(stored.readAll(), png);
}
