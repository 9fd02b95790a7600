/*
 * Tests the chat page state against a fake OpenAI-style HTTP server and a fresh database in a
 * temporary home. Most tests write a model registry into encrypted user settings, build a
 * ChatPageState, load its models, open notes through selectNote while waiting for chatChanged,
 * then send messages and wait for the streamed reply to finish. The database and background
 * service singletons are shared across tests, so the fixture resets the database and stops the
 * service around every test. The cases cover model choice and fallback, divider width clamping,
 * streaming and renaming, background chats, deleted and released notes, startup selection and
 * picture attachments.
 */
#include "chat_page_state.h"

#include "app_error.h"
#include "app_setting.h"
#include "background_service.h"
#include "chat_images.h"
#include "chat_process.h"
#include "database_service.h"
#include "encryption_util.h"
#include "fake_http_server.h"
#include "full_disk.h"
#include "image_fixture.h"
#include "log_capture.h"
#include "note.h"
#include "notice_recorder.h"
#include "temp_home.h"
#include "translation_controller.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// Wraps one piece of reply text as a server-sent event in the OpenAI streaming shape: a "data: "
// line holding a choices list whose single delta carries the content, ended by a blank line.
std::string chunk(const std::string &content) {
    return "data: " + nlohmann::json({{"choices", {{{"delta", {{"content", content}}}}}}}).dump() +
           "\n\n";
}

// Builds a streamed reply from the pieces in order. The pause is handed to the fake server's
// reply, and the tests use longer pauses to keep a stream running while they act on the page.
Reply openaiReply(const std::vector<std::string> &pieces, std::chrono::milliseconds pause = 0ms) {
    std::vector<std::string> body;
    // One slot per piece plus one for the closing event.
    body.reserve(pieces.size() + 1);
    for (const std::string &piece : pieces)
        body.push_back(chunk(piece));
    // The closing [DONE] event marks the end of the stream, as the OpenAI format does.
    body.emplace_back("data: [DONE]\n\n");
    Reply reply = Reply::stream(body);
    reply.pause = pause;
    return reply;
}

} // namespace

// Each test gets a temporary home, a database with a local "Default" notebook holding two notes
// (noteA, noteB), and a fake server whose base URL the test models point at.
class ChatPageStateTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The database is a process-wide singleton, so it is reset before initializing to drop
        // whatever the previous test left in it.
        DatabaseService::instance().reset();
        DatabaseService::instance().initialize();
        DatabaseService::instance().createLocalNotebook("Default");
        noteA = addNote("Chat A");
        noteB = addNote("Chat B");
    }
    void TearDown() override {
        // The service lives for the process: the next test starts its own checks.
        BackgroundService::instance().stop();
        DatabaseService::instance().reset();
        TempHomeTest::TearDown();
    }

    // Inserts a plain note into the "Default" notebook and returns the id that insertNote assigns.
    QString addNote(const QString &title) {
        Note note;
        note.title = title;
        note.createdAt = note.updatedAt = TimeStamp::now();
        return DatabaseService::instance().insertNote("Default", note);
    }

    // An OpenAI-type model with its own key, aimed at the fake server's /v1 base, so chat requests
    // land on /v1/chat/completions there.
    AIModel ownModel(const QString &id, const QString &name) const {
        AIModel model;
        model.id = id;
        model.productName = name;
        model.modelId = "gpt-test";
        model.baseUrl = server.baseUrl() + "/v1";
        model.apiKey = "sk-test";
        model.type = ModelType::openai;
        return model;
    }
    // Same model but keyed with AIModel::relayKey; the relay test shows such models are offered
    // only once "proxy_urls" is set.
    AIModel relayedModel(const QString &id) const {
        AIModel model = ownModel(id, id);
        model.apiKey = AIModel::relayKey;
        return model;
    }

    // Replaces the registry: no default models, these as the custom ones.
    static void storeModels(const QList<AIModel> &models) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const AIModel &model : models)
            list.push_back(model.toJson());
        // The default list is stored as an empty encrypted array, so the custom list alone decides
        // what loadModels sees.
        AppSetting::setUserStringConfig("keyDefaultModels", EncryptionUtil::encryptAES("[]"));
        AppSetting::setUserStringConfig(
            "keyCustomModels", EncryptionUtil::encryptAES(QString::fromStdString(list.dump())));
    }

    // Selects a note and waits for its chat to report its load.
    void open(ChatPageState &state, const QString &noteId, const QString &title = "Chat") {
        // The spy is created before selectNote so a chatChanged emitted during the call is not
        // missed.
        QSignalSpy changed(&state, &ChatPageState::chatChanged);
        state.selectNote(noteId, "Default", title, false);
        // An ASSERT in a void helper only returns from the helper, which is why callers wrap
        // open() in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(changed.wait(2000));
    }

    // Until the question's reply shows its first piece.
    static bool waitForReplyText(ChatPageState &state) {
        return QTest::qWaitFor(
            [&] {
                // Two rows means the question plus the reply row; non-empty content on row 1 means
                // at least one streamed piece has arrived.
                return state.messages()->count() == 2 &&
                       !state.messages()->rows().at(1).content.isEmpty();
            },
            5000);
    }

    // True once the chat for the note exists and is not processing. A chat already dropped gives
    // null, which never counts as idle, so this then times out after 10 seconds.
    static bool waitIdle(ChatPageState &state, const QString &noteId) {
        return QTest::qWaitFor(
            [&] {
                const ChatProcess *chat = state.chatProcess(noteId);
                return chat && !chat->isProcessing();
            },
            10000);
    }

    // Each test registers the routes it needs with server.on before anything is sent.
    FakeHttpServer server;
    QString noteA;
    QString noteB;
};

// Rule traced by the cases: a stored id that is still enabled is kept; a stored id that is gone
// falls back to "Gemini-2.0-exp" when enabled, and otherwise to the first model in the list.
TEST_F(ChatPageStateTest, ModelChoiceFallsBackToGeminiThenToTheFirst) {
    struct Case {
        QStringList enabled;
        const char *stored;
        const char *expected;
    };
    const Case cases[] = {
        {{"a", "Gemini-2.0-exp", "c"}, "c", "c"},
        {{"a", "Gemini-2.0-exp", "c"}, "gone", "Gemini-2.0-exp"},
        {{"a", "b"}, "gone", "a"},
    };
    for (const Case &c : cases) {
        QList<AIModel> models;
        for (const QString &id : c.enabled)
            models << ownModel(id, id + " name");
        storeModels(models);
        AppSetting::setUserStringConfig("modelId", c.stored);
        ChatPageState state;
        state.loadModels();
        EXPECT_EQ(state.selectedModelId(), c.expected) << c.stored;
        // Every enabled model has its own key, so all of them are offered.
        EXPECT_EQ(state.models().size(), c.enabled.size());
    }
}

TEST_F(ChatPageStateTest, EmptyModelListSelectsNothing) {
    storeModels({});
    // The capture is started before the state is built so the message logged by loadModels is
    // caught.
    LogCapture log;
    ChatPageState state;
    state.loadModels();
    EXPECT_TRUE(state.models().isEmpty());
    EXPECT_EQ(state.selectedModelIndex(), -1);
    EXPECT_FALSE(state.selectedModel().has_value());
    EXPECT_FALSE(state.noUsableModels()); // nothing hidden: the picker keeps "Loading models..."
    EXPECT_TRUE(log.contains("Cannot update model: models list is empty or null"));
}

// A relay-keyed model is hidden while no relay is configured, so only "mine" remains and is
// selected.
TEST_F(ChatPageStateTest, WithoutARelayOnlyModelsWithAnOwnKeyAreOffered) {
    storeModels({relayedModel("Gemini-2.0-exp"), ownModel("mine", "Mine")});
    ChatPageState state;
    state.loadModels();
    ASSERT_EQ(state.models().size(), 1);
    EXPECT_EQ(state.selectedModelId(), "mine");

    // With only relay-keyed models, the list is empty and noUsableModels is true, unlike an empty
    // registry, where nothing was hidden.
    storeModels({relayedModel("Gemini-2.0-exp")});
    state.loadModels();
    EXPECT_TRUE(state.models().isEmpty());
    EXPECT_TRUE(state.noUsableModels());

    // Setting a relay makes the relay-keyed model usable; it is picked through the Gemini
    // fallback.
    AppSetting::setUserStringConfig("proxy_urls", "https://relay.example");
    state.loadModels();
    EXPECT_EQ(state.selectedModelId(), "Gemini-2.0-exp");
    EXPECT_FALSE(state.noUsableModels());
}

// "custom_model" is refused (false) and leaves the selection alone; an unknown id is accepted
// (true) but falls back to the default "a".
TEST_F(ChatPageStateTest, CustomModelEntryKeepsTheSelection) {
    storeModels({ownModel("a", "A"), ownModel("b", "B")});
    ChatPageState state;
    state.loadModels();
    ASSERT_EQ(state.selectedModelId(), "a");
    EXPECT_FALSE(state.chooseModel("custom_model"));
    EXPECT_EQ(state.selectedModelId(), "a");
    EXPECT_TRUE(state.chooseModel("b"));
    EXPECT_EQ(state.selectedModelIndex(), 1);
    EXPECT_TRUE(state.chooseModel("vanished"));
    EXPECT_EQ(state.selectedModelId(), "a");
}

TEST_F(ChatPageStateTest, ChosenModelStaysThroughNewChatsAndListChanges) {
    // Every chat request gets a one-piece "ok" reply.
    server.on("/v1/chat/completions", openaiReply({"ok"}));
    storeModels({ownModel("a", "A"), ownModel("b", "B")});
    ChatPageState state;
    state.loadModels();
    ASSERT_EQ(state.selectedModelId(), "a");
    ASSERT_TRUE(state.chooseModel("b"));

    // A chat without messages reports the default model: the choice stays.
    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    EXPECT_EQ(state.selectedModelId(), "b");
    // A model added in the settings (and an edit of the chosen one) keeps it too.
    AIModel edited = ownModel("b", "B edited");
    storeModels({ownModel("a", "A"), edited, ownModel("c", "C")});
    // Reloading after the edit keeps "b" selected and picks up its new product name.
    state.loadModels();
    EXPECT_EQ(state.selectedModelId(), "b");
    EXPECT_EQ(state.selectedModel()->productName, "B edited");

    // The next message goes to the chosen model.
    state.sendMessage("question");
    ASSERT_TRUE(waitIdle(state, noteA));
    ASSERT_EQ(state.messages()->count(), 2);
    // The reply row is labelled with the product name of the model that answered.
    EXPECT_EQ(state.messages()->rows().at(1).modelName, "B edited");

    // Only a model that left the list gives way to the default.
    storeModels({ownModel("a", "A"), ownModel("c", "C")});
    state.loadModels();
    EXPECT_EQ(state.selectedModelId(), "a");
}

// unusedChatId names the selected chat only while nothing was ever written in it; a folder, no
// selection, or any past message gives "".
TEST_F(ChatPageStateTest, OnlyAChatNothingWasEverWrittenInIsUnused) {
    server.on("/v1/chat/completions", openaiReply({"slow"}, 300ms));
    storeModels({ownModel("a", "A")});
    // noteB starts with a stored exchange, so it is never unused.
    DatabaseService::instance().saveConversation(
        "Default", noteB, "a",
        R"([{"role":"user","content":"q"},{"role":"assistant","content":"r"}])");
    ChatPageState state;
    state.loadModels();
    EXPECT_EQ(state.unusedChatId(), ""); // nothing selected

    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    EXPECT_EQ(state.unusedChatId(), noteA);
    ASSERT_NO_FATAL_FAILURE(open(state, noteB));
    EXPECT_EQ(state.unusedChatId(), "");
    // Selecting a folder leaves no chat that could be unused.
    state.selectNote("folder", "Default", "Folder", true);
    EXPECT_EQ(state.unusedChatId(), "");

    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    state.sendMessage("question");
    // The 300 ms pause keeps the reply streaming while this is checked.
    EXPECT_EQ(state.unusedChatId(), ""); // streaming
    ASSERT_TRUE(waitIdle(state, noteA));
    // Emptied again, but the user did write in it.
    state.clearAllMessages();
    EXPECT_EQ(state.messages()->count(), 0);
    EXPECT_EQ(state.unusedChatId(), "");
}

// The expected values fit a lower bound of 280 and an upper bound of page width minus 602 (1200
// gives 598, 1000 gives 398). With keepMinimum false, 250 stays below 280, while the upper bound
// still pulls 400 in to 398.
TEST_F(ChatPageStateTest, PanelWidthGivesWayToTheChatArea) {
    struct Case {
        double width, page, expected;
        bool keepMinimum;
    };
    const Case cases[] = {
        {280, 1200, 280, true},  {700, 1200, 598, true},
        {100, 1200, 280, true},  {400, 1000, 398, false}, // narrowing pulls the panel in
        {250, 1200, 250, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChatPageState::clampChatListWidth(c.width, c.page, c.keepMinimum), c.expected);

    ChatPageState state;
    // On a 1400 page a 300 drag gives 580, which shows the panel starts at 280 and the drag adds
    // to it; +1000 then stops at 1400-602=798.
    state.setPageWidth(1400);
    state.dragDivider(300);
    EXPECT_EQ(state.chatListWidth(), 580);
    state.dragDivider(1000);
    EXPECT_EQ(state.chatListWidth(), 798);
    // Narrowing the page re-clamps the current width at once: 798 becomes 398. A -1000 drag then
    // stops at the 280 minimum.
    state.setPageWidth(1000);
    EXPECT_EQ(state.chatListWidth(), 398);
    state.dragDivider(-1000);
    EXPECT_EQ(state.chatListWidth(), 280);
}

TEST_F(ChatPageStateTest, SendingStreamsTheReplyAndRenamesAfterTheFirstExchange) {
    server.on("/v1/chat/completions", openaiReply({"Hel", "lo", "!"}, 50ms));
    storeModels({ownModel("mine", "Mine")});
    // A real translation controller is set to en_US so the "Today " prefix of the update time is
    // predictable.
    TranslationController i18n{nullptr};
    i18n.initTranslations();
    i18n.changeLocale("en_US");
    ChatPageState state;
    state.setI18n(&i18n);
    state.loadModels();
    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    EXPECT_EQ(state.lastUpdatedText(), " "); // a new chat has no time yet

    QSignalSpy renames(&state, &ChatPageState::renameRequested);
    // Leading and trailing whitespace are kept on purpose, to show the text is sent untrimmed.
    state.setMessageText("  Hi there \n");
    state.sendMessage(state.messageText());
    // Sending clears the field and marks the page busy before any reply arrives.
    EXPECT_TRUE(state.messageText().isEmpty());
    EXPECT_TRUE(state.busy());
    // The reply row appears before its text, showing the typing indicator.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.messages()->count() == 2; }, 2000));
    EXPECT_TRUE(state.messages()
                    ->data(state.messages()->index(1), MessageListModel::ShowsTypingRole)
                    .toBool());

    // Enter while busy keeps the text and sends nothing.
    state.setMessageText("next");
    state.sendMessage(state.messageText());
    EXPECT_EQ(state.messageText(), "next");
    ASSERT_TRUE(waitIdle(state, noteA));
    EXPECT_EQ(state.messageText(), "next");
    EXPECT_FALSE(state.busy());
    const MessageRecords &rows = state.messages()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).content, "  Hi there \n"); // sent untrimmed
    EXPECT_EQ(rows.at(1).content, "Hello!");
    EXPECT_FALSE(state.messages()
                     ->data(state.messages()->index(1), MessageListModel::ShowsTypingRole)
                     .toBool());
    // One rename request, carrying the note id and the untrimmed first question as the new title.
    ASSERT_EQ(renames.size(), 1);
    EXPECT_EQ(renames.at(0).at(0).toString(), noteA);
    EXPECT_EQ(renames.at(0).at(1).toString(), "  Hi there \n");
    EXPECT_TRUE(state.lastUpdatedText().startsWith("Today "));
    // The refused "next" send made no request: only the first question reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
    // The time follows a change of language at once.
    i18n.changeLocale("de_DE");
    EXPECT_TRUE(state.lastUpdatedText().startsWith("Heute "))
        << state.lastUpdatedText().toStdString();
    // The language is set back so later checks do not depend on the German text.
    i18n.changeLocale("en_US");

    // A second exchange leaves the title alone.
    state.sendMessage("again");
    ASSERT_TRUE(waitIdle(state, noteA));
    EXPECT_EQ(state.messages()->count(), 4);
    EXPECT_EQ(renames.size(), 1);

    // Row 1 is the first reply; copying puts its text on the clipboard.
    ASSERT_TRUE(state.copyMessageContent(1));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hello!");
    // Deleting by the reply's index (3) removes that reply and its question, leaving the first
    // exchange.
    state.deleteMessagePair(3);
    EXPECT_EQ(state.messages()->count(), 2);
    state.clearAllMessages();
    EXPECT_EQ(state.messages()->count(), 0);
}

// Three refused sends: no note selected, a folder selected, and whitespace-only text.
TEST_F(ChatPageStateTest, BlankTextFolderOrNoNoteSendsNothing) {
    storeModels({ownModel("mine", "Mine")});
    ChatPageState state;
    state.loadModels();
    LogCapture log;
    // The field holds "kept" while sendMessage gets other text as its argument, so the check at
    // the end shows refused sends never clear the field.
    state.setMessageText("kept");
    state.sendMessage("hello");
    EXPECT_TRUE(log.contains("Cannot send message: No valid note selected"));
    state.selectNote(noteA, "Default", "Folder", true);
    state.sendMessage("hello");
    ASSERT_NO_FATAL_FAILURE(open(state, noteB));
    state.sendMessage(" \n\t ");
    EXPECT_EQ(state.messageText(), "kept");
    EXPECT_FALSE(state.busy());
    EXPECT_TRUE(server.requests().empty());
    // Selecting a folder opens no chat: only noteB is open.
    EXPECT_TRUE(state.openChatIds() == QStringList{noteB});
}

TEST_F(ChatPageStateTest, StopBeforeTheReplyKeepsTheQuestion) {
    // Four pieces 300 ms apart keep the stream alive long enough to stop it before any text
    // arrives.
    server.on("/v1/chat/completions", openaiReply({"a", "b", "c", "d"}, 300ms));
    storeModels({ownModel("mine", "Mine")});
    ChatPageState state;
    state.loadModels();
    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    state.sendMessage("question");
    ASSERT_TRUE(state.busy());
    state.clickOnSend(); // the stop button
    EXPECT_FALSE(state.busy());
    // Only the question row remains; no empty reply row is kept.
    EXPECT_EQ(state.messages()->count(), 1);
}

TEST_F(ChatPageStateTest, BusyChatFinishesInTheBackgroundAndIsDropped) {
    server.on("/v1/chat/completions", openaiReply({"slow ", "reply"}, 200ms));
    storeModels({ownModel("mine", "Mine")});
    ChatPageState state;
    state.loadModels();
    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    QSignalSpy renames(&state, &ChatPageState::renameRequested);
    state.sendMessage("question");

    // Switching notes does not stop the busy chat A: both stay open and the page shows noteB's
    // empty chat.
    ASSERT_NO_FATAL_FAILURE(open(state, noteB));
    EXPECT_EQ(state.openChatIds().size(), 2); // A keeps streaming
    EXPECT_EQ(state.messages()->count(), 0);
    // Once A finishes in the background and its reply is saved, its chat process is dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.chatProcess(noteA); }, 10000));
    EXPECT_TRUE(renames.isEmpty()); // only the chat on screen renames its note

    // An idle chat is dropped as soon as another note is selected.
    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    // Reopening A loads the reply that was saved in the background.
    ASSERT_EQ(state.messages()->count(), 2);
    EXPECT_EQ(state.messages()->rows().at(1).content, "slow reply");
    ASSERT_NO_FATAL_FAILURE(open(state, noteB));
    EXPECT_EQ(state.openChatIds(), QStringList{noteB});

    // Deleting the selected note closes its chat and clears the selection.
    state.notesDeleted({noteB});
    EXPECT_TRUE(state.openChatIds().isEmpty());
    EXPECT_TRUE(state.selectedNoteId().isEmpty());
    EXPECT_FALSE(state.chatSelected());
}

// A background chat whose reply could not be saved is kept, not dropped with
// the reply in it: reopened it shows the reply, and left again it is written.
TEST_F(ChatPageStateTest, ABackgroundReplyThatCouldNotBeSavedIsKept) {
    server.on("/v1/chat/completions", openaiReply({"slow ", "reply"}, 200ms));
    storeModels({ownModel("mine", "Mine")});
    ChatPageState state;
    state.loadModels();
    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    state.sendMessage("question");
    ASSERT_NO_FATAL_FAILURE(open(state, noteB));
    DatabaseService &store = DatabaseService::instance();
    const auto stored = [&] {
        const auto row = store.getConversation("Default", noteA);
        return row ? row->value("messages").toString() : QString();
    };
    {
        // While the FullDisk object lives, saves fail; the recorder collects any notice shown
        // meanwhile.
        NoticeRecorder notices;
        const FullDisk disk;
        // A QPointer becomes null if the chat is destroyed, so the wait cannot touch a deleted
        // object.
        const QPointer<ChatProcess> chat = state.chatProcess(noteA);
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat && !chat->isProcessing(); }, 10000));
        // Pending background saves finish and posted events are delivered, so the failure has been
        // handled before the checks.
        store.waitForBackgroundSaves();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(state.openChatIds().contains(noteA));
        EXPECT_FALSE(notices.keys().isEmpty()); // the failure was shown
    }
    // Ending the full-disk scope writes nothing by itself: the reply is still missing from
    // storage.
    EXPECT_FALSE(stored().contains("slow reply"));

    state.selectNote(noteA, "Default", "Chat", false); // still open: shown at once
    ASSERT_EQ(state.messages()->count(), 2);
    EXPECT_EQ(state.messages()->rows().at(1).content, "slow reply");
    ASSERT_NO_FATAL_FAILURE(open(state, noteB));
    // Leaving the chat again writes the kept reply and then drops the chat.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.chatProcess(noteA); }, 5000));
    EXPECT_TRUE(stored().contains("slow reply"));
}

// Deleted from the tree while its reply streams: the chat stops, nothing of
// it is written again and no failure is shown; restored, it holds what was
// saved before.
TEST_F(ChatPageStateTest, AChatDeletedWhileItsReplyStreamsStaysDeleted) {
    // Five pieces 150 ms apart: the note is deleted after the first piece, while the rest would
    // still be streaming.
    server.on("/v1/chat/completions", openaiReply({"a ", "b ", "c ", "d ", "e"}, 150ms));
    storeModels({ownModel("mine", "Mine")});
    ChatPageState state;
    state.loadModels();
    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    NoticeRecorder notices;
    state.sendMessage("question");
    ASSERT_TRUE(waitForReplyText(state));
    DatabaseService &store = DatabaseService::instance();
    const QPointer<ChatProcess> chat = state.chatProcess(noteA);
    // The note is moved to the trash first, as the tree does, and then the page is told of the
    // deletion.
    const QString trashId = store.trashNote("Default", noteA);
    state.notesDeleted({noteA});
    // The chat process is destroyed once the deletion reaches it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.isNull(); }, 5000));
    QTest::qWait(1000); // past the reply's end, had it gone on
    store.waitForBackgroundSaves();
    QCoreApplication::sendPostedEvents();
    // A trashed note can no longer be read from its notebook, and it has no conversation row
    // there.
    EXPECT_THROW(store.getNote("Default", noteA), AppError);
    EXPECT_EQ(store.getConversation("Default", noteA), std::nullopt);
    // No failure notice may appear for the aborted stream or for a save that did not happen.
    EXPECT_TRUE(notices.keys().isEmpty()) << notices.keys().join(", ").toStdString();

    // Restoring brings back the conversation saved when the question was sent.
    store.restoreTrash("Default", trashId);
    const auto row = store.getConversation("Default", noteA);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->value("messages").toString().contains("question"));
}

TEST_F(ChatPageStateTest, OpeningAChatFollowsItsModel) {
    storeModels({ownModel("a", "A"), ownModel("b", "B")});
    DatabaseService::instance().saveConversation(
        "Default", noteB, "b",
        R"([{"role":"user","content":"q"},{"role":"assistant","content":"r"}])");
    ChatPageState state;
    state.loadModels();
    // noteA has no stored conversation, so the selection stays on the default "a".
    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    EXPECT_EQ(state.selectedModelId(), "a");
    // noteB's stored conversation names model "b", so opening it selects "b" and takes the given
    // title.
    ASSERT_NO_FATAL_FAILURE(open(state, noteB, "B chat"));
    EXPECT_EQ(state.selectedModelId(), "b");
    EXPECT_EQ(state.selectedNoteTitle(), "B chat");
    // A stored reply names no model: it is labelled with the selected one.
    EXPECT_EQ(state.messages()->data(state.messages()->index(1), MessageListModel::SenderRole),
              "B");
    // A rename of the selected note updates the shown title.
    state.noteTitleChanged(noteB, "Renamed");
    EXPECT_EQ(state.selectedNoteTitle(), "Renamed");
}

TEST_F(ChatPageStateTest, LoadingEndsWhenTheFirstConfigurationCheckEnds) {
    // With "start_max_window" set, startup requests window placement once with true.
    AppSetting::setUserBoolConfig("start_max_window", true);
    storeModels({ownModel("a", "A")});
    ChatPageState state;
    QSignalSpy placement(&state, &ChatPageState::windowPlacementRequested);
    // The page starts out loading, before initializeApp is called.
    EXPECT_TRUE(state.isLoading());
    state.initializeApp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isLoading(); }, 10000));
    ASSERT_EQ(placement.size(), 1);
    EXPECT_TRUE(placement.at(0).at(0).toBool());
    EXPECT_EQ(state.selectedModelId(), "a");
}

// The chat the note tree will select is open from initializeApp on, before
// any tree exists, so the first frame can show it; the tree selecting it
// afterwards leaves the page as it is.
TEST_F(ChatPageStateTest, StartOpensTheRememberedChatBeforeTheTree) {
    storeModels({ownModel("a", "A")});
    DatabaseService::instance().saveConversation(
        "Default", noteB, "a",
        R"([{"role":"user","content":"q"},{"role":"assistant","content":"r"}])");
    AppSetting::setUserStringConfig("last_notebook_id", "Default");
    AppSetting::setUserStringConfig("last_note_id_Default", noteB);
    ChatPageState state;
    // The remembered note is selected synchronously inside initializeApp, before any tree exists;
    // its messages load shortly after.
    state.initializeApp();
    EXPECT_EQ(state.selectedNoteId(), noteB);
    EXPECT_EQ(state.selectedNoteTitle(), "Chat B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.messages()->count() == 2; }, 2000));

    // The spy watches for a reload of the message list.
    QSignalSpy reset(state.messages(), &QAbstractItemModel::modelReset);
    state.selectNote(noteB, "Default", "Chat B", false);
    // The tree selecting the same note again does not reset the list.
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(state.messages()->count(), 2);
}

// Where the tree would choose another item, the page waits for the tree, and
// never opens a notebook that does not exist (that would make its file).
TEST_F(ChatPageStateTest, StartOpensNoChatTheTreeWouldNot) {
    Note folder;
    folder.title = "Folder";
    folder.isFolder = 1;
    folder.createdAt = folder.updatedAt = TimeStamp::now();
    // A folder note, used as a remembered item the tree would not open as a chat.
    const QString folderId = DatabaseService::instance().insertNote("Default", folder);
    const struct {
        const char *notebook;
        QString note;
        const char *what;
    } cases[] = {
        {"Gone", noteA, "a notebook deleted since"},
        {"Default", "no-such-note", "a chat deleted since"},
        {"Default", folderId, "a folder"},
        {"Default", "", "nothing remembered"},
    };
    // Each case remembers something the tree would not open as a chat, so startup leaves the
    // selection empty.
    for (const auto &c : cases) {
        AppSetting::setUserStringConfig("last_notebook_id", c.notebook);
        AppSetting::setUserStringConfig(QStringLiteral("last_note_id_") + c.notebook, c.note);
        ChatPageState state;
        state.initializeApp();
        EXPECT_TRUE(state.selectedNoteId().isEmpty()) << c.what;
    }
    // Checking the "Gone" notebook must not have created its file.
    EXPECT_FALSE(QFileInfo::exists(DatabaseService::instance().notebookFilePath("Gone")));
}

TEST_F(ChatPageStateTest, FirstRunOffersExactlyTheModelsTheDownloadEnabled) {
    // A relay is set so relay-keyed downloaded models can be offered; both download URLs point at
    // the fake server.
    AppSetting::setUserStringConfig("proxy_urls", "https://relay.example");
    AppSetting::setUserStringConfig("downCfgUrl", server.baseUrl() + "/verbisle/cfgmac.json");
    AppSetting::setUserStringConfig("downModelsUrl", server.baseUrl() + "/verbisle/models.json");
    // The configuration lists "b" as disabled at first run.
    server.on("/verbisle/cfgmac.json",
              Reply::json(R"({"status":1,"configs":[{"name":"modelsVersion","value":2},)"
                          R"({"name":"defaultInitDisableModels","value":"b"}]})"));
    server.on("/verbisle/models.json",
              Reply::json(R"({"status":1,"models":[{"id":"a","productName":"A"},)"
                          R"({"id":"b","productName":"B"}]})"));
    ChatPageState state;
    // An earlier test of this process may have ended loading already: the
    // check's end is what counts.
    QSignalSpy checked(&BackgroundService::instance(), &BackgroundService::checkFinished);
    state.initializeApp();
    // Both conditions are needed: loading may already be over from an earlier test, so the check's
    // own finish is awaited too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isLoading() && checked.size() > 0; }, 10000));
    QStringList offered;
    for (const QVariant &model : state.models())
        offered << model.toMap().value("id").toString();
    // Of the downloaded "a" and "b", only "a" is offered, matching the disabled list.
    EXPECT_EQ(offered, QStringList{"a"});
    EXPECT_EQ(state.selectedModelId(), "a");
}

// A notebook about to be renamed stops and lets go of its chats, keeping what
// streamed, so nothing writes under its old name afterwards.
TEST_F(ChatPageStateTest, ReleasingANotebookStopsAndSavesItsChats) {
    // Three pieces 300 ms apart, so the stream is released after "partial " and before "never".
    server.on("/v1/chat/completions", openaiReply({"partial ", "reply ", "never"}, 300ms));
    storeModels({ownModel("mine", "Mine")});
    ChatPageState state;
    state.loadModels();
    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    state.sendMessage("question");
    ASSERT_TRUE(waitForReplyText(state));

    // Releasing the notebook stops its chats, saves what streamed, and clears the selection.
    state.releaseNotebook("Default");
    EXPECT_TRUE(state.openChatIds().isEmpty());
    EXPECT_TRUE(state.selectedNoteId().isEmpty());
    DatabaseService &store = DatabaseService::instance();
    store.renameNotebook("Default", "Moved");
    // Long enough for the stopped stream's next pieces to have come had it gone on.
    QTest::qWait(700); // past the next piece the stopped stream would have sent
    // Nothing was written under the old notebook name after the rename.
    EXPECT_FALSE(QFile::exists(store.notebookFilePath("Default")));
    const auto row = store.getConversation("Moved", noteA);
    ASSERT_TRUE(row);
    const QString saved = row->value("messages").toString();
    EXPECT_TRUE(saved.contains("question"));
    EXPECT_TRUE(saved.contains("partial"));
    // The saved conversation holds the question and the part that streamed before the release, and
    // nothing after it.
    EXPECT_FALSE(saved.contains("never"));
}

// Files and the clipboard's picture become attachments (each refusal a notice
// of its own); sending takes them with the message, a refused send keeps them,
// and the sent message lists them for its thumbnails.
TEST_F(ChatPageStateTest, AttachmentsGoWithTheNextMessage) {
    server.on("/v1/chat/completions", openaiReply({"nice"}));
    AIModel seeing = ownModel("seeing", "Seeing");
    seeing.vision = true;
    storeModels({ownModel("mine", "Mine"), seeing});
    ChatPageState state;
    state.loadModels();
    ASSERT_TRUE(state.chooseModel("mine"));
    // modelSeesImages follows the model's vision flag.
    EXPECT_FALSE(state.modelSeesImages());
    ASSERT_TRUE(state.chooseModel("seeing"));
    EXPECT_TRUE(state.modelSeesImages());

    // Writes the bytes into the temporary home and returns a file URL for it.
    const auto file = [this](const QString &name, const QByteArray &bytes) {
        const QString path = QDir(homePath()).filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QUrl::fromLocalFile(path);
    };
    const QByteArray png = imageBytes(QSize(6, 4), "png");
    NoticeRecorder notices;
    QSignalSpy changed(&state, &ChatPageState::attachmentsChanged);
    // Inputs: a PNG, a text file, a missing file, and a second copy of the same PNG bytes.
    state.attachFiles({file("a.png", png), file("notes.txt", "text"),
                       QUrl::fromLocalFile(QDir(homePath()).filePath("gone.png")),
                       file("copy.png", png)});
    ASSERT_EQ(state.attachments().size(), 1); // the same picture twice is one
    // Each attachment URL points into the chat images folder under the stored name listed by
    // attachedImages.
    EXPECT_EQ(QUrl(state.attachments()[0]).toLocalFile(),
              QDir(ChatImages::folder()).filePath(state.attachedImages()[0]));
    // One notice per refusal, in input order; the duplicate picture produces no notice.
    EXPECT_EQ(notices.keys(), QStringList({"notice.image.wrong_type", "notice.image.unreadable"}));
    EXPECT_TRUE(notices.at(0).detail.contains("notes.txt"));

    QGuiApplication::clipboard()->setText("words");
    // Clipboard text without an image attaches nothing.
    EXPECT_FALSE(state.attachClipboardImage());
    QImage pasted(3, 3, QImage::Format_RGB32);
    pasted.fill(Qt::green);
    QGuiApplication::clipboard()->setImage(pasted);
    EXPECT_TRUE(state.attachClipboardImage());
    ASSERT_EQ(state.attachments().size(), 2);
    // A pasted image is stored as a PNG.
    EXPECT_TRUE(state.attachedImages()[1].endsWith(".png"));
    state.removeAttachment(1);
    // An out-of-range index is ignored, so only the pasted picture is removed.
    state.removeAttachment(5);
    EXPECT_EQ(state.attachments().size(), 1);

    // The filter joins the given label with the accepted picture extensions.
    EXPECT_EQ(state.imageNameFilters("Pictures"),
              QStringList({"Pictures (*.png *.jpg *.jpeg *.webp *.gif)"}));

    // No chat selected: the send is refused and the pictures stay.
    state.sendMessage("");
    EXPECT_EQ(state.attachments().size(), 1);

    ASSERT_NO_FATAL_FAILURE(open(state, noteA));
    const QStringList urls = state.attachments();
    QSignalSpy renames(&state, &ChatPageState::renameRequested);
    // An empty text with pictures still sends; the attachment list is emptied at once.
    state.sendMessage(""); // pictures alone are a message, and leave the title alone
    EXPECT_TRUE(state.attachments().isEmpty());
    ASSERT_TRUE(waitIdle(state, noteA));
    ASSERT_EQ(state.messages()->count(), 2);
    // The question row lists the sent picture URLs for its thumbnails; the reply row has none.
    EXPECT_EQ(state.messages()->data(state.messages()->index(0), MessageListModel::ImageUrlsRole),
              urls);
    EXPECT_EQ(state.messages()->data(state.messages()->index(1), MessageListModel::ImageUrlsRole),
              QStringList());
    const nlohmann::json sent = nlohmann::json::parse(server.requests().back().body);
    // The last message sent to the server starts with an image_url content part.
    EXPECT_EQ(sent["messages"].back()["content"][0]["type"], "image_url");
    EXPECT_EQ(changed.size(), 4); // attach, paste, remove, send: no more
    EXPECT_TRUE(renames.isEmpty());

    // The button sends the field's text, which it clears on the way; to a
    // model not known to see pictures, only once the user agrees.
    QSignalSpy asked(&state, &ChatPageState::visionQuestionRequested);
    ASSERT_TRUE(state.chooseModel("mine"));
    state.attachFiles({file("a.png", png)});
    state.setMessageText("And this one?");
    state.clickOnSend();
    // The page asks about the model "Mine" and sends nothing meanwhile.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][0], "Mine");
    EXPECT_EQ(state.messages()->count(), 2);
    // Calling sendMessage directly, as after the user agrees, sends the text with the picture and
    // empties the field.
    state.sendMessage(state.messageText());
    EXPECT_EQ(state.messageText(), "");
    // Enter while the reply streams neither sends nor stops it.
    state.setMessageText("Too soon");
    // sendField while busy keeps the text in the field.
    state.sendField();
    ASSERT_TRUE(waitIdle(state, noteA));
    ASSERT_EQ(state.messages()->count(), 4);
    EXPECT_EQ(state.messages()->data(state.messages()->index(2), MessageListModel::ContentRole),
              "And this one?");
    EXPECT_EQ(state.messages()->data(state.messages()->index(3), MessageListModel::ContentRole),
              "nice");
    EXPECT_EQ(state.messageText(), "Too soon");
    // The picture went with the sent message, so nothing stays attached.
    EXPECT_TRUE(state.attachments().isEmpty());
}
