/*
 * Tests the notebook trash: moving an item's subtree and its conversations into trash tables,
 * listing entries, restoring, deleting for good, emptying, expiry when a notebook is opened,
 * rollback on failure, and dropping saves to a trashed chat. treeRows and trashRows read raw table
 * contents, so a restore must give back identical rows and leave the trash tables empty. found
 * runs every search through both the Index and the Scan method and requires the same titles, so
 * each search check also shows the index tracks trashing and restoring.
 */
#include "store_test.h"

#include "app_error.h"

#include <QDateTime>

namespace {
const QString kNewest = QStringLiteral("updated_at DESC");
} // namespace

class TrashTest : public BookTest {
protected:
    // Every row of the tree's tables, as the file holds them.
    static QString treeRows() {
        // SELECT * includes any extra column a file has, such as system_prompt in the first test.
        return sql(
            "SELECT * FROM titleitems ORDER BY id; SELECT * FROM conversations ORDER BY id;");
    }
    // Three counts, one per line: entries, trashed items and trashed conversations.
    static QString trashRows() {
        return sql("SELECT count(*) FROM trash_entries; SELECT count(*) FROM trash_titleitems; "
                   "SELECT count(*) FROM trash_conversations;");
    }
    // Titles found both through the search index and by reading every text.
    static QStringList found(const QString &text) {
        const QStringList indexed =
            titles(store().searchNotes(kBook, text, DatabaseService::SearchMethod::Index));
        EXPECT_EQ(indexed,
                  titles(store().searchNotes(kBook, text, DatabaseService::SearchMethod::Scan)));
        return indexed;
    }
};

TEST_F(TrashTest, TrashThenRestoreGivesBackTheSameRows) {
    const QString keep = addItem(kBook, "Keep zebra");
    const QString top = addItem(kBook, "Top", "0", true);
    const QString sub = addItem(kBook, "Sub", top, true);
    const QString inTop = addItem(kBook, "In top", top);
    const QString inSub = addItem(kBook, "In sub", sub, false, "zebra notes");
    store().saveConversation(kBook, inTop, "m", R"([{"role":"user","content":"a zebra"}])");
    store().saveConversation(kBook, inSub, "m", "[]");
    // A column only some files have travels with the rows.
    sql("ALTER TABLE conversations ADD COLUMN system_prompt TEXT; UPDATE conversations SET "
        "system_prompt = 'be brief' WHERE titleitem_id = '" +
        inSub + "';");
    const QString before = treeRows();
    ASSERT_EQ(found("zebra"), QStringList({"In sub", "In top", "Keep zebra"}));

    // trashNote returns the id of the new trash entry, which differs from the item id.
    const QString trashId = store().trashNote(kBook, top);
    EXPECT_EQ(titles(store().getNotes(kBook, "0", kNewest)), QStringList({"Keep zebra"}));
    EXPECT_TRUE(store().getNotes(kBook, top, kNewest).isEmpty());
    EXPECT_EQ(found("zebra"), QStringList({"Keep zebra"}));
    // "%" matches only Keep, so trashed items leave both search methods.
    EXPECT_EQ(found("%"), QStringList({"Keep zebra"}));
    EXPECT_EQ(store().getConversation(kBook, inTop), std::nullopt);
    // One entry holding four items (Top, Sub, In top, In sub) and two conversations.
    EXPECT_EQ(trashRows(), "1\n4\n2");

    const QList<TrashEntry> entries = store().trashEntries(kBook);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].trashId, trashId);
    EXPECT_EQ(entries[0].itemId, top);
    EXPECT_EQ(entries[0].title, "Top");
    EXPECT_TRUE(entries[0].isFolder);
    // chatCount counts the conversations in the whole subtree. folderTitle is empty because Top
    // sat at the top level.
    EXPECT_EQ(entries[0].chatCount, 2);
    EXPECT_EQ(entries[0].folderTitle, std::nullopt);
    EXPECT_LE(qAbs(entries[0].deletedAt.toDateTime().secsTo(QDateTime::currentDateTime())), 5);

    // The restore returns the top item back under its old parent.
    const Note restored = store().restoreTrash(kBook, trashId);
    EXPECT_EQ(restored.id, top);
    EXPECT_EQ(restored.parentId, "0");
    EXPECT_EQ(treeRows(), before);
    EXPECT_EQ(found("zebra"), QStringList({"In sub", "In top", "Keep zebra"}));
    EXPECT_EQ(trashRows(), "0\n0\n0");
    EXPECT_TRUE(store().trashEntries(kBook).isEmpty());
    // An entry cannot be restored twice, and trashing an unknown id throws.
    EXPECT_THROW(store().restoreTrash(kBook, trashId), AppError);
    EXPECT_THROW(store().trashNote(kBook, "missing"), AppError);
}

// Where a chat comes back when the folder it was in went meanwhile.
TEST_F(TrashTest, RestoreGoesToTheTopLevelWhenItsFolderIsGone) {
    // Each case runs meanwhile on the chat's folder between trashing the chat and restoring it.
    struct Case {
        const char *name;
        std::function<void(const QString &folder)> meanwhile;
        bool folderStays;
    };
    const QList<Case> cases = {
        {"folder stays", [](const QString &) {}, true},
        {"folder trashed", [](const QString &f) { store().trashNote(kBook, f); }, false},
        {"folder deleted for good", [](const QString &f) { store().deleteNote(kBook, f); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = addItem(kBook, "Folder", "0", true);
        const QString chat = addItem(kBook, "Chat", folder);
        store().saveConversation(kBook, chat, "m", "[\"kept\"]");
        const QString trashId = store().trashNote(kBook, chat);
        EXPECT_EQ(store().trashEntries(kBook).first().folderTitle,
                  std::optional<QString>("Folder"));
        c.meanwhile(folder);
        // folderTitle is kept only while the folder is live; a trashed folder counts as gone.
        EXPECT_EQ(store().trashEntries(kBook).first().folderTitle,
                  c.folderStays ? std::optional<QString>("Folder") : std::nullopt);

        const Note restored = store().restoreTrash(kBook, trashId);
        // The chat returns to its folder if it still exists, and to "0" otherwise.
        EXPECT_EQ(restored.parentId, c.folderStays ? folder : "0");
        EXPECT_EQ(store().getConversation(kBook, chat)->value("messages"), "[\"kept\"]");
        // Exactly one "Chat" under the parent, so the restore adds no duplicate.
        EXPECT_EQ(titles(store().getNotes(kBook, restored.parentId, kNewest)).count("Chat"), 1);

        // Clears the trash and both tables so the next case starts empty.
        store().emptyTrash(kBook);
        sql("DELETE FROM titleitems; DELETE FROM conversations;");
    }
}

TEST_F(TrashTest, DeleteForGoodAndEmptyRemoveEntriesWithEverythingKeptForThem) {
    const QString a = addItem(kBook, "A");
    const QString b = addItem(kBook, "B", "0", true);
    const QString inB = addItem(kBook, "In B", b);
    const QString c = addItem(kBook, "C");
    store().saveConversation(kBook, inB, "m", "[]");
    // Rows in kept_conversations for inB and c. The checks below show that dropping a trash entry
    // also removes these rows for its items.
    sql("CREATE TABLE kept_conversations (id TEXT NOT NULL, titleitem_id TEXT NOT NULL, "
        "messages TEXT, model_id TEXT, created_at TEXT, updated_at TEXT, kept_at TEXT NOT NULL); "
        "INSERT INTO kept_conversations VALUES ('k1', '" +
        inB +
        "', 'x', 'm', '', '', ''), "
        "('k2', '" +
        c + "', 'y', 'm', '', '', '');");
    store().trashNote(kBook, a);
    const QString trashB = store().trashNote(kBook, b);
    store().trashNote(kBook, c);
    // A future deleted_at makes C the newest entry, so the listing is C, then B, then A.
    sql("UPDATE trash_entries SET deleted_at = '2030-01-01T00:00:00.000' WHERE item_id = '" + c +
        "';");
    EXPECT_EQ(titles(store().trashEntries(kBook)), QStringList({"C", "B", "A"}));

    store().deleteTrash(kBook, trashB);
    EXPECT_EQ(titles(store().trashEntries(kBook)), QStringList({"C", "A"}));
    // Two entries, two items (A and C), and no conversations left in the trash tables.
    EXPECT_EQ(trashRows(), "2\n2\n0");
    EXPECT_EQ(sql("SELECT id FROM kept_conversations;"), "k2");
    EXPECT_THROW(store().restoreTrash(kBook, trashB), AppError);

    // Emptying removes every entry and k2, and restores nothing to titleitems.
    store().emptyTrash(kBook);
    EXPECT_TRUE(store().trashEntries(kBook).isEmpty());
    EXPECT_EQ(trashRows(), "0\n0\n0");
    EXPECT_EQ(sql("SELECT count(*) FROM kept_conversations; SELECT count(*) FROM titleitems;"),
              "0\n0");
}

TEST_F(TrashTest, EntriesOlderThanThirtyDaysGoWhenTheNotebookIsOpened) {
    const QString old = addItem(kBook, "Old");
    const QString recent = addItem(kBook, "Recent");
    store().saveConversation(kBook, old, "m", "[]");
    store().trashNote(kBook, old);
    store().trashNote(kBook, recent);
    const auto daysAgo = [](int days) {
        return TimeStamp::fromDateTime(QDateTime::currentDateTime().addDays(-days)).toString();
    };
    // The store is reset before the dates are rewritten. The initialize calls below reopen the
    // notebook, and that is when old entries go.
    store().reset();
    // 31 and 29 days fall on either side of the thirty-day limit.
    sql("UPDATE trash_entries SET deleted_at = '" + daysAgo(31) + "' WHERE item_id = '" + old +
        "'; UPDATE trash_entries SET deleted_at = '" + daysAgo(29) + "' WHERE item_id = '" +
        recent + "';");

    store().initialize();
    store().initializeNotebookDb(kBook);
    store().waitForBackgroundSaves();
    EXPECT_EQ(titles(store().trashEntries(kBook)), QStringList({"Recent"}));
    // One entry, one item and no conversations: Old's conversation went with its entry.
    EXPECT_EQ(trashRows(), "1\n1\n0");
}

TEST_F(TrashTest, AFailurePartWayLeavesEverythingAsItWas) {
    const QString top = addItem(kBook, "Top", "0", true);
    const QString first = addItem(kBook, "First", top);
    const QString last = addItem(kBook, "Last", top);
    store().saveConversation(kBook, first, "m", "[]");
    store().saveConversation(kBook, last, "m", "[]");
    store().closeCurrentDatabase();
    // The last row to leave refuses, after the folder and the first chat left.
    sql("CREATE TRIGGER refuse BEFORE DELETE ON titleitems WHEN old.id = '" + last +
        "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const QString beforeTrash = sql(".dump");
    // The trigger makes trashing fail part-way, and the dump shows that nothing moved.
    EXPECT_THROW(store().trashNote(kBook, top), AppError);
    EXPECT_EQ(sql(".dump"), beforeTrash);

    sql("DROP TRIGGER refuse;");
    const QString trashId = store().trashNote(kBook, top);
    store().closeCurrentDatabase();
    // The last conversation to come back refuses.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON conversations WHEN new.titleitem_id = '" + last +
        "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const QString beforeRestore = sql(".dump");
    // The restore also rolls back entirely, and the entry stays so it can be tried again.
    EXPECT_THROW(store().restoreTrash(kBook, trashId), AppError);
    EXPECT_EQ(sql(".dump"), beforeRestore);
    EXPECT_EQ(store().trashEntries(kBook).size(), 1);
}

// A reply that was streaming when its chat was deleted is saved once more.
TEST_F(TrashTest, ASaveOfATrashedChatIsDroppedQuietly) {
    const QString chat = addItem(kBook, "Chat");
    store().saveConversation(kBook, chat, "m", "[\"before\"]");
    const QString trashId = store().trashNote(kBook, chat);

    // Saving to a trashed chat neither recreates the item nor writes a conversation.
    store().saveConversation(kBook, chat, "m", "[\"after\"]");
    // Nor does a chat whose item its first save would make.
    Note item;
    item.title = "Chat";
    item.createdAt = item.updatedAt = TimeStamp::now();
    // A background save carrying a Note, for an item its first save would create, is dropped as
    // well.
    store().saveConversationInBackground(kBook, chat, {"m", "[\"after\"]", {}, {}, item}, {});
    store().waitForBackgroundSaves();
    EXPECT_EQ(sql("SELECT count(*) FROM titleitems; SELECT count(*) FROM conversations;"), "0\n0");

    store().restoreTrash(kBook, trashId);
    // The restore brings back the message from before the trash; the later saves left the trashed
    // copy untouched.
    EXPECT_EQ(store().getConversation(kBook, chat)->value("messages"), "[\"before\"]");
}
