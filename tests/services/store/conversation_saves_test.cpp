#include "store_test.h"

#include "app_error.h"
#include "user_notices.h"

#include <QSignalSpy>
#include <QTest>

namespace {
const QString kBook = QStringLiteral("Book");
} // namespace

class ConversationSavesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store().initialize();
        store().initializeNotebookDb(kBook);
        chat = addItem(kBook, "Chat");
    }

    // Saves in the background and waits for the outcome: "" or the error.
    QString save(ConversationSave conversation) {
        std::optional<QString> outcome;
        store().saveConversationInBackground(kBook, chat, std::move(conversation),
                                             [&](const QString &error) { outcome = error; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
        return outcome.value_or("no outcome");
    }
    QString stored() const {
        return sqliteIn(kBook, "SELECT messages FROM conversations WHERE titleitem_id = '" + chat +
                                   "' ORDER BY rowid LIMIT 1;");
    }

    QString chat;
};

TEST_F(ConversationSavesTest, ARowChangedElsewhereIsMergedOrKeptAside) {
    QStringList mergedFrom;
    const auto merging = [&](std::optional<QByteArray> result) {
        return [&mergedFrom, result](const QByteArray &storedText) {
            mergedFrom << QString::fromUtf8(storedText);
            return result;
        };
    };
    const auto stamp = std::make_shared<ConversationStamp>();
    EXPECT_EQ(save({"m", "[1]", stamp, merging("[never]"), {}}), "");
    EXPECT_EQ(sqliteIn(kBook, "SELECT updated_at FROM conversations;"), stamp->get());
    EXPECT_TRUE(mergedFrom.isEmpty()); // a new row: nothing to merge

    // Unchanged since this writer's last save: written as it is.
    save({"m", "[2]", stamp, merging("[never]"), {}});
    EXPECT_TRUE(mergedFrom.isEmpty());
    EXPECT_EQ(stored(), "[2]");

    // Another writer was here: the merge decides.
    sqliteIn(kBook, "UPDATE conversations SET messages = '[2,\"theirs\"]', "
                    "updated_at = 'elsewhere';");
    save({"m", "[3]", stamp, merging("[3,\"theirs\"]"), {}});
    EXPECT_EQ(mergedFrom, QStringList({"[2,\"theirs\"]"}));
    EXPECT_EQ(stored(), "[3,\"theirs\"]");

    // Text that cannot be read is kept before ours goes over it.
    sqliteIn(kBook, "UPDATE conversations SET messages = '[{broken', updated_at = 'elsewhere';");
    save({"m", "[4]", stamp, merging(std::nullopt), {}});
    EXPECT_EQ(stored(), "[4]");
    const auto kept = store().getKeptConversations(kBook, chat);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].value("messages"), "[{broken");
    EXPECT_EQ(sqliteIn(kBook, "SELECT typeof(messages) FROM conversations;"), "text");
    EXPECT_EQ(sqliteIn(kBook, "SELECT count(*) FROM conversations;"), "1");

    // Deleting the note takes its kept text along.
    store().deleteNote(kBook, chat);
    EXPECT_TRUE(store().getKeptConversations(kBook, chat).isEmpty());
}

// Files written by earlier versions may hold two rows for one chat.
TEST_F(ConversationSavesTest, DuplicateRowsInOldFilesDoNotFailASave) {
    sqliteIn(kBook, "INSERT INTO conversations VALUES ('a', '" + chat +
                        "', '[\"a\"]', 'm', 't', 't'); INSERT INTO conversations VALUES ('b', '" +
                        chat + "', '[\"b\"]', 'm', 't', 't');");
    EXPECT_EQ(save({"m", "[\"new\"]", {}, {}, {}}), "");
    EXPECT_EQ(sqliteIn(kBook, "SELECT id || messages FROM conversations ORDER BY rowid;"),
              "a[\"new\"]\nb[\"b\"]");
    EXPECT_EQ(store().getConversation(kBook, chat)->value("messages"), "[\"new\"]");
}

TEST_F(ConversationSavesTest, FailedBackgroundWritesArePostedByWhatWasNotSaved) {
    store().saveConversation(kBook, chat, "m", "[0]");
    sqliteIn(kBook, "CREATE TRIGGER full BEFORE UPDATE ON conversations BEGIN "
                    "SELECT RAISE(ABORT, 'database or disk is full'); END; "
                    "CREATE TRIGGER full2 BEFORE UPDATE ON titleitems BEGIN "
                    "SELECT RAISE(ABORT, 'database or disk is full'); END;");
    QSignalSpy notices(&UserNotices::instance(), &UserNotices::posted);
    EXPECT_TRUE(save({"m", "[1]", {}, {}, {}}).contains("database or disk is full"));
    store().updateNoteTitleInBackground(kBook, chat, "New title", {});
    store().waitForBackgroundSaves();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }, 2000));
    EXPECT_EQ(notices[0][0], "notice.not_saved.conversation");
    EXPECT_EQ(notices[1][0], "notice.not_saved.title");
    EXPECT_EQ(notices[1][1], "The new title was not saved");
    EXPECT_TRUE(notices[1][2].toString().contains("database or disk is full"));
    EXPECT_EQ(stored(), "[0]");
}
