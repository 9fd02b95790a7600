#pragma once

#include "background_writer.h"
#include "note.h"
#include "notebook.h"
#include "trash.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A conversation row's "updated_at" as one chat last read or wrote it ("" for
// no row). Shared by the chat and its saves on the writer's thread, so that a
// save queued behind another of the same chat knows what that one wrote.
class ConversationStamp {
public:
    QString get() const {
        const std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(const QString &value) {
        const std::lock_guard lock(m_mutex);
        m_value = value;
    }

private:
    mutable std::mutex m_mutex;
    QString m_value;
};

// One save of a chat's conversation.
struct ConversationSave {
    QString modelId;
    QByteArray messages; // the JSON text, UTF-8
    // A row found with another "updated_at" than `stamp` holds was written by
    // another process meanwhile: `merge` then gets the stored text and returns
    // the text to write, or nothing when the stored text cannot be read; that
    // text is then kept in the recovery table and `messages` written over it.
    // The save leaves its own "updated_at" in `stamp`. Without them the save
    // writes `messages` whatever the row holds.
    std::shared_ptr<ConversationStamp> stamp;
    std::function<std::optional<QByteArray>(const QByteArray &stored)> merge;
    // A chat whose note is not stored yet: inserted, under the chat's id, in
    // the same transaction, so the chat never exists without its first message.
    std::optional<Note> newNote;
    // The chat's own system instruction; none: the app's setting holds.
    std::optional<QString> systemPrompt = {};
};

// A chat's conversation row as an export reads it and an import writes it.
struct StoredConversation {
    QString messages; // the JSON text, as stored
    QString modelId;
    std::optional<QString> systemPrompt = {};
};

// A title item with its conversation and, for a folder, everything below it.
struct ItemTree {
    Note note;
    std::optional<StoredConversation> conversation = {};
    std::vector<ItemTree> children = {};
};

// The one store of all notebooks, notes, folders and chats. Each notebook is a
// SQLite file of its own; the service holds one connection at a time and
// switches it to the notebook an operation names. Calls come from the UI
// thread only. Every failure is thrown as AppError. Conversations and titles
// may also be written in the background; every other call first waits for
// those writes, so callers always see what they wrote, and a failed background
// write is posted to UserNotices. A notebook whose file is read-only, or that
// SQLite finds damaged when it is first opened, is read as usual and refuses
// every write.
class DatabaseService {
public:
    static constexpr int kSchemaVersion = 11;
    static inline const QString kFileExtension = QStringLiteral(".covdata");

    static DatabaseService &instance();
    // Loads the SQLite driver and library, so that the first notebook opens
    // without waiting for them. Any thread may call it, at any time.
    static void loadDriver();

    // Sets the notebook folder under the support folder and lists its notebooks.
    void initialize();
    void loadNotebooks();
    void initializeLocal();
    QList<Notebook> getNotebooks() const;
    QString createNotebook(const Notebook &notebook);
    // Makes (or opens) the notebook's file and adds a top-level note "Default".
    Notebook createLocalNotebook(const QString &name);
    void selectNotebook(const Notebook &notebook);
    enum class NameCheck { Fine, Empty, Invalid, Taken };
    // Whether a notebook may be made or renamed under `name`: not blank, not
    // leading out of the folder, short enough for a file name, and not taken
    // in any letter case (file systems that ignore case would mix them up),
    // except by the notebook being renamed.
    NameCheck checkNewNotebookName(const QString &name, const QString &renaming = {}) const;
    // The same, thrown as AppError when the name is refused.
    void requireNewNotebookName(const QString &name, const QString &renaming = {}) const;
    // Renames the notebook's file; refuses a name that checkNewNotebookName
    // refuses, and a notebook that is not there.
    void renameNotebook(const QString &name, const QString &newName);
    // Removes the notebook's file for good.
    void deleteNotebook(const QString &name);
    // The size of the notebook's file in bytes (what a delete removes).
    qint64 notebookFileSize(const QString &name) const;
    void initializeNotebookDb(const QString &notebookId);
    void closeCurrentDatabase();
    // Closes the connection and forgets the folder and the notebooks, as
    // before initialize(); for the program's end and for tests.
    void reset();

    QString notebookFolderPath() const { return m_folderPath; }
    QString notebookFilePath(const QString &notebookName) const;
    // Why the notebook refuses writes ("" when it does not).
    QString readOnlyReason(const QString &notebookName) const;

    // Title items. notebookId is the notebook's name.
    // orderBy is one of "updated_at DESC", "updated_at ASC", "title ASC", "title DESC".
    QList<Note> getNotes(const QString &notebookId, const QString &parentId,
                         const QString &orderBy);
    Note getNote(const QString &notebookId, const QString &noteId);
    std::optional<QString> getNoteContent(const QString &notebookId,
                                          const std::optional<QString> &noteId);
    // Stores the note under a new id (never the one it carries) and returns it.
    QString insertNote(const QString &notebookId, const Note &note);
    void updateNoteTitle(const QString &notebookId, const QString &noteId, const QString &title);
    // The same, checked now and written on the writer's thread (see below);
    // a failure is also posted as "notice.not_saved.title".
    void updateNoteTitleInBackground(const QString &notebookId, const QString &noteId,
                                     const QString &title, BackgroundWriter::Done done);
    // The item, everything below it and their conversations, all or nothing.
    void deleteNote(const QString &notebookId, const QString &noteId);
    // Deleting from the tree: the item, everything below it and their
    // conversations move into the notebook's trash as one entry, all or
    // nothing, out of the tree's and the search's sight; returns the entry's
    // id. An entry older than kTrashDays goes for good when its notebook is
    // first opened (at start-up, every notebook is).
    QString trashNote(const QString &notebookId, const QString &noteId);
    // Puts the entry back, into the folder it was in or at the top level when
    // that folder is gone; returns its item as it now is.
    Note restoreTrash(const QString &notebookId, const QString &trashId);
    QList<TrashEntry> trashEntries(const QString &notebookId);
    void deleteTrash(const QString &notebookId, const QString &trashId);
    void emptyTrash(const QString &notebookId);
    static constexpr int kTrashDays = 30;
    void moveNoteToParent(const QString &notebookId, const QString &noteId,
                          const QString &parentId);
    // Copies the item with its whole subtree and conversations under parentId,
    // with new ids; refuses a target that is the item itself or lies below it.
    QString copyNoteToParent(const QString &notebookId, const Note &note, const QString &parentId);
    // Copies only the one item (a folder's copy starts empty), titled "… (Copy)".
    QString duplicateNote(const QString &notebookId, const QString &noteId,
                          const QString &parentId);
    // The item with everything below it, and the items under parentId ("0":
    // the whole notebook) with everything below them; on a connection of the
    // caller's own, so any thread may read them.
    static ItemTree readItemTreeOn(const QSqlDatabase &db, const QString &noteId);
    static std::vector<ItemTree> readItemTreesOn(const QSqlDatabase &db, const QString &parentId);
    // Stores the tree under parentId (the top level or a folder) with new ids
    // and the times it carries, in one transaction; returns the root's new id.
    QString insertItemTree(const QString &notebookId, const QString &parentId,
                           const ItemTree &tree);
    // The same on the writer's thread, for a tree too large to store while
    // the window waits; `done` hears, on this thread, the root's new id or why
    // it failed (the caller says so: no notice is posted).
    using InsertDone = std::function<void(const QString &newId, const QString &error)>;
    void insertItemTreeInBackground(const QString &notebookId, const QString &parentId,
                                    ItemTree tree, InsertDone done);
    // Hears, on the writer's thread, how far the search index of a file
    // written before it is built (0 to 1); the last call has 1. One listener.
    using IndexProgress = std::function<void(const QString &notebookName, double share)>;
    void setSearchIndexProgress(IndexProgress listener);

    // Index: through the file's search index when it can answer, else by
    // reading every text; Scan: always by reading every text.
    enum class SearchMethod { Index, Scan };
    // Items whose title, note content or conversation text holds searchText
    // (a LIKE pattern), each once, newest first, without their text.
    QList<Note> searchNotes(const QString &notebookId, const QString &searchText,
                            SearchMethod method = SearchMethod::Index);
    // Read side for another thread with a connection of its own to the
    // notebook's file (the service's connection belongs to the UI thread).
    static QList<Note> searchNotesOn(const QSqlDatabase &db, const QString &searchText,
                                     SearchMethod method = SearchMethod::Index);
    // The newest `count` items of searchNotesOn's result, found at once for
    // any query: the newest items are read first, and when fewer than `count`
    // of the `newestItems` newest match, the index answers the whole query
    // (what is found in few of them, it finds fast). `complete` when these
    // are all of it (then there may be more than `count`).
    struct SearchPage {
        QList<Note> notes;
        bool complete = false;
    };
    // About 6 ms of reading 10 KB chats, on two busy cores.
    static constexpr int kSearchNewestItems = 500;
    static SearchPage searchNewestNotesOn(const QSqlDatabase &db, const QString &searchText,
                                          int count, int newestItems = kSearchNewestItems);
    // Every folder of the notebook, in no particular order.
    static QList<Note> foldersOn(const QSqlDatabase &db);
    // The item's text; none when it has none or is not there.
    static std::optional<QString> noteContentOn(const QSqlDatabase &db, const QString &noteId);
    // The stored messages of the chat, as stored; none when it has no conversation.
    static std::optional<QString> conversationMessagesOn(const QSqlDatabase &db,
                                                         const QString &chatId);

    // Conversations: one row per note, keyed by the note's id (chatId). A save
    // is one transaction, so two processes saving a new chat make one row.
    void saveConversation(const QString &notebookId, const QString &chatId, const QString &modelId,
                          const QString &messages);
    std::optional<QVariantMap> getConversation(const QString &notebookId,
                                               const std::optional<QString> &chatId);
    // Checks the notebook now and writes later, on another thread; `done`
    // hears the outcome on this thread, and a failure is also posted as
    // "notice.not_saved.conversation". A later write of the same thing that
    // is queued before this one starts replaces it.
    void saveConversationInBackground(const QString &notebookId, const QString &chatId,
                                      ConversationSave save, BackgroundWriter::Done done);
    // Conversations that could not be read, kept as they were before a save
    // wrote over them: (messages, "kept_at") of the chat, oldest first.
    QList<QVariantMap> getKeptConversations(const QString &notebookId, const QString &chatId);
    // Returns once every background save is on disk (or has failed). The
    // program calls it before it ends.
    void waitForBackgroundSaves();

    DatabaseService(const DatabaseService &) = delete;
    DatabaseService &operator=(const DatabaseService &) = delete;

private:
    DatabaseService() = default;
    ~DatabaseService() = default;

    const QSqlDatabase &_switchDatabase(const QString &notebookName);
    const QSqlDatabase &_switchForWriting(const QString &notebookName);
    const QSqlDatabase &_openNotebook(const QString &notebookName);
    void _checkInBackground(const QString &notebookName);
    void _indexInBackground(const QString &notebookName);
    void _purgeTrashInBackground(const QString &notebookName);
    void _setReadOnly(const QString &notebookName, const QString &reason);
    void _checkWritable(const QString &notebookName) const;
    // Posts a failure under noticeKey, unless that is empty.
    void _writeInBackground(const QString &notebookId, const QString &key,
                            BackgroundWriter::Write write, BackgroundWriter::Done done,
                            const QString &noticeKey, const QString &noticeText);
    void _openWithVersion(const QSqlDatabase &db);
    void _initializeDatabase(const QSqlDatabase &db, int version);
    void _upgradeDatabase(const QSqlDatabase &db, int oldVersion, int newVersion);
    QString _copyNoteToParent(const QString &notebookId, const Note &note, const QString &parentId);
    bool _liesWithin(const QSqlDatabase &db, const QString &itemId, const QString &targetId);
    QStringList _collectSubtree(const QSqlDatabase &db, const QString &noteId);

    QString m_folderPath;
    QList<Notebook> m_notebooks; // in the order found or added
    std::shared_ptr<IndexProgress> m_indexProgress;
    QSqlDatabase m_db;
    QString m_openNotebook;
    QSet<QString> m_checked;            // notebooks whose file was checked since initialize()
    mutable std::mutex m_readOnlyMutex; // the writer's thread reads the reasons too
    QHash<QString, QString> m_readOnly; // notebook name → why it refuses writes
    BackgroundWriter m_writer;
};
