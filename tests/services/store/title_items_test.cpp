/*
 * Exercises the store's title-item operations on a real notebook database: reading rows back as
 * notes, inserting, moving, renaming, listing, copying, duplicating, searching, deleting and
 * saving conversations. Each test builds its tree with the fixture's addItem or with raw SQL, then
 * checks the result through the store's API and through direct queries with sql(). Tests that
 * expect a refusal take a ".dump" of the whole file before the call and compare it afterwards, to
 * show that nothing was written. The helpers tree and idsUnder walk the hierarchy recursively
 * through getNotes, so they rely on listing one level being correct.
 */
#include "store_test.h"

#include "app_error.h"
#include "log_capture.h"

#include <QRegularExpression>
#include <QSet>

namespace {
// Sort clause for listings where the order does not matter to the check; it is one of the order
// strings getNotes accepts.
const QString kNewest = QStringLiteral("updated_at DESC");
} // namespace

class TitleItemsTest : public BookTest {
protected:
    // The table name is pasted into the SQL unquoted, so callers pass only fixed table names; the
    // result is the text sql() prints, e.g. "5".
    static QString count(const QString &table) {
        return sql("SELECT count(*) FROM " + table + ";");
    }
    // Writes the column directly, bypassing the store, so a test controls sort order exactly and
    // can see whether a later operation keeps or replaces the value.
    static void setUpdatedAt(const QString &id, const QString &time) {
        sql(QString("UPDATE titleitems SET updated_at = '%1' WHERE id = '%2';").arg(time, id));
    }
    // The tree under parentId as indented lines "title [folder] created updated (conversation)".
    static QStringList tree(const QString &parentId, int depth = 0) {
        QStringList lines;
        // Children are sorted by title so that two trees built in different orders still compare
        // line by line.
        for (const Note &n : store().getNotes(kBook, parentId, "title ASC")) {
            const auto chat = store().getConversation(kBook, *n.id);
            lines << QString(depth * 2, ' ') + n.title + (n.isFolder ? " [folder] " : " ") +
                         n.createdAt.toString() + ' ' + n.updatedAt.toString() +
                         (chat ? " (" + chat->value("messages").toString() + ')' : QString());
            // Each level adds two spaces of indent. Ids are left out of the lines, so a copy with
            // new ids can match its source.
            lines += tree(*n.id, depth + 1);
        }
        return lines;
    }
    // Collects every id below parentId but not parentId itself; callers add it when needed. With
    // "0" it gathers every item in the notebook, because top-level items have parent "0".
    static QSet<QString> idsUnder(const QString &parentId) {
        QSet<QString> ids;
        for (const Note &n : store().getNotes(kBook, parentId, kNewest)) {
            ids.insert(*n.id);
            ids += idsUnder(*n.id);
        }
        return ids;
    }
};

TEST_F(TitleItemsTest, RowsReadBackAsNotes) {
    sql("INSERT INTO titleitems (id, title, is_folder, parent_id, content, tags, created_at, "
        "updated_at) VALUES ('loose', 'Loose', 0, NULL, NULL, NULL, '2024-01-01T00:00:00.000', "
        "'2024-01-01T00:00:00.000');");
    const Note loose = store().getNote(kBook, "loose");
    // A NULL parent_id reads back as "0", the top-level parent, while NULL content stays empty
    // rather than becoming an empty string.
    EXPECT_EQ(loose.parentId, "0");
    EXPECT_EQ(loose.content, std::nullopt);
    EXPECT_EQ(loose.notebookId, std::nullopt);
    EXPECT_EQ(store().getNoteContent(kBook, "loose"), std::nullopt);
    // An unknown id gives no content instead of throwing, unlike getNote.
    EXPECT_EQ(store().getNoteContent(kBook, "missing"), std::nullopt);

    // A row that is not a title item fails the read instead of giving a wrong note.
    sql("INSERT INTO titleitems (id, title, is_folder, parent_id, created_at, updated_at) "
        "VALUES ('bad', 'Bad', 0, 'elsewhere', 'yesterday', '2024-01-01T00:00:00.000');");
    // The only malformed field is created_at ('yesterday'). The whole listing throws rather than
    // skipping the row.
    EXPECT_THROW(store().getNotes(kBook, "elsewhere", kNewest), AppError);

    // Both calls must throw AppError with exactly this message; ADD_FAILURE catches a call that
    // returns normally.
    for (const auto &call : std::initializer_list<std::function<void()>>{
             [] { store().getNote(kBook, "missing"); },
             [] { store().duplicateNote(kBook, "missing", "0"); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const AppError &error) {
            EXPECT_EQ(error.message(), "Note not found");
        }
    }
}

TEST_F(TitleItemsTest, InsertStoresEveryFieldUnderANewId) {
    Note note;
    // The caller's id is ignored; insertNote always makes its own.
    note.id = "given";
    note.title = "Chat";
    note.content = "text";
    note.tags = "t1";
    note.parentId = "folder";
    note.isFolder = 0;
    note.notebookId = kBook;
    note.createdAt = *TimeStamp::fromString("2024-05-01T09:30:00.123456");
    note.updatedAt = *TimeStamp::fromString("2024-05-01T09:31:00.000");
    const QString id = store().insertNote(kBook, note);
    EXPECT_NE(id, "given");
    // The new id is 32 lowercase hex digits.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
    EXPECT_EQ(sql("SELECT count(*) FROM titleitems WHERE id = 'given';"), "0");
    // Timestamps are stored as given, so the six fractional digits in created_at survive next to
    // the three in updated_at.
    EXPECT_EQ(sql("SELECT title, content, tags, parent_id, is_folder, created_at, updated_at "
                  "FROM titleitems WHERE id = '" +
                  id + "';"),
              "Chat|text|t1|folder|0|2024-05-01T09:30:00.123456|2024-05-01T09:31:00.000");

    // quote() tells '' from NULL: an empty title is stored as an empty string, while a missing
    // content is stored as NULL.
    note.title = QString(); // an empty title is still a title
    note.content = std::nullopt;
    const QString second = store().insertNote(kBook, note);
    EXPECT_EQ(
        sql("SELECT quote(title), quote(content) FROM titleitems WHERE id = '" + second + "';"),
        "''|NULL");
}

TEST_F(TitleItemsTest, MoveKeepsUpdatedAtRenameSetsIt) {
    const QString folder = addItem(kBook, "Folder", "0", true);
    const QString note = addItem(kBook, "Note");
    setUpdatedAt(note, "2020-01-01T00:00:00.000");

    // Moving changes only parent_id; updated_at keeps the 2020 value set above.
    store().moveNoteToParent(kBook, note, folder);
    EXPECT_EQ(sql("SELECT parent_id, updated_at FROM titleitems WHERE id = '" + note + "';"),
              folder + "|2020-01-01T00:00:00.000");

    // The before and after stamps bracket the rename, so updated_at must be set to the time of the
    // call.
    const TimeStamp before = TimeStamp::now();
    store().updateNoteTitle(kBook, note, "Renamed");
    const TimeStamp after = TimeStamp::now();
    const Note renamed = store().getNote(kBook, note);
    EXPECT_EQ(renamed.title, "Renamed");
    EXPECT_GE(renamed.updatedAt, before);
    EXPECT_LE(renamed.updatedAt, after);
    EXPECT_EQ(renamed.parentId, folder);
}

TEST_F(TitleItemsTest, MoveRefusesTheItemItselfAndAnythingBelowIt) {
    const QString top = addItem(kBook, "Top", "0", true);
    const QString sub = addItem(kBook, "Sub", top, true);
    // Snapshot of the whole file, to prove below that the refused moves wrote nothing.
    const QString before = sql(".dump");
    // The item itself and its child are both refused as targets.
    for (const QString &target : {top, sub})
        EXPECT_THROW(store().moveNoteToParent(kBook, top, target), AppError);
    EXPECT_EQ(sql(".dump"), before);
    // Moving the child up to the top level is allowed.
    store().moveNoteToParent(kBook, sub, "0");
    EXPECT_EQ(sql("SELECT parent_id FROM titleitems WHERE id = '" + sub + "';"), "0");
}

TEST_F(TitleItemsTest, ListsOneLevelInTheChosenOrder) {
    const QString parent = addItem(kBook, "P", "0", true);
    const QString ids[] = {addItem(kBook, "b", parent), addItem(kBook, "B", parent),
                           addItem(kBook, "a", parent)};
    // A grandchild under "b" must not appear, because getNotes lists one level only.
    addItem(kBook, "deeper", ids[0]);
    // Dates make the newest-first order B (Jan 3), a (Jan 2), b (Jan 1).
    setUpdatedAt(ids[0], "2024-01-01T00:00:00.000");
    setUpdatedAt(ids[1], "2024-01-03T00:00:00.000");
    setUpdatedAt(ids[2], "2024-01-02T00:00:00.000");
    const std::pair<const char *, QStringList> orders[] = {
        {"updated_at DESC", {"B", "a", "b"}},
        {"updated_at ASC", {"b", "a", "B"}},
        {"title ASC", {"B", "a", "b"}}, // byte order: capitals first
        {"title DESC", {"b", "a", "B"}},
    };
    for (const auto &[order, expected] : orders)
        EXPECT_EQ(titles(store().getNotes(kBook, parent, order)), expected) << order;
    // An order string that is not one of the accepted forms is refused before it reaches SQL.
    EXPECT_THROW(store().getNotes(kBook, parent, "title; DROP TABLE titleitems"), AppError);
    // Five rows (P, b, B, a, deeper) show the table still exists.
    EXPECT_EQ(count("titleitems"), "5");
}

TEST_F(TitleItemsTest, CopyTakesTheWholeSubtreeWithNewIds) {
    const QString target = addItem(kBook, "Target", "0", true);
    const QString top = addItem(kBook, "Top", "0", true, "folder text");
    const QString n1 = addItem(kBook, "n1", top, false, "stored content");
    const QString sub = addItem(kBook, "Sub", top, true);
    const QString n2 = addItem(kBook, "n2", sub);
    addItem(kBook, "n3", sub);
    store().saveConversation(kBook, n1, "m1", R"([{"role":"user","content":"one"}])");
    store().saveConversation(kBook, n2, "m2", R"([{"role":"user","content":"two"}])");
    // A microsecond timestamp on n1 checks that the copy keeps full precision.
    setUpdatedAt(n1, "2021-01-01T00:00:00.000001");
    const QStringList source = tree(top);
    const QSet<QString> sourceIds = idsUnder("0");

    // The Note handed to the copy carries stale content. The check below shows that the copy takes
    // the stored text, not this value.
    Note value = store().getNote(kBook, top);
    value.content = "stale in-memory text";
    const QString copy = store().copyNoteToParent(kBook, value, target);

    // The copy matches the source in titles, folder flags, both timestamps and conversation
    // messages at every level, and the source is left unchanged.
    EXPECT_EQ(tree(copy), source);
    EXPECT_EQ(tree(top), source);
    const Note copied = store().getNote(kBook, copy);
    EXPECT_EQ(copied.parentId, target);
    EXPECT_EQ(copied.title, "Top");
    EXPECT_EQ(store().getNoteContent(kBook, copy), "folder text");
    QSet<QString> copyIds = idsUnder(copy);
    copyIds.insert(copy);
    // Five ids: the copy itself plus n1, Sub, n2 and n3.
    EXPECT_EQ(copyIds.size(), 5);
    EXPECT_FALSE(copyIds.intersects(sourceIds));
    // Two original and two copied conversations, each with its own id.
    EXPECT_EQ(count("conversations"), "4");
    EXPECT_EQ(sql("SELECT count(DISTINCT id) FROM conversations;"), "4");
}

TEST_F(TitleItemsTest, CopyRefusesTheItemItselfAndAnythingBelowIt) {
    const QString top = addItem(kBook, "Top", "0", true);
    const QString sub = addItem(kBook, "Sub", top, true);
    const QString deep = addItem(kBook, "Deep", sub, true);
    const QString note = addItem(kBook, "Note", deep);
    store().saveConversation(kBook, note, "m", "[]");
    const QString before = sql(".dump");

    // Every descendant, down to the leaf note, is refused as well as the item itself, each with a
    // message containing "into itself".
    for (const QString &target : {top, sub, deep, note}) {
        try {
            store().copyNoteToParent(kBook, store().getNote(kBook, top), target);
            ADD_FAILURE() << "copied into " << target.toStdString();
        } catch (const AppError &error) {
            EXPECT_TRUE(error.message().contains("into itself")) << error.message().toStdString();
        }
    }
    // A plain note cannot be copied into itself either.
    EXPECT_THROW(store().copyNoteToParent(kBook, store().getNote(kBook, note), note), AppError);
    EXPECT_EQ(sql(".dump"), before);

    // Beside itself is fine.
    store().copyNoteToParent(kBook, store().getNote(kBook, sub), top);
    // Copying Sub into its own parent adds a second "Sub" beside the first.
    EXPECT_EQ(titles(store().getNotes(kBook, top, "title ASC")), QStringList({"Sub", "Sub"}));
}

TEST_F(TitleItemsTest, DuplicateCopiesOneItemWithItsConversations) {
    const QString folder = addItem(kBook, "Folder", "0", true);
    const QString note = addItem(kBook, "Chat", folder, false, "body");
    addItem(kBook, "Child", folder);
    store().saveConversation(kBook, note, "m1", "[1]");
    // A second conversation for the same item, inserted directly with 2020 times.
    sql("INSERT INTO conversations VALUES ('second', '" + note +
        "', '[2]', 'm2', '2020-01-01T00:00:00.000', '2020-01-01T00:00:00.000');");
    setUpdatedAt(note, "2020-01-01T00:00:00.000");
    sql("UPDATE titleitems SET created_at = '2020-01-01T00:00:00.000', tags = 'x';");

    const TimeStamp before = TimeStamp::now();
    const QString dup = store().duplicateNote(kBook, note, "0");
    const Note copy = store().getNote(kBook, dup);
    // The duplicate gets the " (Copy)" suffix and goes under the given parent, not the original
    // folder. It keeps content and tags but gets a fresh created_at equal to its updated_at.
    EXPECT_EQ(copy.title, "Chat (Copy)");
    EXPECT_EQ(copy.parentId, "0");
    EXPECT_EQ(copy.content, "body");
    EXPECT_EQ(copy.tags, "x");
    EXPECT_GE(copy.createdAt, before);
    EXPECT_EQ(copy.createdAt, copy.updatedAt);
    // Every conversation of the item is copied with its messages and model, and each copy gets a
    // current created_at.
    EXPECT_EQ(sql("SELECT messages, model_id, created_at > '2021' FROM conversations WHERE "
                  "titleitem_id = '" +
                  dup + "' ORDER BY messages;"),
              "[1]|m1|1\n[2]|m2|1");
    EXPECT_EQ(sql("SELECT count(DISTINCT id) FROM conversations;"), "4");

    // Unlike copyNoteToParent, duplicating a folder into itself is allowed. The empty listing
    // below shows that children are not copied.
    const QString folderDup = store().duplicateNote(kBook, folder, folder);
    EXPECT_EQ(store().getNote(kBook, folderDup).title, "Folder (Copy)");
    EXPECT_EQ(store().getNote(kBook, folderDup).isFolder, 1);
    EXPECT_TRUE(store().getNotes(kBook, folderDup, kNewest).isEmpty());
}

TEST_F(TitleItemsTest, SearchFindsTitlesNoteTextAndConversations) {
    // The title contains uppercase ABC, so the title match ignores case. The chat's conversation
    // contains "aBc", for the same reason.
    const QString capsFolder = addItem(kBook, "Old ABC folder", "0", true);
    const QString chat = addItem(kBook, "Plain chat", capsFolder);
    const QString both = addItem(kBook, "abc both ways");
    const QString textNote = addItem(kBook, "Note", "0", false, "xxabcxx");
    const QString textFolder = addItem(kBook, "Folder", "0", true, "abc");
    const QString chatFolder = addItem(kBook, "Chat folder", "0", true);
    addItem(kBook, "Unrelated");
    store().saveConversation(kBook, chat, "m", R"([{"role":"user","content":"say aBc"}])");
    store().saveConversation(kBook, both, "m", R"([{"role":"user","content":"abc"}])");
    store().saveConversation(kBook, chatFolder, "m", R"(["abc"])");
    setUpdatedAt(capsFolder, "2024-01-04T00:00:00.000");
    setUpdatedAt(both, "2024-01-03T00:00:00.000");
    setUpdatedAt(chat, "2024-01-02T00:00:00.000001");
    setUpdatedAt(textNote, "2024-01-02T00:00:00.000");

    // For folders only the title counts: textFolder's text and chatFolder's conversation both
    // contain abc, yet neither is found. "abc both ways" matches twice but appears once. Results
    // are newest first, and the extra microsecond on chat puts it ahead of textNote.
    const QList<Note> found = store().searchNotes(kBook, "abc");
    EXPECT_EQ(titles(found),
              QStringList({"Old ABC folder", "abc both ways", "Plain chat", "Note"}));
    EXPECT_EQ(found[2].parentId, capsFolder);
    Q_UNUSED(textFolder);

    // The search text acts as a LIKE pattern: "%" matches all seven items, and "_" matches any
    // single character.
    EXPECT_EQ(store().searchNotes(kBook, "%").size(), 7);
    EXPECT_EQ(titles(store().searchNotes(kBook, "Unrel_ted")), QStringList({"Unrelated"}));
    EXPECT_TRUE(store().searchNotes(kBook, "nowhere").isEmpty());
}

TEST_F(TitleItemsTest, DeletingAFolderTakesEverythingBelowIt) {
    const QString keep = addItem(kBook, "Keep");
    store().saveConversation(kBook, keep, "m", "[\"kept\"]");
    const QString top = addItem(kBook, "Top", "0", true);
    const QString sub = addItem(kBook, "Sub", top, true);
    const QString inTop = addItem(kBook, "In top", top);
    const QString inSub = addItem(kBook, "In sub", sub);
    store().saveConversation(kBook, inTop, "m", "[\"gone\"]");
    store().saveConversation(kBook, inSub, "m", "[\"gone\"]");

    // Deleting the folder removes Sub, both notes and both of their conversations.
    store().deleteNote(kBook, top);
    EXPECT_EQ(titles(store().searchNotes(kBook, "%")), QStringList({"Keep"}));
    EXPECT_EQ(sql("SELECT titleitem_id FROM conversations;"), keep);
    EXPECT_EQ(titles(store().getNotes(kBook, "0", kNewest)), QStringList({"Keep"}));

    // Deleting a single note removes its conversation too.
    store().deleteNote(kBook, keep);
    EXPECT_EQ(count("titleitems"), "0");
    EXPECT_EQ(count("conversations"), "0");
}

TEST_F(TitleItemsTest, DeleteThatFailsPartWayLeavesTheTreeAsItWas) {
    const QString top = addItem(kBook, "Top", "0", true);
    const QString sub = addItem(kBook, "Sub", top, true);
    const QString first = addItem(kBook, "First", top);
    const QString last = addItem(kBook, "Last", sub);
    store().saveConversation(kBook, first, "m", "[]");
    // The store's connection is closed before the schema is changed directly, so the delete below
    // runs with the trigger in place.
    store().closeCurrentDatabase();
    // The last item to go refuses, after the folder and its first note have gone.
    sql("CREATE TRIGGER refuse BEFORE DELETE ON titleitems WHEN old.id = '" + last +
        "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const QString before = sql(".dump");

    LogCapture log;
    EXPECT_THROW(store().deleteNote(kBook, top), AppError);
    // The failure is logged with SQLite's message, and the dump shows that the folder and first
    // note came back, so the delete is all or nothing.
    EXPECT_TRUE(log.contains("Error deleting note: refused"));
    EXPECT_EQ(sql(".dump"), before);
    // The connection is usable again afterwards.
    store().deleteNote(kBook, first);
    // The first note's conversation goes with it, leaving none.
    EXPECT_EQ(count("conversations"), "0");
}

TEST_F(TitleItemsTest, ConversationIsCreatedOnceThenUpdatedInPlace) {
    const QString note = addItem(kBook, "Chat");
    setUpdatedAt(note, "2020-01-01T00:00:00.000");
    // An item with no saved conversation gives nullopt.
    EXPECT_EQ(store().getConversation(kBook, note), std::nullopt);

    store().saveConversation(kBook, note, "model-a", R"([{"role":"user","content":"hi"}])");
    const auto created = store().getConversation(kBook, note);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->value("titleitem_id"), note);
    EXPECT_EQ(created->value("model_id"), "model-a");
    // The first save sets both timestamps to the same value.
    EXPECT_EQ(created->value("created_at"), created->value("updated_at"));

    store().saveConversation(kBook, note, "model-b", "[]");
    const auto updated = store().getConversation(kBook, note);
    ASSERT_TRUE(updated);
    // A later save keeps the row's id and created_at, replaces messages and model, and moves
    // updated_at forward.
    EXPECT_EQ(updated->value("id"), created->value("id"));
    EXPECT_EQ(updated->value("created_at"), created->value("created_at"));
    EXPECT_GT(*TimeStamp::fromString(updated->value("updated_at").toString()),
              *TimeStamp::fromString(created->value("updated_at").toString()));
    EXPECT_EQ(sql("SELECT messages, model_id FROM conversations;"), "[]|model-b");
    // Saving a conversation leaves the title item's updated_at as it was.
    EXPECT_EQ(sql("SELECT updated_at FROM titleitems;"), "2020-01-01T00:00:00.000");
}
