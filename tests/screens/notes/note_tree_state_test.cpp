/*
 * Checks NoteTreeState against a real database in a temporary home. Each test fills a notebook
 * through the DatabaseService singleton and has the state load it with loadNotebooks. It then
 * calls the state's actions and checks the flat model rows, the emitted signals, the stored notes
 * and the remembered settings. A fatal QAbstractItemModelTester watches the model, so any
 * inconsistent model notification ends the test. Searches, exports and imports finish off the
 * window's thread, so tests wait for searchRunning to drop, or for a notice or error signal,
 * before checking. The last standalone test calls NoteSearch::snippet directly.
 */
#include "note_tree_state.h"

#include "app_setting.h"
#include "database_service.h"
#include "log_capture.h"
#include "note_search.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {
// Notebook id every fixture helper reads and writes; a first start with no notebooks also creates
// a notebook with this id, as the first test checks.
const QString kNotebook = QStringLiteral("Default");

// A temporary home with a real notebook folder; the tree state under test
// resolves keys to the key followed by its parameters: "key|name=value|…".
class NoteTreeTest : public TempHomeTest {
protected:
    // The home comes first and the database singleton is reset before the state exists, so nothing
    // opened under an earlier test's home is reused; the tester is made last, over the model the
    // state owns.
    void SetUp() override {
        TempHomeTest::SetUp();
        store().reset();
        state = std::make_unique<NoteTreeState>();
        state->setTranslate(&translate);
        tester = std::make_unique<QAbstractItemModelTester>(
            state->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Undoes SetUp in reverse: the tester observes the state's model, so it goes before the state,
    // and the store is reset before the temporary home is removed.
    void TearDown() override {
        tester.reset();
        state.reset();
        store().reset();
        TempHomeTest::TearDown();
    }

    // Every test shares this one instance, which SetUp and TearDown reset around it.
    static DatabaseService &store() { return DatabaseService::instance(); }
    // Stands in for translation: the key, then each parameter as "|name=value". QVariantMap
    // iterates in key order, so {title: "A", chats: 2, folders: 2} gives
    // "key|chats=2|folders=2|title=A". Empty parameters give the bare key.
    static QString translate(const QString &key, const QVariantMap &params) {
        QString text = key;
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            text += "|" + it.key() + "=" + it.value().toString();
        return text;
    }
    // Searches run on a worker thread; this waits for the rows.
    void search(const QString &text) {
        state->performSearch(text);
        // Waits up to five seconds; a failed ASSERT here returns only from this helper, though
        // gtest still records the failure.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state->searchRunning(); }, 5000));
    }

    // Starts with the "Default" notebook and the given items stored first;
    // each later item is newer than the one before.
    void startWith(const std::function<void()> &fill) {
        // The store must be initialized before a notebook can be created, and the notebook must
        // exist before fill inserts into it. loadNotebooks runs last so the state reads everything
        // fill stored.
        store().initialize();
        store().createNotebook(Notebook::local(kNotebook));
        fill();
        state->loadNotebooks();
    }
    // Parent "0" is the top level. Both timestamps are now plus one more second per call (1, 2, 3,
    // …), so the items are strictly ordered by age even when they are made within the same clock
    // tick. The result is the id insertNote assigns.
    QString add(const QString &title, const QString &parent = "0", bool folder = false) {
        Note note;
        note.title = title;
        note.content = QString();
        note.parentId = parent;
        note.isFolder = folder ? 1 : 0;
        note.createdAt = note.updatedAt =
            TimeStamp::fromDateTime(QDateTime::currentDateTime().addSecs(++m_tick));
        return store().insertNote(kNotebook, note);
    }
    // searchNotes matches by content too, so "A" also returns "A1", "in A" and more; only an exact
    // title counts. With no exact match the result is an empty string.
    QString idOf(const QString &title) {
        for (const Note &n : store().searchNotes(kNotebook, title)) {
            if (n.title == title)
                return *n.id;
        }
        return {};
    }
    // The model is one flat column; nesting shows only through DepthRole. Each row is rendered as
    // two spaces per level plus the title, so an item two folders deep reads "    in A1".
    QStringList rows() const {
        QStringList out;
        const auto *model = state->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex index = model->index(i, 0);
            out << QString(index.data(NoteTreeModel::DepthRole).toInt() * 2, ' ') +
                       index.data(NoteTreeModel::NoteTitleRole).toString();
        }
        return out;
    }
    // Goes through the state's own lookup, for tests that only know what should be selected by its
    // title.
    QString selectedTitle() const { return state->titleOf(state->selectedId()); }

    std::unique_ptr<NoteTreeState> state;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Folders "A" > "A1" > "A11", notes in A and A1, and a top-level note.
    void nestedTree() {
        const QString a = add("A", "0", true);
        const QString a1 = add("A1", a, true);
        add("A11", a1, true);
        add("in A", a);
        add("in A1", a1);
        add("Top note");
    }

private:
    // Seconds added to the current time by add; it only grows, so each later item is newer.
    int m_tick = 0;
};
} // namespace

TEST_F(NoteTreeTest, FirstStartCreatesDefaultAndSelectsItsStarterNote) {
    // noteSelected carries the id, the notebook id, the title and whether the item is a folder,
    // read here as arguments 0 to 3.
    QSignalSpy selected(state.get(), &NoteTreeState::noteSelected);
    state->loadNotebooks();
    ASSERT_EQ(state->notebooks().size(), 1);
    EXPECT_EQ(state->notebookId(), kNotebook);
    EXPECT_EQ(AppSetting::getUserStringConfig("last_notebook_id", ""), kNotebook);
    EXPECT_EQ(rows(), QStringList{"Default"});
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].toString(), state->selectedId());
    EXPECT_EQ(selected[0][1].toString(), kNotebook);
    EXPECT_EQ(selected[0][2].toString(), "Default");
    EXPECT_FALSE(selected[0][3].toBool());
    EXPECT_EQ(AppSetting::getUserStringConfig("last_note_id_Default", ""), state->selectedId());
    EXPECT_TRUE(QFile::exists(store().notebookFilePath(kNotebook)));
}

// A remembered notebook that still exists is reopened; an unknown one falls back to the first
// entry getNotebooks returns.
TEST_F(NoteTreeTest, RemembersNotebookAndFallsBackToTheFirst) {
    store().initialize();
    store().createNotebook(Notebook::local("Work"));
    store().createNotebook(Notebook::local("Home"));
    AppSetting::setUserStringConfig("last_notebook_id", "Home");
    state->loadNotebooks();
    EXPECT_EQ(state->notebookId(), "Home");

    const QString first = store().getNotebooks().first().id;
    AppSetting::setUserStringConfig("last_notebook_id", "Gone");
    state->loadNotebooks();
    EXPECT_EQ(state->notebookId(), first);
}

// After a restart the open chat comes back, also inside a folder, with the
// folders that were open; a folder closed over it stays closed; a remembered
// chat that is gone falls back to the first top-level item.
TEST_F(NoteTreeTest, RestartReopensTheOpenChatAndTheExpandedFolders) {
    // The expanded folders and the selection are saved in the settings as they change, so the
    // restart below sees them.
    startWith([&] { nestedTree(); });
    const QString chat = idOf("in A1");
    state->toggleFolder(idOf("A"));
    state->toggleFolder(idOf("A1"));
    state->selectNote(chat);
    const QStringList shown = rows();

    // A fresh state with nothing but the database and the settings to go on.
    auto restart = [] {
        auto restarted = std::make_unique<NoteTreeState>();
        restarted->loadNotebooks();
        return restarted;
    };
    state = restart();
    EXPECT_EQ(state->selectedId(), chat);
    EXPECT_EQ(rows(), shown);
    // selectedRow indexes the model rows, so here it is the position of the row at depth 2.
    EXPECT_EQ(state->selectedRow(), shown.indexOf("    in A1"));

    // Closing A1 with its selected chat inside: after the restart the chat is still the selection
    // but has no visible row, so selectedRow is -1.
    state->toggleFolder(idOf("A1"));
    state = restart();
    EXPECT_EQ(state->selectedId(), chat);
    EXPECT_EQ(rows(), (QStringList{"Top note", "A", "  in A", "  A1", "Default"}));
    EXPECT_EQ(state->selectedRow(), -1);

    // Removed straight from the store, behind the state's back, so the remembered id no longer
    // resolves when the next load runs.
    store().deleteNote(kNotebook, chat);
    state = std::make_unique<NoteTreeState>();
    QSignalSpy selected(state.get(), &NoteTreeState::noteSelected);
    state->loadNotebooks();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][2].toString(), "Top note");
}

TEST_F(NoteTreeTest, LevelsLoadLazilyAndReloadOnEveryExpansion) {
    startWith([&] { nestedTree(); });
    // Only the top level is read at first; folder contents stay unread until their folder opens.
    EXPECT_EQ(rows(), (QStringList{"Top note", "A", "Default"}));

    const QString a = idOf("A");
    state->toggleFolder(a);
    state->toggleFolder(idOf("A1"));
    EXPECT_EQ(rows(),
              (QStringList{"Top note", "A", "  in A", "  A1", "    in A1", "    A11", "Default"}));
    // Row 1 is folder "A", now open.
    EXPECT_TRUE(state->model()->index(1).data(NoteTreeModel::ExpandedRole).toBool());

    state->toggleFolder(a);
    EXPECT_EQ(rows(), (QStringList{"Top note", "A", "Default"}));
    // Written straight to the store while A is closed; it only appears because expanding reads A's
    // level again.
    add("Later in A", a);
    state->toggleFolder(a); // expanding reads the level again; A1 stays expanded
    EXPECT_EQ(rows(), (QStringList{"Top note", "A", "  Later in A", "  in A", "  A1", "    in A1",
                                   "    A11", "Default"}));
    // Toggling a note changes nothing: the 8 rows stay.
    state->toggleFolder(idOf("Top note")); // a note does not expand
    EXPECT_EQ(rows().size(), 8);
}

TEST_F(NoteTreeTest, SelectingTheSelectedNoteDoesNothingAndFoldersAreRemembered) {
    startWith([&] { add("Folder", "0", true); });
    const QString folder = idOf("Folder");
    const QString chat = idOf("Default");
    state->selectNote(chat);
    QSignalSpy selected(state.get(), &NoteTreeState::noteSelected);
    // Selecting the item that is already selected emits nothing.
    state->selectNote(chat);
    EXPECT_EQ(selected.size(), 0);

    state->selectNote(folder);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_TRUE(selected[0][3].toBool());
    EXPECT_EQ(AppSetting::getUserStringConfig("last_note_id_Default", ""), folder);
    // Row 0 is "Folder", newer than the starter note in row 1; only the selected row is marked.
    EXPECT_TRUE(state->model()->index(0).data(NoteTreeModel::SelectedRole).toBool());
    EXPECT_FALSE(state->model()->index(1).data(NoteTreeModel::SelectedRole).toBool());
}

TEST_F(NoteTreeTest, SearchShowsFlatResultsNewestFirstAndEndingRestoresTheTree) {
    startWith([&] {
        const QString f = add("Folder", "0", true);
        add("apple old", f);
        add("apple new", "0");
    });
    state->toggleFolder(idOf("Folder"));
    const QStringList tree = rows();
    QSignalSpy searching(state.get(), &NoteTreeState::searchingChanged);

    // The spaces around the text are dropped. Results ignore folders and come newest first, and
    // the first one is selected.
    search("  apple ");
    EXPECT_TRUE(state->searching());
    EXPECT_EQ(rows(), (QStringList{"apple new", "apple old"}));
    EXPECT_EQ(selectedTitle(), "apple new");

    // Text that is only spaces ends the search and gives back the tree as it was, with its open
    // folders.
    search("   ");
    EXPECT_FALSE(state->searching());
    EXPECT_EQ(rows(), tree);

    QSignalSpy cleared(state.get(), &NoteTreeState::selectionCleared);
    // A search with no results is still a search: the list is empty, the selection is cleared and
    // selectionCleared fires once.
    search("no such words");
    EXPECT_EQ(rows(), QStringList{});
    EXPECT_EQ(state->selectedId(), QString());
    EXPECT_EQ(cleared.size(), 1);

    state->endSearch();
    EXPECT_FALSE(state->searching());
    EXPECT_EQ(rows(), tree);
    // Four changes: on, off, on for the empty search, and off again.
    EXPECT_EQ(searching.size(), 4);
}

TEST_F(NoteTreeTest, DeletingPicksTheNextSelectionAndReportsTheWholeSubtree) {
    startWith([&] { nestedTree(); });
    // The selected top-level item goes: the first top-level item is selected.
    state->selectNote(idOf("Default"));
    // The selected top-level item is deleted, so the selection moves to the first top-level item.
    state->deleteNote(idOf("Default"));
    EXPECT_EQ(selectedTitle(), "Top note");

    // The selected item inside a folder goes: nothing is selected.
    state->toggleFolder(idOf("A"));
    state->selectNote(idOf("in A"));
    QSignalSpy cleared(state.get(), &NoteTreeState::selectionCleared);
    // Here the deleted item lay inside a folder, so the selection is cleared instead.
    state->deleteNote(idOf("in A"));
    EXPECT_EQ(state->selectedId(), QString());
    EXPECT_EQ(cleared.size(), 1);
    // "Default" is missing because it was deleted first.
    EXPECT_EQ(rows(), (QStringList{"Top note", "A", "  A1"}));

    // A folder goes with everything below it.
    QSignalSpy deleted(state.get(), &NoteTreeState::notesDeleted);
    // Collected before the delete, since idOf can no longer find them once they are gone.
    const QStringList below = {idOf("A"), idOf("A1"), idOf("A11"), idOf("in A1")};
    state->deleteNote(idOf("A"));
    ASSERT_EQ(deleted.size(), 1);
    // The order of the reported ids is not fixed, so both lists are sorted before comparing.
    QStringList ids = deleted[0][0].toStringList();
    ids.sort();
    QStringList expected = below;
    expected.sort();
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(rows(), QStringList{"Top note"});
    // The search finds nothing either: the whole subtree has left the notes.
    search("in A");
    EXPECT_EQ(rows(), QStringList{});
}

TEST_F(NoteTreeTest, DeleteMovesToTheTrashAndUndoPutsItBackSelected) {
    startWith([&] { nestedTree(); });
    state->toggleFolder(idOf("A"));
    state->toggleFolder(idOf("A1"));
    state->selectNote(idOf("in A1"));
    // trashed carries the trash id (later passed to restoreFromTrash) and the message.
    QSignalSpy trashed(state.get(), &NoteTreeState::trashed);
    QSignalSpy deleted(state.get(), &NoteTreeState::notesDeleted);
    const QString a1 = idOf("A1");
    // A1 holds the selected chat, so deleting the folder also clears the selection.
    state->deleteNote(a1);
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(trashed[0][1].toString(), "aichatpage.trash.moved|title=A1");
    EXPECT_EQ(deleted.size(), 1);
    EXPECT_EQ(rows(), (QStringList{"Top note", "A", "  in A", "Default"}));
    EXPECT_EQ(state->selectedId(), QString());
    // A1's children no longer appear among the notes once it is in the trash.
    EXPECT_EQ(store().getNotes(kNotebook, a1, "title ASC").size(), 0);

    // Undone after its folder was closed: it comes back open, and selected.
    state->toggleFolder(idOf("A"));
    // A is closed first, so the restore must open it again to show A1 and select it.
    state->restoreFromTrash(trashed[0][0].toString());
    EXPECT_EQ(rows(), (QStringList{"Top note", "A", "  in A", "  A1", "Default"}));
    EXPECT_EQ(selectedTitle(), "A1");
    EXPECT_TRUE(store().trashEntries(kNotebook).isEmpty());
    // Both of A1's children come back with it.
    EXPECT_EQ(store().getNotes(kNotebook, a1, "title ASC").size(), 2);
}

TEST_F(NoteTreeTest, RecentlyDeletedListsRestoresAndDeletesForGood) {
    startWith([&] { nestedTree(); });
    // A second fatal tester, this time on the trash model.
    QAbstractItemModelTester trashTester(state->trash(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    state->deleteNote(idOf("in A"));
    state->loadTrash();
    ASSERT_EQ(state->trash()->rowCount(), 1);
    // An item deleted from a folder names that folder in its details.
    EXPECT_TRUE(state->trash()->rows()[0].details.startsWith(
        "aichatpage.trash.deleted_from|folder=A|time="));
    const QString a = idOf("A");
    // Deleting A after "in A" makes A the newer trash entry, so it lists first.
    state->deleteNote(a);
    state->loadTrash();
    const QList<TrashModel::Row> &entries = state->trash()->rows();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].title, "A");
    EXPECT_TRUE(entries[0].isFolder);
    EXPECT_TRUE(entries[0].details.startsWith("aichatpage.trash.deleted_at|time="));
    // Only "in A1" is counted: "in A" was trashed on its own before A.
    EXPECT_TRUE(entries[0].details.endsWith(" · aichatpage.trash.chat_count|count=1"));
    // Its folder is gone now: the chat comes back at the top level.
    EXPECT_EQ(entries[1].title, "in A");
    // With its folder gone too, "in A" now shows when it was deleted instead of where it came
    // from.
    EXPECT_TRUE(entries[1].details.startsWith("aichatpage.trash.deleted_at|time="));
    EXPECT_EQ(state->trashQuestion(entries[0].trashId), "aichatpage.trash.confirm_delete|title=A");
    // An empty trash id asks about emptying the whole trash.
    EXPECT_EQ(state->trashQuestion(""), "aichatpage.trash.confirm_empty");

    // Its old folder is in the trash, so "in A" returns at the top level and is selected.
    state->restoreFromTrash(entries[1].trashId);
    EXPECT_EQ(rows(), (QStringList{"Top note", "in A", "Default"}));
    EXPECT_EQ(selectedTitle(), "in A");
    ASSERT_EQ(state->trash()->rowCount(), 1);

    // The remaining entry is A; deleting it from the trash removes it for good.
    state->deleteFromTrash(state->trash()->rows()[0].trashId);
    EXPECT_EQ(state->trash()->rowCount(), 0);
    state->deleteNote(idOf("Top note"));
    state->deleteNote(idOf("Default"));
    state->loadTrash();
    EXPECT_EQ(state->trash()->rowCount(), 2);
    state->emptyTrash();
    EXPECT_EQ(state->trash()->rowCount(), 0);
    // Emptying removed both trashed items for good; only the restored chat is left.
    EXPECT_EQ(rows(), QStringList{"in A"});

    // A restore that cannot be done says so.
    QSignalSpy errors(state.get(), &NoteTreeState::errorOccurred);
    // An unknown trash id cannot be restored and reports one error.
    state->restoreFromTrash("gone");
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(NoteTreeTest, RenameStoresOnlyRealChangesAndKeepsTheSelection) {
    startWith([&] { add("Other", "0"); });
    const QString chat = idOf("Default");
    state->selectNote(chat);
    QSignalSpy renamed(state.get(), &NoteTreeState::noteTitleChanged);
    QSignalSpy selected(state.get(), &NoteTreeState::noteSelected);
    // Neither an empty title nor the current title counts as a change, so nothing is stored or
    // signalled.
    state->renameNoteTitle(chat, "");
    state->renameNoteTitle(chat, "Default");
    EXPECT_EQ(renamed.size(), 0);

    state->renameNoteTitle(chat, "Renamed chat");
    EXPECT_EQ(renamed.size(), 1);
    EXPECT_EQ(state->selectedId(), chat);
    EXPECT_EQ(store().getNote(kNotebook, chat).title, "Renamed chat");
    EXPECT_EQ(rows(), (QStringList{"Other", "Renamed chat"}));

    // Renaming an item that is not selected leaves the selection alone and emits no noteSelected.
    state->renameNoteTitle(idOf("Other"), "Other renamed");
    EXPECT_EQ(state->selectedId(), chat);
    EXPECT_EQ(selected.size(), 0);
}

// The new title shows at once and is written in the background; when the
// write fails the tree and the chat side go back to the stored title.
TEST_F(NoteTreeTest, FailedRenameGoesBackToTheStoredTitle) {
    startWith([&] { add("Other", "0"); });
    const QString chat = idOf("Default");
    state->selectNote(chat);
    // Uses the sqlite3 command-line tool to add a trigger that aborts every UPDATE on that table
    // with a disk-full error, so the background write fails.
    QProcess::execute("sqlite3", {store().notebookFilePath(kNotebook),
                                  "CREATE TRIGGER full BEFORE UPDATE ON titleitems BEGIN "
                                  "SELECT RAISE(ABORT, 'database or disk is full'); END;"});
    QSignalSpy renamed(state.get(), &NoteTreeState::noteTitleChanged);
    LogCapture log;
    state->renameNoteTitle(chat, "Renamed chat");
    // The new title shows at once, before the write has run.
    EXPECT_EQ(rows(), (QStringList{"Other", "Renamed chat"}));
    // The first noteTitleChanged carries the new title and the second, after the failed write, the
    // stored one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return renamed.size() == 2; }, 3000));
    EXPECT_EQ(renamed.at(1).at(1).toString(), "Default");
    EXPECT_EQ(rows(), (QStringList{"Other", "Default"}));
    EXPECT_EQ(selectedTitle(), "Default");
    EXPECT_TRUE(log.contains("Error renaming note: database or disk is full"));
}

// A renamed item moves among its loaded siblings without reading them again;
// it lands where a fresh load of the tree puts it, in every order.
TEST_F(NoteTreeTest, RenamedItemTakesThePlaceAFreshLoadGivesIt) {
    startWith([&] {
        const QString folder = add("Folder", "0", true);
        // "Éa" begins with an accented letter, so orderings that treat accents differently from
        // plain ASCII are covered too.
        for (const QString title : {"b", "d", "Éa", "f"}) {
            add(title, "0");
            add("in " + title, folder);
        }
    });
    state->toggleFolder(idOf("Folder"));
    for (const int order : {0, 1, 2, 3}) {
        SCOPED_TRACE(order);
        // Each stored value of this setting is tried in turn; the full reload after it applies the
        // order.
        AppSetting::setUserIntConfig("notes_order_by", order);
        state->loadNotebooks();
        // Ten rows: Folder with its four chats (it stays open), four top-level chats and the
        // starter note.
        ASSERT_EQ(rows().size(), 10); // with the starter note
        // The first and last chats at the top level, and the first in the folder.
        const QStringList before = rows();
        // Top-level chats and the chats inside the folder, with the folder row itself left out.
        QStringList top, inside;
        for (const QString &row : before) {
            if (row.startsWith("  "))
                inside << row.trimmed();
            else if (row != "Folder")
                top << row;
        }
        const QString n = QString::number(order);
        // The first and the last top-level chats and the first inner chat get titles that move
        // them elsewhere in most orders.
        state->renameNoteTitle(idOf(top.first()), "zz" + n);
        state->renameNoteTitle(idOf(top.last()), "É" + n);
        state->renameNoteTitle(idOf(inside.first()), "in " + n);
        const QStringList renamed = rows();
        // A full reload must show exactly the rows the renames produced without rereading.
        state->loadNotebooks();
        EXPECT_EQ(renamed, rows());
    }
}

TEST_F(NoteTreeTest, NewChatGoesIntoTheSelectedFolderWhichOpens) {
    startWith([&] {
        const QString f = add("Folder", "0", true);
        add("Inside", f);
    });
    const QString folder = idOf("Folder");
    state->selectNote(folder);
    // The selected item is a folder, so the new chat goes inside it and the folder opens.
    state->createNewNote();
    EXPECT_TRUE(state->expandedFolders().contains(folder));
    EXPECT_EQ(selectedTitle(), "aichatpage.new_chat");
    const Note created = store().getNote(kNotebook, state->selectedId());
    EXPECT_EQ(created.parentId, folder);
    EXPECT_EQ(created.isFolder, 0);

    // A note selected inside a folder sends the next chat to the top level.
    state->selectNote(idOf("Inside"));
    // With a note selected inside a folder, the new chat is made at the top level instead.
    state->createNewNote();
    EXPECT_EQ(store().getNote(kNotebook, state->selectedId()).parentId, "0");
    EXPECT_TRUE(rows().contains("aichatpage.new_chat"));
}

TEST_F(NoteTreeTest, ANewChatTakesThePlaceOfTheLastOneWhenThatWasNeverUsed) {
    startWith([&] { add("Old chat"); });
    const auto newChats = [&] { return int(rows().count("aichatpage.new_chat")); };
    state->createNewNote();
    const QString first = state->selectedId();
    QSignalSpy deleted(state.get(), &NoteTreeState::notesDeleted);

    // The page says the chat was never used: the new one replaces it.
    state->createNewNote(first);
    EXPECT_EQ(newChats(), 1);
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toStringList(), QStringList{first});
    EXPECT_TRUE(store().trashEntries(kNotebook).isEmpty()) << "gone for good";
    const QString second = state->selectedId();
    EXPECT_NE(second, first);

    // Used (the page names nothing), renamed, or not made here: it stays.
    state->createNewNote();
    EXPECT_EQ(newChats(), 2);
    const QString third = state->selectedId();
    state->renameNoteTitle(third, "Kept for later");
    // Renamed since it was made, so it is kept.
    state->createNewNote(third);
    EXPECT_TRUE(rows().contains("Kept for later"));
    state->selectNote(idOf("Old chat"));
    // "Old chat" was not made by createNewNote, so naming it replaces nothing.
    state->createNewNote(idOf("Old chat"));
    EXPECT_TRUE(rows().contains("Old chat"));
    EXPECT_EQ(newChats(), 3);
    EXPECT_EQ(deleted.size(), 1);
}

TEST_F(NoteTreeTest, NewFolderOffersTheRootAndTheSelectedItsFolder) {
    startWith([&] {
        const QString f = add("Folder", "0", true);
        add("Inside", f);
    });
    auto labels = [&] {
        QStringList out;
        // "entries" is a list of maps with a "label"; "chosen" is the index picked first, which
        // the lambda checks is always the last entry.
        const QVariantMap choices = state->newFolderChoices();
        for (const QVariant &entry : choices["entries"].toList())
            out << entry.toMap()["label"].toString();
        EXPECT_EQ(choices["chosen"].toInt(), out.size() - 1);
        return out;
    };
    state->selectNote(idOf("Default"));
    // A chat at the top level offers only the root.
    EXPECT_EQ(labels(), QStringList{"aichatpage.root_folder"});
    state->selectNote(idOf("Folder"));
    EXPECT_EQ(labels(), (QStringList{"aichatpage.root_folder", "Folder"}));
    state->toggleFolder(idOf("Folder"));
    state->selectNote(idOf("Inside"));
    // A chat inside a folder offers that folder, just as selecting the folder itself does.
    EXPECT_EQ(labels(), (QStringList{"aichatpage.root_folder", "Folder"}));

    // A blank name falls back to the default folder name; the new folder lands in the given
    // parent, after Inside.
    state->createFolder("   ", idOf("Folder"));
    EXPECT_EQ(rows(), (QStringList{"Folder", "  Inside", "  aichatpage.new_folder", "Default"}));
    EXPECT_EQ(selectedTitle(), "Inside") << "a new folder is not selected";
}

TEST_F(NoteTreeTest, DuplicateCopiesOnlyTheItemBesideIt) {
    startWith([&] {
        const QString f = add("Folder", "0", true);
        add("Inside", f);
    });
    // The copy sits next to the original with " (Copy)" added to its title.
    state->duplicateNote(idOf("Folder"));
    const QString copy = idOf("Folder (Copy)");
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(rows().contains("Folder (Copy)"));
    // The folder's children are not copied.
    EXPECT_TRUE(store().getNotes(kNotebook, copy, "title ASC").isEmpty());
}

TEST_F(NoteTreeTest, MenuActionsWaitBeforeChangingTheTree) {
    startWith([] {});
    const QString chat = idOf("Default");
    QSignalSpy rename(state.get(), &NoteTreeState::renameRequested);
    QSignalSpy picker(state.get(), &NoteTreeState::folderPickerRequested);
    QSignalSpy confirm(state.get(), &NoteTreeState::deleteConfirmRequested);
    // Rename and copy act at once: they ask the view for a new name or a folder picker, whose
    // argument 1 is true for a copy.
    state->menuAction("rename", chat);
    state->menuAction("copy", chat);
    EXPECT_EQ(rename.size(), 1);
    ASSERT_EQ(picker.size(), 1);
    EXPECT_TRUE(picker[0][1].toBool());

    // Move, delete and duplicate are deferred, so right after the calls nothing has changed.
    state->menuAction("move", chat);
    state->menuAction("delete", chat);
    state->menuAction("duplicate", chat);
    EXPECT_EQ(picker.size(), 1);
    EXPECT_EQ(confirm.size(), 0);
    EXPECT_EQ(rows().size(), 1);
    EXPECT_TRUE(confirm.wait(1000));
    // Polls up to 100 times 10 ms for the duplicate row to appear.
    for (int i = 0; i < 100 && rows().size() < 2; ++i)
        QTest::qWait(10);
    EXPECT_EQ(picker.size(), 2);
    // The second picker, from "move", has argument 1 false.
    EXPECT_FALSE(picker[1][1].toBool());
    EXPECT_EQ(rows(), (QStringList{"Default (Copy)", "Default"}));
}

TEST_F(NoteTreeTest, PickerNeverOffersTheFolderOrAnythingBelowIt) {
    startWith([&] {
        nestedTree();
        add("B", "0", true);
    });
    FolderPickerModel *picker = state->folderPicker();
    ASSERT_TRUE(state->openFolderPicker(idOf("A"), false));
    QStringList ids;
    // folders() holds every folder offered; "root" stands for the top level.
    for (const Note &f : picker->folders())
        ids << *f.id;
    EXPECT_EQ(ids, (QStringList{"root", idOf("B")}));
    // Confirming before anything is chosen fails.
    EXPECT_FALSE(state->confirmFolderPicker()) << "nothing chosen yet";

    // A note inside A1 is offered every folder.
    ASSERT_TRUE(state->openFolderPicker(idOf("in A1"), true));
    // Five: root, A, A1, A11 and B; rowCount counts only the rows shown, not all offered folders.
    EXPECT_EQ(picker->folders().size(), 5);
    EXPECT_EQ(picker->rowCount(), 2) << "only the top level shows at first";

    ASSERT_TRUE(state->openFolderPicker(idOf("B"), false));
    // While moving B, folder A is a valid target.
    picker->choose(idOf("A"));
    EXPECT_TRUE(picker->hasChoice());
    ASSERT_TRUE(state->openFolderPicker(idOf("A"), false));
    // While moving A, its own child A1 is refused and leaves no choice.
    state->folderPicker()->choose(idOf("A1"));
    EXPECT_FALSE(picker->hasChoice()) << "a folder below the item cannot be chosen";
}

TEST_F(NoteTreeTest, MoveBetweenLevelsRefreshesBothPlaces) {
    startWith([&] { nestedTree(); });
    const QString a = idOf("A");
    state->toggleFolder(a);
    const QString note = idOf("in A");

    // The folder that already holds it: the dialog only closes.
    ASSERT_TRUE(state->openFolderPicker(note, false));
    // Choosing the folder that already holds the note only closes the dialog; the tree is
    // unchanged.
    state->folderPicker()->choose(a);
    const QStringList before = rows();
    EXPECT_TRUE(state->confirmFolderPicker());
    EXPECT_EQ(rows(), before);

    ASSERT_TRUE(state->openFolderPicker(note, false));
    state->folderPicker()->choose("root");
    EXPECT_TRUE(state->confirmFolderPicker());
    // The picker's "root" is stored as parent "0".
    EXPECT_EQ(store().getNote(kNotebook, note).parentId, "0");
    EXPECT_EQ(rows().count("in A"), 1);
    EXPECT_FALSE(rows().contains("  in A"));
}

TEST_F(NoteTreeTest, CopyingAFolderIntoItsParentMakesASecondFullCopy) {
    startWith([&] { nestedTree(); });
    const QString a = idOf("A");
    state->toggleFolder(a);
    const QString a1 = idOf("A1");
    // A copy of A1 is put into A, the folder it already lies in.
    ASSERT_TRUE(state->openFolderPicker(a1, true));
    state->folderPicker()->choose(a);
    EXPECT_TRUE(state->confirmFolderPicker());
    EXPECT_EQ(rows().count("  A1"), 2);
    QStringList contents;
    // Each A1 under A is checked for its own copy of both children, listed by title.
    for (const Note &copy : store().getNotes(kNotebook, a, "title ASC")) {
        if (copy.title != "A1")
            continue;
        QStringList titles;
        for (const Note &child : store().getNotes(kNotebook, *copy.id, "title ASC"))
            titles << child.title;
        contents << titles.join(",");
    }
    EXPECT_EQ(contents, (QStringList{"A11,in A1", "A11,in A1"}));
}

// A drop on a folder goes into it, on a chat into the chat's folder, below
// the rows to the top level; never into the item itself or below it, and a
// move to where it is already is no drop at all.
TEST_F(NoteTreeTest, DropTargetsFollowThePickersRules) {
    startWith([&] { nestedTree(); });
    const QString a = idOf("A");
    const QString a1 = idOf("A1");
    const QString top = idOf("Top note");
    const QString inA = idOf("in A");
    // The item dragged, the row it is dropped on ("" for below all rows), whether it is a copy,
    // and the expected target: "" for no drop, "0" for the top level.
    struct Case {
        QString dragged, row;
        bool copy;
        QString target;
    };
    // For instance {top, inA}: a drop on a chat targets that chat's folder A. {top, ""} is no drop
    // because a move there changes nothing, while a copy there gives "0". {a, a1} targets A's own
    // subtree and is refused, while {a1, a, true} may copy A1 into its own parent. An unknown id
    // never drops.
    const QList<Case> cases = {
        {top, a, false, a},     {top, inA, false, a}, {inA, "", false, "0"},
        {top, "", false, ""},   {top, "", true, "0"}, {top, top, true, "0"},
        {a, a, false, ""},      {a, a1, false, ""},   {a, idOf("in A1"), true, ""},
        {a1, "", false, "0"},   {a1, a, false, ""},   {a1, a, true, a},
        {"gone", a, false, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(state->dropTarget(c.dragged, c.row, c.copy), c.target)
            << c.dragged.toStdString() << " on " << c.row.toStdString() << " copy " << c.copy;
    // While a search shows, no drop has a target.
    search("note");
    EXPECT_EQ(state->dropTarget(top, a, false), QString());
}

TEST_F(NoteTreeTest, DroppingMovesOrCopiesAndOpensTheFolder) {
    startWith([&] { nestedTree(); });
    const QString a = idOf("A");
    const QString top = idOf("Top note");
    // After the copy there are two "A11" items and idOf would return whichever it meets first.
    const QString a11 = idOf("A11"); // before the copy makes a second one
    state->selectNote(top);

    // The dropped chat stays the selection and A opens to show it.
    EXPECT_TRUE(state->dropNote(top, a, false));
    EXPECT_EQ(store().getNote(kNotebook, top).parentId, a);
    EXPECT_EQ(state->selectedId(), top); // the open chat stays open, in its new place
    EXPECT_EQ(rows(), (QStringList{"A", "  Top note", "  in A", "  A1", "Default"}));

    // Dropping a copy below the rows puts the copy of A1 at the top level.
    EXPECT_TRUE(state->dropNote(idOf("A1"), "", true));
    EXPECT_EQ(rows(), (QStringList{"A1", "A", "  Top note", "  in A", "  A1", "Default"}));
    // A11 lies below A, so the drop is refused and A stays at the top level.
    EXPECT_FALSE(state->dropNote(a, a11, false));
    EXPECT_EQ(store().getNote(kNotebook, a).parentId, "0");
}

TEST_F(NoteTreeTest, LoadFailuresAreNotifiedWithTheirKeys) {
    // The notebook folder cannot be made: a file stands in its way.
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // A plain file is made where the notebook folder belongs, so creating that folder fails.
    ASSERT_TRUE(QDir().mkpath(support + "/Verbisle"));
    QFile blocker(support + "/Verbisle/conversations");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LogCapture log;
    QSignalSpy errors(state.get(), &NoteTreeState::errorOccurred);
    state->loadNotebooks();
    ASSERT_EQ(errors.size(), 1);
    // The load error key carries the underlying error text as its parameter.
    EXPECT_TRUE(errors[0][0].toString().startsWith("aichatpage.errors.load_notebooks|error="))
        << errors[0][0].toString().toStdString();
    EXPECT_TRUE(log.contains("Error loading notebooks: "));
    EXPECT_EQ(rows(), QStringList{});
}

// Reloading the top level (here after a duplicate) keeps an open chat that
// lives inside a folder; only a chat that is gone falls back to the first item.
TEST_F(NoteTreeTest, TopLevelReloadKeepsASelectionInsideAFolder) {
    startWith([&] { nestedTree(); });
    state->toggleFolder(idOf("A"));
    state->selectNote(idOf("in A"));
    QSignalSpy selected(state.get(), &NoteTreeState::noteSelected);
    // Duplicating rereads the top level; the selected chat inside A survives it without
    // noteSelected firing again.
    state->duplicateNote(idOf("Top note"));
    EXPECT_EQ(selectedTitle(), "in A");
    EXPECT_EQ(selected.size(), 0);
}

// The keys move the one selection: Down and Up by a row, Right opens a folder
// and stays on it, Down then enters it, Left goes to the folder an item lies
// in and closes an open one. The selected row is the one the model marks.
TEST_F(NoteTreeTest, KeysMoveTheOneSelection) {
    startWith([&] { nestedTree(); });
    ASSERT_EQ(selectedTitle(), "Top note");
    const struct {
        void (NoteTreeState::*key)();
        int steps;
        const char *selected;
        QStringList rows;
    } presses[] = {
        {nullptr, 1, "A", {"Top note", "A", "Default"}},
        {&NoteTreeState::expandSelected, 0, "A", {"Top note", "A", "  in A", "  A1", "Default"}},
        {&NoteTreeState::expandSelected, 0, "A", {"Top note", "A", "  in A", "  A1", "Default"}},
        {nullptr, 2, "A1", {"Top note", "A", "  in A", "  A1", "Default"}},
        {&NoteTreeState::expandSelected,
         0,
         "A1",
         {"Top note", "A", "  in A", "  A1", "    in A1", "    A11", "Default"}},
        {nullptr,
         1,
         "in A1",
         {"Top note", "A", "  in A", "  A1", "    in A1", "    A11", "Default"}},
        {&NoteTreeState::collapseSelected,
         0,
         "A1",
         {"Top note", "A", "  in A", "  A1", "    in A1", "    A11", "Default"}},
        {&NoteTreeState::collapseSelected, 0, "A1", {"Top note", "A", "  in A", "  A1", "Default"}},
        {&NoteTreeState::collapseSelected, 0, "A", {"Top note", "A", "  in A", "  A1", "Default"}},
        {&NoteTreeState::collapseSelected, 0, "A", {"Top note", "A", "Default"}},
        {&NoteTreeState::collapseSelected, 0, "A", {"Top note", "A", "Default"}},
        {nullptr, 100, "Default", {"Top note", "A", "Default"}},
        {nullptr, -100, "Top note", {"Top note", "A", "Default"}},
    };
    // Walked through: Down reaches A; Right opens A and stays, and again does nothing; Down 2
    // skips "in A" to A1; Right opens A1; Down enters it. Left then goes to A1 without closing it,
    // closes A1, goes to A, closes A, and finally does nothing. Steps of 100 and -100 stop at the
    // last and first rows.
    for (const auto &press : presses) {
        if (press.key)
            (state.get()->*press.key)();
        else
            state->moveSelection(press.steps);
        SCOPED_TRACE(press.selected);
        EXPECT_EQ(selectedTitle(), press.selected);
        EXPECT_EQ(rows(), press.rows);
        // After every press the selection has a row and that row is the one the model marks.
        ASSERT_GE(state->selectedRow(), 0);
        EXPECT_TRUE(
            state->model()->index(state->selectedRow()).data(NoteTreeModel::SelectedRole).toBool());
    }
}

TEST_F(NoteTreeTest, DeleteConfirmationNamesTheItemAndWhatGoesWithIt) {
    // Sixty characters, longer than a confirmation shows.
    const QString longTitle(60, u'x');
    startWith([&] {
        nestedTree();
        add(longTitle);
    });
    QSignalSpy asked(state.get(), &NoteTreeState::deleteConfirmRequested);
    for (const QString title : {"A", "A11", "Top note"})
        state->requestDelete(idOf(title));
    state->requestDelete(idOf(longTitle));
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(asked[0][0].toString(), idOf("A"));
    EXPECT_EQ(asked[0][1].toString(),
              "aichatpage.menu.delete_confirm_folder|chats=2|folders=2|title=A");
    EXPECT_EQ(asked[1][1].toString(),
              "aichatpage.menu.delete_confirm_folder|chats=0|folders=0|title=A11");
    EXPECT_EQ(asked[2][1].toString(), "aichatpage.menu.delete_confirm_chat|title=Top note");
    EXPECT_EQ(asked[3][1].toString(),
              "aichatpage.menu.delete_confirm_chat|title=" + QString(47, u'x') + "...");
}

// Results name the folders they lie in and mark what matched; ending the
// search shows the chosen result in its place, its folders opened.
TEST_F(NoteTreeTest, SearchResultsShowTheirFoldersAndEndingRevealsTheChoice) {
    startWith([&] { nestedTree(); });
    // Matching ignores case: "in a" finds "in A" and "in A1".
    search("in a");
    ASSERT_EQ(rows(), (QStringList{"in A1", "in A"}));
    auto column = [&](int role) {
        QStringList out;
        for (int row = 0; row < state->model()->rowCount(); ++row)
            out << state->model()->index(row).data(role).toString();
        return out;
    };
    // FolderPathRole joins the folders above a result with " / ".
    EXPECT_EQ(column(NoteTreeModel::FolderPathRole), (QStringList{"A / A1", "A"}));
    // The matched part keeps its stored case and is wrapped in bold font tags.
    EXPECT_TRUE(column(NoteTreeModel::MarkedTitleRole)[0].contains(">in A</font></b>1"));
    EXPECT_EQ(selectedTitle(), "in A1");

    state->endSearch();
    EXPECT_FALSE(state->searching());
    EXPECT_EQ(rows(),
              (QStringList{"Top note", "A", "  in A", "  A1", "    in A1", "    A11", "Default"}));
    // Row 4 is "    in A1", shown after ending the search by opening A and A1.
    EXPECT_EQ(state->selectedRow(), 4);
    EXPECT_EQ(column(NoteTreeModel::FolderPathRole).join(""), "");
    EXPECT_EQ(column(NoteTreeModel::MarkedTitleRole).join(""), "");
}

// A result found in its conversation shows the words around the match,
// marked, from a message's text and never from the stored form's keys.
TEST_F(NoteTreeTest, SearchResultsShowTheWordsAroundTheMatch) {
    QString chat, other;
    startWith([&] {
        chat = add("Trip plan", "0");
        other = add("Role play", "0");
    });
    // Stored as a JSON array of messages with role and content; the assistant text holds HTML and
    // a newline.
    store().saveConversation(
        kNotebook, chat, "m",
        R"([{"role":"user","content":"Where to go?"},{"role":"assistant","content":)"
        R"("A long first sentence with many words before it: visit <b>Kyoto</b> in)"
        R"( autumn\nfor the maple leaves, then Nara."}])");
    search("kyoto");
    ASSERT_EQ(rows(), QStringList{"Trip plan"});
    const QString snippet =
        state->model()->index(0).data(NoteTreeModel::MarkedSnippetRole).toString();
    // Text before the match is cut, so the snippet starts with "… ".
    EXPECT_TRUE(snippet.startsWith("… ")) << snippet.toStdString();
    // The HTML in the message is escaped, the match itself gets real tags, and the newline turns
    // into a space.
    EXPECT_TRUE(snippet.contains("&lt;b&gt;<b><font color=")) << snippet.toStdString();
    EXPECT_TRUE(snippet.contains(">Kyoto</font></b>&lt;/b&gt; in autumn for the maple"))
        << snippet.toStdString();

    // Both are found, but a match only in the stored keys never yields a snippet.
    search("role"); // in every stored record's keys, and in one title
    QStringList found = rows();
    found.sort();
    EXPECT_EQ(found, (QStringList{"Role play", "Trip plan"}));
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(state->model()->index(row).data(NoteTreeModel::MarkedSnippetRole).toString(), "");
    state->endSearch();
    EXPECT_EQ(state->model()->index(0).data(NoteTreeModel::MarkedSnippetRole).toString(), "");
}

TEST(NoteSearch, SnippetIsOneLineAroundTheFirstMatch) {
    // The same matcher the state builds for a search text, here "needle".
    const QRegularExpression match = NoteSearch::matcher("needle");
    struct Case {
        QString text;
        QString snippet;
    } cases[] = {
        {"no match here", ""},
        {"needle first", "needle first"},
        {"short\n\nneedle  line", "short needle line"},
        {QString(50, u'a') + " word needle " + QString(200, u'b'),
         "… word needle " + QString(108, u'b') + " …"},
        {QString("x").repeated(40) + "🙂needle", "… " + QString("x").repeated(28) + "🙂needle"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NoteSearch::snippet(c.text, match), c.snippet) << c.text.toStdString();
}

// A search reads the file on a worker thread: the window's thread goes on
// while the file is locked. Only the newest search's rows show, and a search
// ended before its rows came shows nothing.
TEST_F(NoteTreeTest, OnlyTheNewestSearchShows) {
    startWith([&] {
        add("apple");
        add("pear");
    });
    const QStringList tree = rows();
    ASSERT_EQ(selectedTitle(), "pear");
    QSignalSpy selected(state.get(), &NoteTreeState::noteSelected);
    {
        // A second connection on the same file takes an exclusive transaction, so the worker's
        // read waits on the lock.
        QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
        locker.setDatabaseName(store().notebookFilePath(kNotebook));
        ASSERT_TRUE(locker.open());
        QSqlQuery lock(locker);
        ASSERT_TRUE(lock.exec("BEGIN EXCLUSIVE"));
        // Both searches wait behind the lock; until rows arrive the state is not searching and the
        // tree stays.
        state->performSearch("apple");
        state->performSearch("pear");
        EXPECT_TRUE(state->searchRunning());
        EXPECT_FALSE(state->searching());
        EXPECT_EQ(rows(), tree);
        ASSERT_TRUE(lock.exec("ROLLBACK"));
        locker.close();
    }
    // Only after the connection and its query have left scope can the connection be removed.
    QSqlDatabase::removeDatabase("locker");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->searchRunning(); }, 5000));
    // Only the newer "pear" search shows its rows.
    EXPECT_EQ(rows(), QStringList{"pear"});

    state->endSearch();
    state->performSearch("apple");
    // Ended before its rows came: the search stops running at once and its rows never show.
    state->endSearch();
    EXPECT_FALSE(state->searchRunning());
    search("pear"); // runs after the ended one, whose rows come first
    EXPECT_EQ(rows(), QStringList{"pear"});
    // "pear" was already the selection, so showing it fires nothing; an apple row shown would have
    // fired noteSelected.
    EXPECT_EQ(selected.size(), 0) << "the apple rows never showed";
}

// The newest results show at once, the rest follows below them: the rows
// shown stay, and so does the row the user has moved to meanwhile. The first
// screen's rows have their snippets at once, the others with the rest.
TEST_F(NoteTreeTest, FirstResultsShowAtOnceAndTheRestFollows) {
    // Seven more results than the first batch holds, all inside one folder.
    const int total = NoteSearch::kFirstResults + 7;
    startWith([&] {
        const QString folder = add("Folder", "0", true);
        for (int i = 0; i < total; ++i)
            store().saveConversation(kNotebook, add(QString("match %1").arg(i), folder), "m",
                                     R"([{"role":"user","content":"a match"}])");
    });
    // Counts rows with a non-empty snippet.
    const auto withSnippets = [&] {
        int count = 0;
        for (int row = 0; row < state->model()->rowCount(); ++row)
            count += !state->model()
                          ->index(row)
                          .data(NoteTreeModel::MarkedSnippetRole)
                          .toString()
                          .isEmpty();
        return count;
    };
    QStringList first;
    int firstSnippets = 0;
    bool runningAfterFirst = false;
    // Once the first results show with the first of them chosen.
    QObject::connect(state.get(), &NoteTreeState::selectedRowChanged, state.get(), [&] {
        if (first.isEmpty() && state->searching() && state->selectedRow() == 0) {
            first = rows();
            firstSnippets = withSnippets();
            runningAfterFirst = state->searchRunning();
            state->moveSelection(2);
        }
    });
    search("match");
    ASSERT_EQ(first.size(), NoteSearch::kFirstResults);
    EXPECT_TRUE(runningAfterFirst);
    EXPECT_EQ(firstSnippets, NoteSearch::kFirstSnippetResults);
    // Newest first: the last chat added is "match total-1".
    EXPECT_EQ(first.first(), QString("match %1").arg(total - 1));
    const QStringList all = rows();
    ASSERT_EQ(all.size(), total);
    // The rows shown first stay in place at the head of the full list.
    EXPECT_EQ(all.first(first.size()), first);
    EXPECT_EQ(all.last(), "match 0");
    EXPECT_EQ(withSnippets(), total);
    EXPECT_EQ(selectedTitle(), all[2]);
    const QModelIndex last = state->model()->index(total - 1, 0);
    // Rows from the later batch also name their folder.
    EXPECT_EQ(last.data(NoteTreeModel::FolderPathRole).toString(), "Folder");
}

TEST_F(NoteTreeTest, AFailedSearchIsShownAndKeepsTheTree) {
    startWith([] {});
    // With the notebook file removed, the worker cannot open it.
    ASSERT_TRUE(QFile::remove(store().notebookFilePath(kNotebook)));
    QSignalSpy errors(state.get(), &NoteTreeState::errorOccurred);
    LogCapture log;
    search("Default");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0][0].toString().startsWith("error: Cannot open notebook file"))
        << errors[0][0].toString().toStdString();
    EXPECT_FALSE(state->searching());
    // The failed search leaves the tree as it was and is not a search.
    EXPECT_EQ(rows(), QStringList{"Default"});
}

// Moving the open chat from the top level into a folder keeps it open and
// selected; the folder opens to show it.
TEST_F(NoteTreeTest, MovingTheOpenChatKeepsItOpenInItsNewPlace) {
    startWith([&] { nestedTree(); });
    const QString chat = idOf("Top note");
    ASSERT_EQ(state->selectedId(), chat);
    QSignalSpy selected(state.get(), &NoteTreeState::noteSelected);
    QSignalSpy cleared(state.get(), &NoteTreeState::selectionCleared);
    ASSERT_TRUE(state->openFolderPicker(chat, false));
    state->folderPicker()->choose(idOf("A1"));
    // Moving the open chat into A1 opens A and A1 and keeps the chat selected, with no
    // noteSelected or selectionCleared.
    EXPECT_TRUE(state->confirmFolderPicker());
    EXPECT_EQ(state->selectedId(), chat);
    EXPECT_EQ(selected.size(), 0);
    EXPECT_EQ(cleared.size(), 0);
    EXPECT_EQ(rows(), (QStringList{"A", "  in A", "  A1", "    Top note", "    in A1", "    A11",
                                   "Default"}));
    // Row 3 is "    Top note", now inside A1.
    EXPECT_EQ(state->selectedRow(), 3);
}

TEST_F(NoteTreeTest, NotebookNamesAreCheckedBeforeAnythingIsWritten) {
    startWith([] {});
    const QString tooLong(201, u'n');
    // Each name with the problem expected; an empty problem means the name is acceptable.
    const QList<std::pair<QString, QString>> cases = {
        {"", "aichatpage.notebooks.name_empty"},
        {"   ", "aichatpage.notebooks.name_empty"},
        {"a/b", "aichatpage.notebooks.name_invalid"},
        {"..\\up", "aichatpage.notebooks.name_invalid"},
        {"..", "aichatpage.notebooks.name_invalid"},
        {tooLong, "aichatpage.notebooks.name_invalid"},
        {"DEFAULT", "aichatpage.notebooks.name_taken|name=DEFAULT"},
        {"Работа 📓", ""},
    };
    QSignalSpy errors(state.get(), &NoteTreeState::errorOccurred);
    // Only the refused names are tried; each refusal emits one error, so seven in all.
    for (const auto &[name, problem] : cases) {
        EXPECT_EQ(state->notebookNameProblem(name), problem) << name.toStdString();
        if (!problem.isEmpty()) {
            EXPECT_FALSE(state->createNotebook(name)) << name.toStdString();
        }
    }
    EXPECT_EQ(errors.size(), cases.size() - 1);
    EXPECT_EQ(state->notebookNames(), QStringList{kNotebook});
    // No refused name left a file behind.
    EXPECT_EQ(QDir(store().notebookFolderPath()).entryList(QDir::Files),
              QStringList{"Default.covdata"});
    // A notebook keeps its own name, also in another case.
    EXPECT_EQ(state->notebookNameProblem("default", kNotebook), QString());
}

// Each notebook keeps its own open chat and folders: switching, renaming and
// deleting take them along or away, and the last one open comes back.
TEST_F(NoteTreeTest, NotebooksAreMadeSwitchedRenamedAndDeleted) {
    startWith([&] { nestedTree(); });
    state->toggleFolder(idOf("A"));
    state->selectNote(idOf("in A"));
    QSignalSpy switched(state.get(), &NoteTreeState::notebookChanged);

    // Creating a notebook also opens it, with its own starter chat.
    ASSERT_TRUE(state->createNotebook("Work"));
    EXPECT_EQ(state->notebookNames(), (QStringList{kNotebook, "Work"}));
    EXPECT_EQ(state->notebookId(), "Work");
    EXPECT_EQ(rows(), QStringList{"Default"}); // a new notebook's starter chat
    EXPECT_EQ(switched.size(), 1);
    const QString workChat = state->selectedId();

    // Switching back restores that notebook's own selection and open folders.
    state->switchNotebook(kNotebook);
    EXPECT_EQ(selectedTitle(), "in A");
    EXPECT_EQ(rows(), (QStringList{"Top note", "A", "  in A", "  A1", "Default"}));
    state->switchNotebook("Work");
    EXPECT_EQ(state->selectedId(), workChat);

    // Renaming the open notebook lets its chats go first, then reopens it.
    QStringList released;
    // notebookReleased fires while the old file still exists, so its chats can let go before the
    // rename.
    QObject::connect(state.get(), &NoteTreeState::notebookReleased, state.get(),
                     [&](const QString &name) {
                         released << name;
                         EXPECT_TRUE(QFile::exists(store().notebookFilePath(name)));
                     });
    ASSERT_TRUE(state->renameNotebook("Work", "Job"));
    EXPECT_EQ(released, QStringList{"Work"});
    EXPECT_EQ(state->notebookNames(), (QStringList{kNotebook, "Job"}));
    EXPECT_EQ(state->notebookId(), "Job");
    EXPECT_EQ(state->selectedId(), workChat);
    EXPECT_FALSE(QFile::exists(store().notebookFilePath("Work")));
    EXPECT_EQ(AppSetting::getUserStringConfig("last_notebook_id", ""), "Job");
    // The remembered chat moves to the settings key of the new name, and the old key is gone.
    EXPECT_EQ(AppSetting::getUserStringConfig("last_note_id_Job", ""), workChat);
    EXPECT_FALSE(AppSetting::isConfigExist("last_note_id_Work"));
    EXPECT_FALSE(state->renameNotebook("Job", kNotebook)); // taken

    // Renaming another notebook keeps its remembered place for later.
    ASSERT_TRUE(state->renameNotebook(kNotebook, "Home"));
    EXPECT_EQ(state->notebookId(), "Job");
    state->loadNotebooks(); // a restart
    EXPECT_EQ(state->notebookId(), "Job");
    state->switchNotebook("Home");
    EXPECT_EQ(selectedTitle(), "in A");

    // Deleting the open notebook opens the first one left; deleting the last
    // one makes "Default" again.
    state->deleteNotebook("Home");
    EXPECT_EQ(state->notebookNames(), QStringList{"Job"});
    EXPECT_EQ(state->notebookId(), "Job");
    EXPECT_FALSE(AppSetting::isConfigExist("expanded_folder_ids_Home"));
    // With the last notebook deleted, "Default" is made again with its starter chat, and only its
    // file remains.
    state->deleteNotebook("Job");
    EXPECT_EQ(state->notebookNames(), QStringList{kNotebook});
    EXPECT_EQ(state->notebookId(), kNotebook);
    EXPECT_EQ(rows(), QStringList{"Default"});
    EXPECT_EQ(QDir(store().notebookFolderPath()).entryList(QDir::Files),
              QStringList{"Default.covdata"});
}

TEST_F(NoteTreeTest, NotebookDeleteConfirmationNamesItsSize) {
    startWith([] {});
    QSignalSpy asked(state.get(), &NoteTreeState::notebookDeleteConfirmRequested);
    state->requestNotebookDelete(kNotebook);
    ASSERT_EQ(asked.size(), 1);
    // The expected size is the notebook file's size formatted by the current locale.
    const QString size = QLocale().formattedDataSize(store().notebookFileSize(kNotebook));
    EXPECT_EQ(asked[0][1].toString(),
              "aichatpage.notebooks.delete_confirm|name=Default|size=" + size);
}

// The menu asks the view where to export; a folder as Markdown becomes a new
// directory in the folder chosen, never one that is there; an import lands
// at the top level, selected, and a refused one is told and changes nothing.
TEST_F(NoteTreeTest, ExportsAskWhereAndImportsSelectWhatTheyMade) {
    startWith([&] { nestedTree(); });
    const QString a = idOf("A");
    QSignalSpy asked(state.get(), &NoteTreeState::exportRequested);
    QSignalSpy notices(state.get(), &NoteTreeState::noticeRequested);
    QSignalSpy errors(state.get(), &NoteTreeState::errorOccurred);
    state->menuAction("export_md", a);
    // The menu asks the view asynchronously, with the item and the format.
    ASSERT_TRUE(asked.wait(2000));
    EXPECT_EQ(asked[0], (QVariantList{a, "md"}));
    // Markdown of a folder or of the whole notebook (empty id) goes into a directory; JSON, or
    // Markdown of a single chat, goes into one file.
    EXPECT_TRUE(state->exportTakesFolder(a, "md"));
    EXPECT_TRUE(state->exportTakesFolder("", "md"));
    EXPECT_FALSE(state->exportTakesFolder(a, "json"));
    EXPECT_FALSE(state->exportTakesFolder(idOf("Top note"), "md"));
    EXPECT_EQ(state->exportSuggestion(idOf("Top note"), "md").fileName(), "Top note.md");
    // An empty id names the notebook's file after the notebook.
    EXPECT_EQ(state->exportSuggestion("", "json").fileName(), "Default.json");

    const QString chosen = homePath() + "/exports";
    QDir().mkpath(chosen);
    // Written on a worker thread, one after the other.
    state->exportItem(a, "md", QUrl::fromLocalFile(chosen));
    state->exportItem(a, "md", QUrl::fromLocalFile(chosen));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }, 5000));
    EXPECT_EQ(QDir(chosen).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"A", "A (2)"}));
    EXPECT_TRUE(QFile::exists(chosen + "/A (2)/A1/in A1.md"));
    ASSERT_EQ(notices.size(), 2);
    // Three folders (A, A1, A11) and two chats (in A, in A1); the path uses native separators.
    EXPECT_EQ(notices[1][0].toString(), "aichatpage.transfer.exported|chats=2|folders=3|path=" +
                                            QDir::toNativeSeparators(chosen + "/A (2)"));
    // The last export folder is remembered for the next transfer.
    EXPECT_EQ(state->transferFolder(), QUrl::fromLocalFile(chosen));

    const QString file = chosen + "/all.json";
    state->exportItem("", "json", QUrl::fromLocalFile(file));
    ASSERT_TRUE(notices.wait(5000));
    // Read on the worker and stored on the writer: the notice says when.
    state->importFile(QUrl::fromLocalFile(file));
    ASSERT_TRUE(notices.wait(5000));
    ASSERT_EQ(notices.size(), 4);
    EXPECT_EQ(notices[3][0].toString(), "aichatpage.transfer.imported|chats=4|folders=3|title="
                                        "aichatpage.transfer.imported_folder|name=Default");
    EXPECT_EQ(selectedTitle(), "aichatpage.transfer.imported_folder|name=Default");
    EXPECT_TRUE(rows().contains("aichatpage.transfer.imported_folder|name=Default"));

    const QStringList before = rows();
    // A file that does not exist is refused with one error and the tree is unchanged.
    state->importFile(QUrl::fromLocalFile(chosen + "/A/in A.md.missing"));
    ASSERT_TRUE(errors.wait(5000));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0][0].toString().startsWith(
        "aichatpage.transfer.import_failed|error=Cannot import in A.md.missing: "));
    EXPECT_EQ(rows(), before);
}
