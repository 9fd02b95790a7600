#pragma once

#include "folder_picker_model.h"
#include "note.h"
#include "note_search.h"
#include "note_tree_model.h"
#include "notebook.h"
#include "notebook_transfer.h"
#include "trash_model.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>

// The note side of the chat page: which notebook is open, the top level (or
// the search results), expanded folders and their cached children, the
// selected item, and every change made from the tree panel. The page's chat
// side hears about selections, renames and deletions through the signals.
// The selected item is the one current item: the highlighted row, the
// keyboard's cursor and what F2, Delete and the keyboard's menu act on. The
// open item and the expanded folders are remembered per notebook.
class NoteTreeState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(NoteTreeModel *model READ model CONSTANT)
    Q_PROPERTY(FolderPickerModel *folderPicker READ folderPicker CONSTANT)
    // "Recently deleted": filled by loadTrash().
    Q_PROPERTY(TrashModel *trash READ trash CONSTANT)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    // A search runs on a worker thread; its first results replace the rows as
    // soon as they are known, the rest is added below them when it ends.
    Q_PROPERTY(bool searchRunning READ searchRunning NOTIFY searchRunningChanged)
    // How far the open notebook's search index is built (0 to 1), -1 when it
    // is not being built; searches read every text meanwhile.
    Q_PROPERTY(
        double searchIndexProgress READ searchIndexProgress NOTIFY searchIndexProgressChanged)
    Q_PROPERTY(QString notebookId READ notebookId NOTIFY notebookChanged)
    // Every notebook's name, in the store's order.
    Q_PROPERTY(QStringList notebookNames READ notebookNames NOTIFY notebooksChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedIsFolder READ selectedIsFolder NOTIFY selectionChanged)
    // The selected item's row, -1 while it is not shown; told after every redraw.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    Q_PROPERTY(QString pickerNoteId READ pickerNoteId NOTIFY pickerChanged)
    Q_PROPERTY(bool pickerCopies READ pickerCopies NOTIFY pickerChanged)

public:
    // Resolves an interface key, filling "@name" from params.
    using Translate = std::function<QString(const QString &key, const QVariantMap &params)>;

    static constexpr int kMenuDelayMs = 100;

    explicit NoteTreeState(QObject *parent = nullptr);

    void setTranslate(Translate translate) { m_translate = std::move(translate); }
    // "updated_at DESC" and the others, from a "notes_order_by" code.
    static QString orderText(qint64 code);

    NoteTreeModel *model() { return &m_model; }
    FolderPickerModel *folderPicker() { return &m_picker; }
    TrashModel *trash() { return &m_trash; }
    bool searching() const { return m_searching; }
    bool searchRunning() const { return m_searchRunning; }
    double searchIndexProgress() const { return m_searchIndexProgress; }
    QString notebookId() const { return m_notebook ? m_notebook->id : QString(); }
    QString selectedId() const;
    bool selectedIsFolder() const { return m_selected && m_selected->isFolder == 1; }
    int selectedRow() const { return m_selectedRow; }
    QString pickerNoteId() const {
        return m_pickerNote ? m_pickerNote->id.value_or(QString()) : QString();
    }
    bool pickerCopies() const { return m_pickerCopies; }
    const QList<Note> &notes() const { return m_notes; }
    const QSet<QString> &expandedFolders() const { return m_expanded; }
    const QList<Notebook> &notebooks() const { return m_notebooks; }
    QStringList notebookNames() const;

    // Start-up: makes "Default" on a first run, opens the remembered notebook
    // and selects its remembered top-level item.
    Q_INVOKABLE void loadNotebooks();
    Q_INVOKABLE void loadNotes();
    // Opens another notebook at its remembered item.
    Q_INVOKABLE void switchNotebook(const QString &name);
    // Why a notebook cannot be made, or `renaming` renamed, under the name;
    // "" when it can.
    Q_INVOKABLE QString notebookNameProblem(const QString &name,
                                            const QString &renaming = QString()) const;
    // Makes the notebook and opens it; false, with the reason told, when refused.
    Q_INVOKABLE bool createNotebook(const QString &name);
    // The same for a new name; the notebook's remembered item and folders go with it.
    Q_INVOKABLE bool renameNotebook(const QString &name, const QString &newName);
    // Asks the view to confirm removing the notebook, naming it and its size.
    Q_INVOKABLE void requestNotebookDelete(const QString &name);
    // Removes the notebook's file for good; when it was open the first one
    // left opens, and "Default" is made again when none is left.
    Q_INVOKABLE void deleteNotebook(const QString &name);
    Q_INVOKABLE void selectNote(const QString &noteId);
    Q_INVOKABLE void toggleFolder(const QString &folderId);
    // Starts a search; a blank text shows the tree again.
    Q_INVOKABLE void performSearch(const QString &text);
    // Back to the tree, with the selected item's folders opened; nothing when
    // no search is shown or running.
    Q_INVOKABLE void endSearch();

    // Keyboard: selects the row `steps` rows away (clamped to the list).
    Q_INVOKABLE void moveSelection(int steps);
    // Right: opens the selected folder. Left: closes it, or, on an item that
    // is closed already, selects the folder it lies in.
    Q_INVOKABLE void expandSelected();
    Q_INVOKABLE void collapseSelected();

    // Context menu: rename and copy answer at once, the others after a short
    // pause that lets the menu close first.
    Q_INVOKABLE void menuAction(const QString &action, const QString &noteId);
    Q_INVOKABLE void renameNoteTitle(const QString &noteId, const QString &newTitle);
    Q_INVOKABLE void duplicateNote(const QString &noteId);
    // Moves the item, with everything below it, to "Recently deleted" and
    // offers to undo that (trashed).
    Q_INVOKABLE void deleteNote(const QString &noteId);
    // Asks the view to confirm deleting the item, naming it and what goes with it.
    Q_INVOKABLE void requestDelete(const QString &noteId);
    // `unusedChatId`: a chat nothing was written in (the page knows); when it
    // is the last one made here and still has its first title, the new chat
    // takes its place.
    Q_INVOKABLE void createNewNote(const QString &unusedChatId = QString());
    // {entries: [{folderId, label}], chosen: index}; empty with no notebook.
    Q_INVOKABLE QVariantMap newFolderChoices();
    Q_INVOKABLE void createFolder(const QString &name, const QString &parentId);

    // Fills the folder picker for the item; false when it cannot open.
    Q_INVOKABLE bool openFolderPicker(const QString &noteId, bool copy);
    // Moves or copies into the chosen folder; true when the dialog may close.
    Q_INVOKABLE bool confirmFolderPicker();
    Q_INVOKABLE void closeFolderPicker();

    // Drag and drop, with the folder picker's rules: the folder an item
    // dropped on the row goes into (the row's own for a folder, else the one
    // it lies in; "0" for the top level, also for rowId ""), or "" where it
    // may not go (into itself or below, a move to where it is, a search shown).
    Q_INVOKABLE QString dropTarget(const QString &draggedId, const QString &rowId, bool copy);
    // Moves, or copies, the item there; the folder it went into opens.
    Q_INVOKABLE bool dropNote(const QString &draggedId, const QString &rowId, bool copy);
    // A drop copies while Ctrl is held.
    Q_INVOKABLE static bool dropCopies();

    Q_INVOKABLE QString titleOf(const QString &noteId) const;

    // "Recently deleted" of the open notebook.
    Q_INVOKABLE void loadTrash();
    // Puts the entry back in its place (or at the top level when its folder
    // is gone) and selects it; the undo of a delete.
    Q_INVOKABLE void restoreFromTrash(const QString &trashId);
    Q_INVOKABLE void deleteFromTrash(const QString &trashId);
    Q_INVOKABLE void emptyTrash();
    // The question before deleting the entry for good; before emptying the
    // trash for an empty trashId.
    Q_INVOKABLE QString trashQuestion(const QString &trashId) const;
    // Export and import. An empty noteId stands for the whole notebook;
    // format is "md" or "json". A folder or the notebook as Markdown asks for
    // a folder, in which a directory named after it is made; every other
    // export asks for a file.
    Q_INVOKABLE bool exportTakesFolder(const QString &noteId, const QString &format) const;
    // Where the dialogs open: the folder used last, else Documents or home.
    Q_INVOKABLE QUrl transferFolder() const;
    // The file dialog's filters: of an export as "md" or "json", or of an import ("").
    Q_INVOKABLE QStringList transferNameFilters(const QString &format) const;
    // The file the save dialog proposes, named after the item.
    Q_INVOKABLE QUrl exportSuggestion(const QString &noteId, const QString &format) const;
    // Reads the item here and writes the files on a worker thread; the
    // outcome comes as a notice or an error.
    Q_INVOKABLE void exportItem(const QString &noteId, const QString &format, const QUrl &target);
    // Imports the file at the top level and selects what it made.
    Q_INVOKABLE void importFile(const QUrl &file);

signals:
    void searchingChanged();
    void searchRunningChanged();
    void searchIndexProgressChanged();
    void selectedRowChanged();
    void notebookChanged();
    void notebooksChanged();
    // Before a notebook's file is renamed or removed: its open chats must go
    // first, or a later save of theirs would write under the old name.
    void notebookReleased(const QString &name);
    void notebookDeleteConfirmRequested(const QString &name, const QString &question);
    void selectionChanged();
    void pickerChanged();
    // The chat side opens the note's chat (or shows no chat for a folder).
    void noteSelected(const QString &noteId, const QString &notebookId, const QString &title,
                      bool isFolder);
    void selectionCleared();
    void noteTitleChanged(const QString &noteId, const QString &title);
    void notesDeleted(const QStringList &noteIds);
    // The item went to "Recently deleted"; `notice` says so, for an undo offer.
    void trashed(const QString &trashId, const QString &notice);
    void errorOccurred(const QString &message);
    // Context menu answers the view turns into dialogs.
    void renameRequested(const QString &noteId, const QString &title);
    void deleteConfirmRequested(const QString &noteId, const QString &question);
    void folderPickerRequested(const QString &noteId, bool copy);
    // The view asks where to export the item to, then calls exportItem.
    void exportRequested(const QString &noteId, const QString &format);
    // An outcome the user is told of that is no failure.
    void noticeRequested(const QString &message);

private:
    QString tr_(const QString &key, const QVariantMap &params = {}) const;
    void notifyError(const QString &message) { emit errorOccurred(message); }
    void redraw();
    void setSearching(bool searching);
    void setSearchRunning(bool running);
    void setSelected(const std::optional<Note> &note);
    std::optional<Note> findLoaded(const QString &noteId) const;
    Note findNote(const QString &noteId);
    QString order() const { return orderText(m_orderBy); }

    Notebook createDefaultNotebook();
    void selectNotebook(const Notebook &notebook);
    void readNotebooks();
    // Tells the user why a new notebook name is refused; false then.
    bool acceptNotebookName(const QString &name, const QString &renaming);
    void loadFolderChildren(const Note &folder);
    // Caches a folder's children; false (and told to the user) when they cannot be read.
    bool readChildren(const Note &folder);
    // Reads the children of every shown, expanded folder that has none cached
    // (after a restart, or below a folder that was closed).
    void loadExpandedBelow(const QList<Note> &level, QSet<QString> &path);
    void loadExpandedBelowTop();
    // Opens every folder above the item so that its row shows.
    void revealItem(const Note &note);
    void rememberExpanded();
    // The remembered item: on the top level, or anywhere while it exists.
    std::optional<Note> rememberedItem();
    // Takes a copy: the rows it may come from are rebuilt on the way.
    void selectNoteItem(Note note);
    void reloadNote(const Note &note, bool clearSelection);
    // Puts the changed item where the order wants it among its loaded
    // siblings; false when they are not loaded.
    bool placeLoaded(const Note &note);
    void searchDone(quint64 generation, const QString &text, const NoteSearch::Result &result);
    void handleSearchResults(const QList<Note> &results);
    // The tree again (ending a search), with the selected item's folders open.
    void showTree();
    // Every item below a folder, level by level.
    QList<Note> descendants(const Note &note);
    QString deleteQuestion(const Note &note);
    // The item's id and, for a folder, the ids of everything below it.
    QStringList idsWithin(const Note &note);
    // The tree after the items went from the store: the page drops their
    // chats, then the list is read again.
    void forgetRemoved(const Note &note, const QStringList &ids);
    // An unused new chat goes for good, not to the trash.
    void dropUnusedChat(const QString &chatId);
    // Makes a change of the open notebook's trash, tells a failure, and
    // lists the trash again.
    void changeTrash(const std::function<void(const QString &notebookId)> &change);
    bool liesWithin(const QString &targetId, const QString &itemId);
    // Moves or copies the item under the target and redraws both places;
    // throws when the store refuses.
    void placeItem(const Note &item, const QString &target, bool copy);
    void notifyPlaceError(const std::exception &error, bool copy);
    void loadAllFolderContents(const Note &folder, QList<Note> &list, QSet<QString> &seen);
    // The item's title, or the notebook's name for the whole notebook.
    QString exportedTitle(const QString &noteId) const;
    void exportDone(const QString &path, int chats, int folders, const QString &error);
    // Stores what the worker read ("" readError) under the top level of `notebook`.
    void storeImport(const QString &notebook, NotebookTransfer::ReadImport read,
                     const QString &readError);

    NoteTreeModel m_model;
    FolderPickerModel m_picker;
    TrashModel m_trash;
    Translate m_translate;
    qint64 m_orderBy = 0;
    bool m_searching = false;
    bool m_searchRunning = false;
    double m_searchIndexProgress = -1;
    NoteTreeModel::SearchMarks m_marks;
    int m_selectedRow = -1;
    QList<Notebook> m_notebooks;
    std::optional<Notebook> m_notebook;
    QList<Note> m_notes;
    std::optional<Note> m_selected;
    QSet<QString> m_expanded;
    QHash<QString, QList<Note>> m_children;
    std::optional<Note> m_pickerNote;
    bool m_pickerCopies = false;
    QString m_transferFolder; // the folder of the last export or import
    // The last chat createNewNote made: its id and the title it was given.
    std::optional<std::pair<QString, QString>> m_lastNewChat;
    // Each search and each return to the tree takes the next number; results
    // of any other search are dropped.
    std::atomic<quint64> m_searchGeneration = 0;
    // Whether the running search has shown its first results: the next ones
    // complete them.
    bool m_firstResultsShown = false;
    // Last, so that they go first: their ends wait for a running search or export.
    QThreadPool m_searchPool;
    QThreadPool m_exportPool;
};
