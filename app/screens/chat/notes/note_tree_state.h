#pragma once

#include "folder_picker_model.h"
#include "note.h"
#include "note_tree_model.h"
#include "notebook.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

// The note side of the chat page: which notebook is open, the top level (or
// the search results), expanded folders and their cached children, the
// selected item, and every change made from the tree panel. The page's chat
// side hears about selections, renames and deletions through the signals.
class NoteTreeState : public QObject {
    Q_OBJECT
    Q_PROPERTY(NoteTreeModel *model READ model CONSTANT)
    Q_PROPERTY(FolderPickerModel *folderPicker READ folderPicker CONSTANT)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(QString notebookId READ notebookId NOTIFY notebookChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedIsFolder READ selectedIsFolder NOTIFY selectionChanged)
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
    bool searching() const { return m_searching; }
    QString notebookId() const { return m_notebook ? m_notebook->id : QString(); }
    QString selectedId() const;
    bool selectedIsFolder() const { return m_selected && m_selected->isFolder == 1; }
    QString pickerNoteId() const {
        return m_pickerNote ? m_pickerNote->id.value_or(QString()) : QString();
    }
    bool pickerCopies() const { return m_pickerCopies; }
    const QList<Note> &notes() const { return m_notes; }
    const QSet<QString> &expandedFolders() const { return m_expanded; }
    const QList<Notebook> &notebooks() const { return m_notebooks; }

    // Start-up: makes "Default" on a first run, opens the remembered notebook
    // and selects its remembered top-level item.
    Q_INVOKABLE void loadNotebooks();
    Q_INVOKABLE void loadNotes();
    Q_INVOKABLE void selectNote(const QString &noteId);
    Q_INVOKABLE void toggleFolder(const QString &folderId);
    Q_INVOKABLE void performSearch(const QString &text);
    Q_INVOKABLE void endSearch();

    // Context menu: rename and copy answer at once, the others after a short
    // pause that lets the menu close first.
    Q_INVOKABLE void menuAction(const QString &action, const QString &noteId);
    Q_INVOKABLE void renameNoteTitle(const QString &noteId, const QString &newTitle);
    Q_INVOKABLE void duplicateNote(const QString &noteId);
    Q_INVOKABLE void deleteNote(const QString &noteId);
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

    Q_INVOKABLE QString titleOf(const QString &noteId) const;

signals:
    void searchingChanged();
    void notebookChanged();
    void selectionChanged();
    void pickerChanged();
    // The chat side opens the note's chat (or shows no chat for a folder).
    void noteSelected(const QString &noteId, const QString &notebookId, const QString &title,
                      bool isFolder);
    void selectionCleared();
    void noteTitleChanged(const QString &noteId, const QString &title);
    void notesDeleted(const QStringList &noteIds);
    void errorOccurred(const QString &message);
    // Context menu answers the view turns into dialogs.
    void renameRequested(const QString &noteId, const QString &title);
    void deleteConfirmRequested(const QString &noteId, const QString &title);
    void folderPickerRequested(const QString &noteId, bool copy);

private:
    QString tr_(const QString &key, const QVariantMap &params = {}) const;
    void notifyError(const QString &message) { emit errorOccurred(message); }
    void redraw();
    void setSearching(bool searching);
    void setSelected(const std::optional<Note> &note);
    std::optional<Note> findLoaded(const QString &noteId) const;
    Note findNote(const QString &noteId);
    QString order() const { return orderText(m_orderBy); }

    Notebook createDefaultNotebook();
    void selectNotebook(const Notebook &notebook);
    void loadFolderChildren(const Note &folder);
    void selectNoteItem(const Note &note);
    void reloadNote(const Note &note, bool clearSelection);
    // Puts the changed item where the order wants it among its loaded
    // siblings; false when they are not loaded.
    bool placeLoaded(const Note &note);
    void handleSearchResults(const QList<Note> &results);
    QStringList subtreeIds(const Note &note);
    bool liesWithin(const QString &targetId, const QString &itemId);
    void loadAllFolderContents(const Note &folder, QList<Note> &list, QSet<QString> &seen);

    NoteTreeModel m_model;
    FolderPickerModel m_picker;
    Translate m_translate;
    qint64 m_orderBy = 0;
    bool m_searching = false;
    QList<Notebook> m_notebooks;
    std::optional<Notebook> m_notebook;
    QList<Note> m_notes;
    std::optional<Note> m_selected;
    QSet<QString> m_expanded;
    QHash<QString, QList<Note>> m_children;
    std::optional<Note> m_pickerNote;
    bool m_pickerCopies = false;
    // The last chat createNewNote made: its id and the title it was given.
    std::optional<std::pair<QString, QString>> m_lastNewChat;
};
