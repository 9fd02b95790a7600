#include "store_test.h"

#include "read_connection.h"
#include "search_index.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <QSet>

#include <mutex>
#include <random>

// Failures show texts as texts.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {
const QString kBook = QStringLiteral("Book");

QStringList ids(const QList<Note> &notes) {
    QStringList out;
    for (const Note &note : notes)
        out << note.id.value_or(QString());
    return out;
}

QStringList sortedIds(const QList<Note> &notes) {
    QStringList out = ids(notes);
    out.sort();
    return out;
}

bool newestFirst(const QList<Note> &notes) {
    return std::is_sorted(notes.cbegin(), notes.cend(),
                          [](const Note &a, const Note &b) { return a.updatedAt > b.updatedAt; });
}

// Words that make substrings across their joins, in several scripts and in
// ASCII cases (the index also ignores case beyond ASCII, which LIKE does not).
const QStringList kWords = {
    "garden", "Garden", "GARDEN",      "den",   "ardent",    "river",    "model", "x_y",
    "50%",    "a\"b",   "line\nbreak", "世界",  "你好世界",  "世界和平", "東京",  "naïve",
    "émile",  "🙂ok", "code()",      "[tag]", "key:value", "réseau",
};
} // namespace

class SearchIndexTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store().initialize();
        store().initializeNotebookDb(kBook);
    }

    static QString note(const QString &title, const QString &parent = "0", bool folder = false,
                        const QString &content = "") {
        return addItem(kBook, title, parent, folder, content);
    }

    static QString text(std::mt19937 &random, int words) {
        std::uniform_int_distribution<qsizetype> pick(0, kWords.size() - 1);
        std::bernoulli_distribution space(0.5);
        QString out;
        for (int i = 0; i < words; ++i)
            out += kWords[pick(random)] + (space(random) ? " " : "");
        return out;
    }

    // The ids found, in order.
    static QStringList found(const QString &query, DatabaseService::SearchMethod method) {
        return ids(store().searchNotes(kBook, query, method));
    }
    static QStringList indexed(const QString &query) {
        return sortedIds(store().searchNotes(kBook, query, DatabaseService::SearchMethod::Index));
    }
    static QStringList scanned(const QString &query) {
        return sortedIds(store().searchNotes(kBook, query, DatabaseService::SearchMethod::Scan));
    }
    static QStringList generatedNotebook(std::mt19937 &random);
    static QString indexObjects() {
        return sqliteIn(kBook, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'search_%';");
    }
};

// A notebook changed in every way the store changes one, and queries to ask
// it: words, joins of words, wildcards, short ones, and substrings taken
// anywhere in the stored texts (across a surrogate pair now and then, as a
// paste might).
QStringList SearchIndexTest::generatedNotebook(std::mt19937 &random) {
    QStringList folders = {note("Folder one", "0", true, "garden folder text")};
    folders << note("Folder two", folders[0], true);
    QStringList chats;
    for (int i = 0; i < 60; ++i) {
        const QString id = note(text(random, 2), folders[i % 2], false, text(random, 3));
        store().saveConversation(
            kBook, id, "m",
            QString(R"([{"role":"user","content":"%1"}])")
                .arg(text(random, 12).replace('"', "\\\"").replace('\n', "\\n")));
        chats << id;
    }
    // Renamed, saved again, moved, copied, deleted one by one and with a folder.
    store().updateNoteTitle(kBook, chats[0], "Renamed to ardent RIVER");
    store().saveConversation(kBook, chats[1], "m",
                             R"([{"role":"user","content":"new 東京 text"}])");
    store().moveNoteToParent(kBook, chats[2], "0");
    store().copyNoteToParent(kBook, store().getNote(kBook, folders[0]), "0");
    store().deleteNote(kBook, chats[3]);
    store().deleteNote(kBook, folders[1]);

    QStringList queries = {"garden",        "GARDEN",  "rden ri", "arden",    "den",
                           "世界",          "界和",    "你好世",  "naïve",    "ïve",
                           "🙂ok",        "a\"b",    "ne\\nbr", "[tag]",    "key:",
                           "ardent RIVER",  "東京 te", "Folder",  "older tw", "nowhere at all",
                           "role\":\"user", "e",       "x_y",     "%"};
    std::uniform_int_distribution<int> length(3, 9);
    for (int i = 0; i < 40; ++i) {
        const QString sample = text(random, 4);
        std::uniform_int_distribution<qsizetype> from(0, sample.size() - 10);
        queries << sample.mid(from(random), length(random));
    }
    return queries;
}

// On a generated notebook, the index finds exactly what reading every text
// finds, newest first.
TEST_F(SearchIndexTest, FindsWhatTheScanFindsAfterEveryKindOfChange) {
    std::mt19937 random(7);
    for (const QString &query : generatedNotebook(random)) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(indexed(query), scanned(query));
        EXPECT_TRUE(newestFirst(store().searchNotes(kBook, query)));
    }
    EXPECT_FALSE(indexed("garden").isEmpty());
}

// The first results of a search are the start of all of them, which are what
// reading every text finds, in the same order: from the newest items when
// enough of them match, else from the index at once (then they are all of
// them), ties at the edge of the newest items included.
TEST_F(SearchIndexTest, FirstResultsAreTheStartOfAllResults) {
    std::mt19937 random(11);
    const QStringList queries = generatedNotebook(random);
    sqliteIn(kBook,
             "UPDATE titleitems SET updated_at = '2030-01-01T00:00:00.000' WHERE rowid "
             "IN (SELECT rowid FROM titleitems ORDER BY updated_at DESC LIMIT 12 OFFSET 5);");
    const ReadConnection connection(fileOf(kBook));
    int fromNewest = 0;
    int whole = 0;
    for (const QString &query : queries) {
        SCOPED_TRACE(query.toStdString());
        const QStringList all = found(query, DatabaseService::SearchMethod::Scan);
        ASSERT_EQ(found(query, DatabaseService::SearchMethod::Index), all);
        for (const auto &[count, newest] : {std::pair(5, 20), {3, 8}, {20, 200}}) {
            const DatabaseService::SearchPage first =
                DatabaseService::searchNewestNotesOn(connection.db(), query, count, newest);
            if (first.complete) {
                EXPECT_EQ(ids(first.notes), all);
                ++whole;
            } else {
                EXPECT_EQ(ids(first.notes), all.first(std::min<qsizetype>(count, all.size())));
                ++fromNewest;
            }
        }
    }
    EXPECT_GT(fromNewest, 20);
    EXPECT_GT(whole, 20);
}

// Which way the first results come, on notes where it is known: "alpha" is in
// every title, "beta" only in the three oldest, "gamma" only in the oldest
// one's chat.
TEST_F(SearchIndexTest, FirstResultsComeFromTheNewestOrAtOnceFromTheIndex) {
    QStringList items;
    for (int i = 0; i < 30; ++i) {
        items.prepend(note(QString("alpha %1%2").arg(i).arg(i < 3 ? " beta" : "")));
        if (i == 0)
            store().saveConversation(kBook, items.first(), "m", R"(["gamma"])");
    }
    const QStringList oldestBeta = items.mid(27);
    const ReadConnection connection(fileOf(kBook));
    const struct {
        QString query;
        QStringList first;
        bool complete;
    } cases[] = {
        {"alpha", items.first(5), false}, // from the ten newest
        {"ALPHA", items.first(5), false},
        {"al", items.first(5), false},   // read without the index
        {"beta", oldestBeta, true},      // none among the newest: the index
        {"gamma", {items.last()}, true}, // in a chat
        {"be", oldestBeta, true},        // read to the end: fewer than five at all
        {"a_p", items.first(5), false},  // a wildcard is read too
        {"nowhere", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const DatabaseService::SearchPage first =
            DatabaseService::searchNewestNotesOn(connection.db(), c.query, 5, 10);
        EXPECT_EQ(ids(first.notes), c.first);
        EXPECT_EQ(first.complete, c.complete);
    }
}

// Short queries and LIKE wildcards read every text, as before; beyond ASCII
// the index also ignores case, where LIKE does not.
TEST_F(SearchIndexTest, ShortQueriesAndWildcardsReadEveryText) {
    const QString emile = note("Letter from Émile");
    const QString underscore = note("x_y and 50% off");
    note("xay");
    for (const QString query : {"x_y", "50%", "%off", "ém", "_"})
        EXPECT_EQ(indexed(query), scanned(query)) << query.toStdString();
    EXPECT_EQ(indexed("x_y").size(), 2); // "_" is any one character, as LIKE has it
    EXPECT_EQ(indexed("ÉMILE"), QStringList{emile});
    EXPECT_TRUE(scanned("ÉMILE").isEmpty() || scanned("ÉMILE") == QStringList{emile});
    EXPECT_EQ(indexed("émile"), QStringList{emile});
    (void)underscore;
}

// A file without the index (written before it existed, or with it dropped)
// is searched by reading every text until the index is built, once, on the
// writer's thread.
TEST_F(SearchIndexTest, AFileWithoutTheIndexGetsItOnceInTheBackground) {
    const QString chat = note("Chat");
    store().saveConversation(kBook, chat, "m", R"([{"role":"user","content":"ÉMILE wrote"}])");
    EXPECT_NE(indexObjects(), "0");
    store().reset();
    sqliteIn(kBook, "DROP TRIGGER search_titleitems_insert; DROP TABLE search_titles; "
                    "DROP INDEX search_titleitems_updated_at;");

    std::mutex mutex;
    QList<double> shares;
    store().setSearchIndexProgress([&](const QString &notebook, double share) {
        const std::lock_guard lock(mutex);
        if (notebook == kBook)
            shares << share;
    });
    store().initialize();
    store().initializeNotebookDb(kBook);
    store().waitForBackgroundSaves();
    {
        const std::lock_guard lock(mutex);
        ASSERT_FALSE(shares.isEmpty());
        EXPECT_TRUE(std::is_sorted(shares.cbegin(), shares.cend()));
        EXPECT_EQ(shares.last(), 1.0);
        shares.clear();
    }
    const QString whole = indexObjects();
    EXPECT_EQ(indexed("émile"), QStringList{chat}); // only the index ignores case beyond ASCII
    // Kept in step from then on.
    const QString later = note("émile again");
    EXPECT_EQ(indexed("ÉMILE").size(), 2);
    EXPECT_EQ(indexed("again"), QStringList{later});
    store().reset();
    store().initialize();
    store().initializeNotebookDb(kBook);
    store().waitForBackgroundSaves();
    EXPECT_EQ(indexObjects(), whole); // built once
    EXPECT_TRUE(shares.isEmpty());
    store().setSearchIndexProgress({});

    // A file with the index but not the order of the newest items gets that alone.
    store().reset();
    sqliteIn(kBook, "DROP INDEX search_titleitems_updated_at;");
    store().initialize();
    store().initializeNotebookDb(kBook);
    store().waitForBackgroundSaves();
    EXPECT_EQ(indexObjects(), whole);
}

// An older file's index is built a step at a time, and every kind of write
// between two steps, to rows already added or still waiting, is kept in step.
TEST_F(SearchIndexTest, WritesBetweenBuildStepsAreKeptInStep) {
    QStringList chats;
    for (int i = 0; i < 24; ++i) {
        chats << note(QString("note %1 alpha").arg(i));
        store().saveConversation(kBook, chats.last(), "m",
                                 QString(R"([{"role":"user","content":"text %1 beta"}])").arg(i));
    }
    store().reset();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "steps");
        db.setDatabaseName(fileOf(kBook));
        ASSERT_TRUE(db.open());
        QSqlQuery sql(db);
        SearchIndex::drop(db);
        SearchIndex::start(db);
        const auto write = [&](const QString &statement) {
            ASSERT_TRUE(sql.exec(statement)) << statement.toStdString();
        };
        int round = 0;
        double done = 0;
        while ((done = SearchIndex::step(db, 5)) < 1) {
            // One row behind the build and one ahead of it, each round.
            const QString &behind = chats.at(round);
            const QString &ahead = chats.at(chats.size() - 1 - round);
            write(QString("UPDATE titleitems SET title = 'gamma %1' WHERE id = '%2'")
                      .arg(round)
                      .arg(behind));
            write(QString("UPDATE conversations SET messages = 'delta %1' WHERE titleitem_id = "
                          "'%2'")
                      .arg(round)
                      .arg(ahead));
            if (round % 2 == 1)
                write(QString("DELETE FROM titleitems WHERE id = '%1'").arg(ahead));
            write(QString("INSERT INTO titleitems (id, title, is_folder, parent_id, content, tags, "
                          "created_at, updated_at) VALUES ('new%1', 'epsilon %1', 0, '0', '', '', "
                          "'2024-01-01T00:00:00.000', '2024-01-01T00:00:00.000')")
                      .arg(round));
            ++round;
        }
        EXPECT_GT(round, 3);
        EXPECT_TRUE(SearchIndex::isReady(db));
        db.close();
    }
    QSqlDatabase::removeDatabase("steps");
    store().initialize();
    store().initializeNotebookDb(kBook);
    for (const QString query : {"alpha", "beta", "gamma", "delta", "epsilon", "note 1", "text 2"}) {
        EXPECT_EQ(indexed(query), scanned(query)) << query.toStdString();
        EXPECT_FALSE(indexed(query).isEmpty()) << query.toStdString();
    }
}
