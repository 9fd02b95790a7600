#pragma once

#include "background_writer.h"
#include "note.h"
#include "notebook.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <optional>

// The one store of all notebooks, notes, folders and chats. Each notebook is a
// SQLite file of its own; the service holds one connection at a time and
// switches it to the notebook an operation names. Calls come from the UI
// thread only. Every failure is thrown as AppError. Conversations and titles
// may also be written in the background; every other call first waits for
// those writes, so callers always see what they wrote.
class DatabaseService {
public:
    static constexpr int kSchemaVersion = 11;
    static inline const QString kFileExtension = QStringLiteral(".covdata");

    static DatabaseService &instance();

    // Sets the notebook folder under the support folder and lists its notebooks.
    void initialize();
    void loadNotebooks();
    void initializeLocal();
    QList<Notebook> getNotebooks() const;
    QString createNotebook(const Notebook &notebook);
    // Makes (or opens) the notebook's file and adds a top-level note "Default".
    Notebook createLocalNotebook(const QString &name);
    void selectNotebook(const Notebook &notebook);
    void initializeNotebookDb(const QString &notebookId);
    void closeCurrentDatabase();
    // Closes the connection and forgets the folder and the notebooks, as
    // before initialize(); for the program's end and for tests.
    void reset();

    QString notebookFolderPath() const { return m_folderPath; }
    QString notebookFilePath(const QString &notebookName) const;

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
    // The same, checked now and written on the writer's thread (see below).
    void updateNoteTitleInBackground(const QString &notebookId, const QString &noteId,
                                     const QString &title, BackgroundWriter::Done done);
    // The item, everything below it and their conversations, all or nothing.
    void deleteNote(const QString &notebookId, const QString &noteId);
    void moveNoteToParent(const QString &notebookId, const QString &noteId,
                          const QString &parentId);
    // Copies the item with its whole subtree and conversations under parentId,
    // with new ids; refuses a target that is the item itself or lies below it.
    QString copyNoteToParent(const QString &notebookId, const Note &note, const QString &parentId);
    // Copies only the one item (a folder's copy starts empty), titled "… (Copy)".
    QString duplicateNote(const QString &notebookId, const QString &noteId,
                          const QString &parentId);
    // Items whose title, note content or conversation text holds searchText
    // (a LIKE pattern), each once, newest first.
    QList<Note> searchNotes(const QString &notebookId, const QString &searchText);
    // Read side for another thread with a connection of its own to the
    // notebook's file (the service's connection belongs to the UI thread).
    static QList<Note> searchNotesOn(const QSqlDatabase &db, const QString &notebookId,
                                     const QString &searchText);
    // Every folder of the notebook, in no particular order.
    static QList<Note> foldersOn(const QSqlDatabase &db);

    // Conversations: one row per note, keyed by the note's id (chatId).
    void saveConversation(const QString &notebookId, const QString &chatId, const QString &modelId,
                          const QString &messages);
    std::optional<QVariantMap> getConversation(const QString &notebookId,
                                               const std::optional<QString> &chatId);
    // Checks the notebook now and writes later, on another thread; `done`
    // hears the outcome on this thread. A later write of the same thing that
    // is queued before this one starts replaces it.
    void saveConversationInBackground(const QString &notebookId, const QString &chatId,
                                      const QString &modelId, const QString &messages,
                                      BackgroundWriter::Done done);
    // Returns once every background save is on disk (or has failed). The
    // program calls it before it ends.
    void waitForBackgroundSaves();

private:
    DatabaseService() = default;
    ~DatabaseService() = default;
    DatabaseService(const DatabaseService &) = delete;
    DatabaseService &operator=(const DatabaseService &) = delete;

    const QSqlDatabase &_switchDatabase(const QString &notebookName);
    const QSqlDatabase &_openNotebook(const QString &notebookName);
    void _writeInBackground(const QString &notebookId, const QString &key,
                            BackgroundWriter::Write write, BackgroundWriter::Done done);
    void _openWithVersion(const QSqlDatabase &db);
    void _initializeDatabase(const QSqlDatabase &db, int version);
    void _upgradeDatabase(const QSqlDatabase &db, int oldVersion, int newVersion);
    QString _copyNoteToParent(const QString &notebookId, const Note &note, const QString &parentId);
    bool _liesWithin(const QSqlDatabase &db, const QString &itemId, const QString &targetId);
    QStringList _collectSubtree(const QSqlDatabase &db, const QString &noteId);

    QString m_folderPath;
    QList<Notebook> m_notebooks; // in the order found or added
    QSqlDatabase m_db;
    QString m_openNotebook;
    BackgroundWriter m_writer;
};
