#include "store_test.h"

#include "app_error.h"

#include <QCoreApplication>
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
    static QString stored(const QString &chatId) {
        return sqliteIn(kBook, "SELECT messages FROM conversations WHERE titleitem_id = '" +
                                   chatId + "';");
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
