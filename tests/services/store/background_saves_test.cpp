#include "store_test.h"

#include "app_error.h"
#include "user_notices.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {
const QString kBook = QStringLiteral("Book");
} // namespace

class BackgroundSavesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store().initialize();
        store().initializeNotebookDb(kBook);
        chat = addItem(kBook, "Chat");
    }

    // Every `done` is heard while this test still exists.
    void TearDown() override {
        store().waitForBackgroundSaves();
        QCoreApplication::sendPostedEvents();
        StoreTest::TearDown();
    }

    // Queues a save and collects what its `done` hears.
    void save(const QString &chatId, const QString &messages) {
        store().saveConversationInBackground(kBook, chatId, {"m", messages.toUtf8(), {}, {}, {}},
                                             [this](const QString &error) { heard << error; });
    }
    // Saves the chat in the background and waits for the outcome: "" or the error.
    QString saveAndWait(ConversationSave conversation) {
        std::optional<QString> outcome;
        store().saveConversationInBackground(kBook, chat, std::move(conversation),
                                             [&](const QString &error) { outcome = error; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
        return outcome.value_or("no outcome");
    }
    // The chat's first row.
    static QString stored(const QString &chatId) {
        return sqliteIn(kBook, "SELECT messages FROM conversations WHERE titleitem_id = '" +
                                   chatId + "' ORDER BY rowid LIMIT 1;");
    }

    QString chat;
    QStringList heard;
};

TEST_F(BackgroundSavesTest, ReadsAndOtherCallsSeeEverySaveQueuedBefore) {
    const QString other = addItem(kBook, "Other");
    save(chat, "[1]");
    save(other, "[2]");
    save(chat, "[3]");
    // Any call of the store waits for what was queued before it.
    const auto row = store().getConversation(kBook, chat);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("messages"), "[3]");
    EXPECT_EQ(stored(other), "[2]");
    EXPECT_EQ(sqliteIn(kBook, "SELECT count(*) FROM conversations;"), "2");
    // A save made after a note is deleted cannot bring its conversation back.
    save(other, "[4]");
    store().deleteNote(kBook, other);
    EXPECT_EQ(sqliteIn(kBook, "SELECT count(*) FROM conversations;"), "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 3; }, 2000));
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](const QString &e) {
        return e.isEmpty();
    })) << heard.join(" | ").toStdString();
}

// The caller goes on while the file is locked by another program; saves queued
// meanwhile collapse into the newest, which lands once the lock is gone.
TEST_F(BackgroundSavesTest, LockedFileHoldsOnlyTheWriter) {
    store().saveConversation(kBook, chat, "m", "[0]");
    sqliteIn(kBook, "CREATE TABLE writes (n); CREATE TRIGGER counted AFTER UPDATE ON "
                    "conversations BEGIN INSERT INTO writes VALUES (1); END;");
    {
        QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
        locker.setDatabaseName(fileOf(kBook));
        ASSERT_TRUE(locker.open());
        QSqlQuery lock(locker);
        ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE"));
        for (int i = 1; i <= 10; ++i)
            save(chat, QString("[%1]").arg(i));
        QTest::qWait(300);
        ASSERT_TRUE(lock.exec("SELECT messages FROM conversations"));
        ASSERT_TRUE(lock.next());
        EXPECT_EQ(lock.value(0), "[0]");
        ASSERT_TRUE(lock.exec("COMMIT"));
    }
    QSqlDatabase::removeDatabase("locker");
    store().waitForBackgroundSaves();
    EXPECT_EQ(stored(chat), "[10]");
    EXPECT_LE(sqliteIn(kBook, "SELECT count(*) FROM writes;").toInt(), 2);
}

TEST_F(BackgroundSavesTest, FailedWriteIsReportedAndLaterSavesStillLand) {
    store().saveConversation(kBook, chat, "m", "[0]");
    sqliteIn(kBook, "CREATE TRIGGER full BEFORE UPDATE ON conversations BEGIN "
                    "SELECT RAISE(ABORT, 'database or disk is full'); END;");
    save(chat, "[1]");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, 2000));
    EXPECT_TRUE(heard.first().contains("database or disk is full")) << heard.first().toStdString();
    EXPECT_EQ(stored(chat), "[0]");

    sqliteIn(kBook, "DROP TRIGGER full;");
    save(chat, "[2]");
    store().waitForBackgroundSaves();
    EXPECT_EQ(stored(chat), "[2]");
}

TEST_F(BackgroundSavesTest, UnusableNotebookFailsAtOnce) {
    EXPECT_THROW(
        store().saveConversationInBackground("../outside", chat, {"m", "[]", {}, {}, {}}, {}),
        AppError);
}

TEST_F(BackgroundSavesTest, ARowChangedElsewhereIsMergedOrKeptAside) {
    QStringList mergedFrom;
    const auto merging = [&](const std::optional<QByteArray> &result) {
        return [&mergedFrom, result](const QByteArray &storedText) {
            mergedFrom << QString::fromUtf8(storedText);
            return result;
        };
    };
    const auto stamp = std::make_shared<ConversationStamp>();
    EXPECT_EQ(saveAndWait({"m", "[1]", stamp, merging("[never]"), {}}), "");
    EXPECT_EQ(sqliteIn(kBook, "SELECT updated_at FROM conversations;"), stamp->get());
    EXPECT_TRUE(mergedFrom.isEmpty()); // a new row: nothing to merge

    // Unchanged since this writer's last save: written as it is.
    saveAndWait({"m", "[2]", stamp, merging("[never]"), {}});
    EXPECT_TRUE(mergedFrom.isEmpty());
    EXPECT_EQ(stored(chat), "[2]");

    // Another writer was here: the merge decides.
    sqliteIn(kBook, "UPDATE conversations SET messages = '[2,\"theirs\"]', "
                    "updated_at = 'elsewhere';");
    saveAndWait({"m", "[3]", stamp, merging("[3,\"theirs\"]"), {}});
    EXPECT_EQ(mergedFrom, QStringList({"[2,\"theirs\"]"}));
    EXPECT_EQ(stored(chat), "[3,\"theirs\"]");

    // Text that cannot be read is kept before ours goes over it.
    sqliteIn(kBook, "UPDATE conversations SET messages = '[{broken', updated_at = 'elsewhere';");
    saveAndWait({"m", "[4]", stamp, merging(std::nullopt), {}});
    EXPECT_EQ(stored(chat), "[4]");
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
TEST_F(BackgroundSavesTest, DuplicateRowsInOldFilesDoNotFailASave) {
    sqliteIn(kBook, "INSERT INTO conversations VALUES ('a', '" + chat +
                        "', '[\"a\"]', 'm', 't', 't'); INSERT INTO conversations VALUES ('b', '" +
                        chat + "', '[\"b\"]', 'm', 't', 't');");
    EXPECT_EQ(saveAndWait({"m", "[\"new\"]", {}, {}, {}}), "");
    EXPECT_EQ(sqliteIn(kBook, "SELECT id || messages FROM conversations ORDER BY rowid;"),
              "a[\"new\"]\nb[\"b\"]");
    EXPECT_EQ(store().getConversation(kBook, chat)->value("messages"), "[\"new\"]");
}

TEST_F(BackgroundSavesTest, FailedBackgroundWritesArePostedByWhatWasNotSaved) {
    store().saveConversation(kBook, chat, "m", "[0]");
    sqliteIn(kBook, "CREATE TRIGGER full BEFORE UPDATE ON conversations BEGIN "
                    "SELECT RAISE(ABORT, 'database or disk is full'); END; "
                    "CREATE TRIGGER full2 BEFORE UPDATE ON titleitems BEGIN "
                    "SELECT RAISE(ABORT, 'database or disk is full'); END;");
    QSignalSpy notices(&UserNotices::instance(), &UserNotices::posted);
    EXPECT_TRUE(saveAndWait({"m", "[1]", {}, {}, {}}).contains("database or disk is full"));
    store().updateNoteTitleInBackground(kBook, chat, "New title", {});
    store().waitForBackgroundSaves();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }, 2000));
    EXPECT_EQ(notices[0][0], "notice.not_saved.conversation");
    EXPECT_EQ(notices[1][0], "notice.not_saved.title");
    EXPECT_EQ(notices[1][1], "The new title was not saved");
    EXPECT_TRUE(notices[1][2].toString().contains("database or disk is full"));
    EXPECT_EQ(stored(chat), "[0]");
}
