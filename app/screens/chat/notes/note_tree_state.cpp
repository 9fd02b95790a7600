#include "note_tree_state.h"

#include "app_error.h"
#include "app_setting.h"
#include "database_service.h"
#include "notetree_logging.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {
const QString kTopLevel = QStringLiteral("0");
const QString kDefaultNotebook = QStringLiteral("Default");
const QString kLastNotebookKey = QStringLiteral("last_notebook_id");
const QString kLastNotePrefix = QStringLiteral("last_note_id_");

DatabaseService &store() {
    return DatabaseService::instance();
}

QString errorText(const std::exception &error) {
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}

void print(const QString &line) {
    qCDebug(lcNoteTree).noquote() << line;
}

// Target ids shorter than a stored id (and "root") mean the top level.
QString targetParent(const QString &chosen) {
    if (chosen == FolderPickerModel::kRootId || chosen.size() < 8)
        return kTopLevel;
    return chosen;
}
} // namespace

NoteTreeState::NoteTreeState(QObject *parent)
    : QObject(parent)
    , m_model(this)
    , m_picker(this) {
    m_translate = [](const QString &key, const QVariantMap &params) {
        QString text = QCoreApplication::translate("NoteTree", key.toUtf8().constData());
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            text.replace(QLatin1Char('@') + it.key(), it.value().toString());
        return text;
    };
}

QString NoteTreeState::orderText(qint64 code) {
    switch (code) {
    case 1:
        return QStringLiteral("updated_at ASC");
    case 2:
        return QStringLiteral("title ASC");
    case 3:
        return QStringLiteral("title DESC");
    default:
        return QStringLiteral("updated_at DESC");
    }
}

QString NoteTreeState::tr_(const QString &key, const QVariantMap &params) const {
    return m_translate(key, params);
}

QString NoteTreeState::selectedId() const {
    return m_selected ? m_selected->id.value_or(QString()) : QString();
}

void NoteTreeState::redraw() {
    m_model.rebuild(m_notes, m_expanded, m_children,
                    m_selected ? m_selected->id : std::optional<QString>());
}

void NoteTreeState::setSearching(bool searching) {
    if (m_searching == searching)
        return;
    m_searching = searching;
    emit searchingChanged();
}

void NoteTreeState::setSelected(const std::optional<Note> &note) {
    const QString before = selectedId();
    const bool wasFolder = selectedIsFolder();
    m_selected = note;
    redraw();
    if (before != selectedId() || wasFolder != selectedIsFolder())
        emit selectionChanged();
}

std::optional<Note> NoteTreeState::findLoaded(const QString &noteId) const {
    for (const Note &note : m_notes) {
        if (note.id == noteId)
            return note;
    }
    for (const QList<Note> &level : m_children) {
        for (const Note &note : level) {
            if (note.id == noteId)
                return note;
        }
    }
    if (m_selected && m_selected->id == noteId)
        return m_selected;
    return std::nullopt;
}

Note NoteTreeState::findNote(const QString &noteId) {
    if (auto loaded = findLoaded(noteId))
        return *loaded;
    return store().getNote(notebookId(), noteId);
}

QString NoteTreeState::titleOf(const QString &noteId) const {
    const auto note = findLoaded(noteId);
    return note ? note->title : QString();
}

// ---- notebooks ------------------------------------------------------------

void NoteTreeState::loadNotebooks() {
    m_notebook.reset();
    try {
        m_orderBy = AppSetting::getUserIntConfig(QStringLiteral("notes_order_by"), 0);
        if (store().notebookFolderPath().isEmpty())
            store().initialize();
        QList<Notebook> list = store().getNotebooks();
        if (list.isEmpty())
            list.append(createDefaultNotebook());
        for (const Notebook &notebook : list)
            store().initializeNotebookDb(notebook.id);
        m_notebooks = list;
        if (!m_notebooks.isEmpty() && !m_notebook) {
            const QString saved =
                AppSetting::getUserStringConfig(kLastNotebookKey, kDefaultNotebook);
            auto chosen = std::find_if(m_notebooks.cbegin(), m_notebooks.cend(),
                                       [&](const Notebook &n) { return n.id == saved; });
            selectNotebook(chosen != m_notebooks.cend() && !saved.isEmpty() ? *chosen
                                                                            : m_notebooks.first());
        }
    } catch (const std::exception &error) {
        print(QStringLiteral("Error loading notebooks: ") + errorText(error));
        notifyError(tr_(QStringLiteral("aichatpage.errors.load_notebooks"),
                        {{QStringLiteral("error"), errorText(error)}}));
    }
}

Notebook NoteTreeState::createDefaultNotebook() {
    try {
        const Notebook notebook{kDefaultNotebook, kDefaultNotebook, QStringLiteral("local")};
        store().createNotebook(notebook);
        AppSetting::setUserStringConfig(kLastNotebookKey, kDefaultNotebook);
        return notebook;
    } catch (const std::exception &error) {
        print(QStringLiteral("Error creating notebook: ") + errorText(error));
        notifyError(QStringLiteral("Error creating notebook: ") + errorText(error));
        throw;
    }
}

void NoteTreeState::selectNotebook(const Notebook &notebook) {
    try {
        store().selectNotebook(notebook);
        m_notebook = notebook;
        emit notebookChanged();
        setSelected(std::nullopt);
        loadNotes();
        AppSetting::setUserStringConfig(kLastNotebookKey, notebook.id);
    } catch (const std::exception &error) {
        print(QStringLiteral("Error selecting notebook: ") + errorText(error));
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
}

// ---- loading --------------------------------------------------------------

void NoteTreeState::loadNotes() {
    setSearching(false);
    try {
        if (!m_notebook)
            throw AppError(QStringLiteral("No notebook selected"));
        m_notes = store().getNotes(m_notebook->id, kTopLevel, order());
        redraw();
        if (m_notes.isEmpty())
            return;
        const QString saved =
            AppSetting::getUserStringConfig(kLastNotePrefix + m_notebook->id, QStringLiteral("-1"));
        const auto found = std::find_if(m_notes.cbegin(), m_notes.cend(),
                                        [&](const Note &n) { return n.id == saved; });
        if (found != m_notes.cend()) {
            selectNoteItem(*found);
            return;
        }
        // The open item inside a folder stays open while it exists; only an
        // item that is gone (or a fresh start) falls back to the top level.
        if (m_selected && m_selected->id == saved && m_selected->parentId != kTopLevel) {
            try {
                store().getNote(m_notebook->id, saved);
                return;
            } catch (const AppError &) {
            }
        }
        selectNoteItem(m_notes.first());
    } catch (const std::exception &error) {
        print(QStringLiteral("Error loading chats: ") + errorText(error));
        notifyError(tr_(QStringLiteral("aichatpage.errors.load_chats"),
                        {{QStringLiteral("error"), errorText(error)}}));
    }
}

void NoteTreeState::loadFolderChildren(const Note &folder) {
    if (!folder.id || !m_notebook)
        return;
    try {
        m_children.insert(*folder.id, store().getNotes(m_notebook->id, *folder.id, order()));
    } catch (const std::exception &error) {
        print(QStringLiteral("Error loading folder children: ") + errorText(error));
        notifyError(tr_(QStringLiteral("aichatpage.errors.load_folder_children"),
                        {{QStringLiteral("error"), errorText(error)}}));
    }
    redraw();
}

void NoteTreeState::toggleFolder(const QString &folderId) {
    const auto folder = findLoaded(folderId);
    if (!folder || folder->isFolder != 1)
        return;
    if (m_expanded.remove(folderId)) {
        redraw(); // the cached children stay for the next expansion
        return;
    }
    m_expanded.insert(folderId);
    loadFolderChildren(*folder); // draws the folder open, with what it holds
}

// ---- selection ------------------------------------------------------------

void NoteTreeState::selectNote(const QString &noteId) {
    if (noteId.isEmpty()) {
        print(QStringLiteral("Cannot select note: note ID is null"));
        return;
    }
    if (const auto note = findLoaded(noteId))
        selectNoteItem(*note);
}

void NoteTreeState::selectNoteItem(const Note &note) {
    if (!note.id) {
        print(QStringLiteral("Cannot select note: note ID is null"));
        return;
    }
    if (m_selected && m_selected->id == note.id)
        return;
    try {
        if (!m_notebook)
            throw AppError(QStringLiteral("No notebook selected"));
        AppSetting::setUserStringConfig(kLastNotePrefix + m_notebook->id, *note.id);
        setSelected(note);
        emit noteSelected(*note.id, note.notebookId.value_or(m_notebook->id), note.title,
                          note.isFolder == 1);
    } catch (const std::exception &error) {
        print(QStringLiteral("Error selecting chat: ") + errorText(error));
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
}

bool NoteTreeState::placeLoaded(const Note &note) {
    QList<Note> *siblings = &m_notes;
    if (note.parentId != kTopLevel) {
        const auto level = m_children.find(note.parentId);
        if (level == m_children.end())
            return false;
        siblings = &*level;
    }
    const auto old = std::find_if(siblings->begin(), siblings->end(),
                                  [&](const Note &n) { return n.id == note.id; });
    if (old == siblings->end())
        return false;
    siblings->erase(old);
    // The store compares times and titles as stored text, byte by byte.
    const QString order = this->order();
    const bool byTitle = order.startsWith(QStringLiteral("title"));
    const bool descending = order.endsWith(QStringLiteral("DESC"));
    const auto key = [byTitle](const Note &n) {
        return (byTitle ? n.title : n.updatedAt.toString()).toUtf8();
    };
    const auto before = [&](const Note &a, const Note &b) {
        return descending ? key(a) > key(b) : key(a) < key(b);
    };
    siblings->insert(std::upper_bound(siblings->begin(), siblings->end(), note, before), note);
    return true;
}

void NoteTreeState::reloadNote(const Note &note, bool clearSelection) {
    if (note.parentId == kTopLevel) {
        loadNotes();
    } else {
        try {
            const Note parent = store().getNote(notebookId(), note.parentId);
            if (parent.id && m_expanded.contains(*parent.id))
                loadFolderChildren(parent);
        } catch (const std::exception &) {
            loadNotes();
        }
    }
    if (m_selected && m_selected->id == note.id) {
        if (clearSelection) {
            setSelected(std::nullopt);
            emit selectionCleared();
        } else {
            redraw();
        }
    }
}

// ---- search ---------------------------------------------------------------

void NoteTreeState::performSearch(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        loadNotes();
        return;
    }
    if (!m_notebook)
        return;
    try {
        handleSearchResults(store().searchNotes(m_notebook->id, trimmed));
    } catch (const std::exception &error) {
        print(QStringLiteral("Error searching chats: ") + errorText(error));
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
}

void NoteTreeState::handleSearchResults(const QList<Note> &results) {
    setSearching(true);
    m_notes = results;
    redraw();
    if (results.isEmpty()) {
        if (m_selected) {
            setSelected(std::nullopt);
            emit selectionCleared();
        }
        return;
    }
    if (!m_selected || m_selected->id != results.first().id)
        selectNoteItem(results.first());
}

void NoteTreeState::endSearch() {
    loadNotes();
}

// ---- changes --------------------------------------------------------------

void NoteTreeState::menuAction(const QString &action, const QString &noteId) {
    const auto note = findLoaded(noteId);
    if (!note)
        return;
    const QPointer<NoteTreeState> self(this);
    auto later = [self](auto step) {
        QTimer::singleShot(kMenuDelayMs, self, [self, step] {
            if (self)
                step();
        });
    };
    if (action == QLatin1String("rename")) {
        emit renameRequested(noteId, note->title);
    } else if (action == QLatin1String("duplicate")) {
        later([this, noteId] { duplicateNote(noteId); });
    } else if (action == QLatin1String("copy")) {
        emit folderPickerRequested(noteId, true);
    } else if (action == QLatin1String("move")) {
        later([this, noteId] { emit folderPickerRequested(noteId, false); });
    } else if (action == QLatin1String("delete")) {
        const QString title = note->title;
        later([this, noteId, title] { emit deleteConfirmRequested(noteId, title); });
    }
}

void NoteTreeState::renameNoteTitle(const QString &noteId, const QString &newTitle) {
    std::optional<Note> note;
    try {
        note = findNote(noteId);
    } catch (const std::exception &error) {
        print(QStringLiteral("Error renaming note: ") + errorText(error));
        return;
    }
    if (newTitle.isEmpty() || newTitle == note->title)
        return;
    // Written on the store's thread: the tree shows the new title at once and
    // goes back to the stored one if the write fails.
    const QPointer<NoteTreeState> self(this);
    try {
        store().updateNoteTitleInBackground(
            notebookId(), note->id.value_or(QString()), newTitle,
            [self, before = *note](const QString &error) {
                if (error.isEmpty() || !self)
                    return;
                print(QStringLiteral("Error renaming note: ") + error);
                if (self->m_selected && self->m_selected->id == before.id)
                    self->m_selected = before;
                self->reloadNote(before, false);
                emit self->noteTitleChanged(before.id.value_or(QString()), before.title);
            });
    } catch (const std::exception &error) {
        print(QStringLiteral("Error renaming note: ") + errorText(error));
        return;
    }
    const Note updated = note->copyWith({.title = newTitle, .updatedAt = TimeStamp::now()});
    if (m_selected && m_selected->id == updated.id)
        m_selected = updated;
    // Its siblings are unchanged: move it in the loaded list rather than read
    // them all again (a thousand chats at the top level is common).
    if (!m_searching && placeLoaded(updated))
        redraw();
    else
        reloadNote(updated, false);
    emit noteTitleChanged(noteId, newTitle);
}

void NoteTreeState::duplicateNote(const QString &noteId) {
    try {
        const Note note = findNote(noteId);
        store().duplicateNote(notebookId(), note.id.value_or(QString()), note.parentId);
        reloadNote(note, false);
    } catch (const std::exception &error) {
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
}

QStringList NoteTreeState::subtreeIds(const Note &note) {
    QStringList ids = {note.id.value_or(QString())};
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QList<Note> children = store().getNotes(notebookId(), ids[i], order());
        for (const Note &child : children) {
            if (child.id && !ids.contains(*child.id))
                ids.append(*child.id);
        }
    }
    return ids;
}

void NoteTreeState::deleteNote(const QString &noteId) {
    if (!m_notebook)
        return;
    Note note;
    QStringList ids;
    try {
        note = findNote(noteId);
        ids = note.isFolder == 1 ? subtreeIds(note) : QStringList{noteId};
        store().deleteNote(m_notebook->id, noteId); // prints its own failure
    } catch (const std::exception &) {
        return;
    }
    for (const QString &id : ids) {
        m_expanded.remove(id);
        m_children.remove(id);
    }
    // The page drops the chats first, then hears of the next selection.
    emit notesDeleted(ids);
    reloadNote(note, true);
}

void NoteTreeState::createNewNote(const QString &unusedChatId) {
    if (!m_notebook)
        return;
    const bool intoFolder = m_selected && m_selected->isFolder == 1 && m_selected->id;
    const std::optional<Note> folder = intoFolder ? m_selected : std::nullopt;
    const QString parent = intoFolder ? *folder->id : kTopLevel;
    if (!unusedChatId.isEmpty() && m_lastNewChat &&
        *m_lastNewChat == std::pair(unusedChatId, titleOf(unusedChatId)))
        deleteNote(unusedChatId);
    m_lastNewChat.reset();
    try {
        Note note;
        note.title = tr_(QStringLiteral("aichatpage.new_chat"));
        note.content = QString();
        note.parentId = parent;
        note.notebookId = m_notebook->id;
        note.createdAt = note.updatedAt = TimeStamp::now();
        const QString newId = store().insertNote(m_notebook->id, note);
        m_lastNewChat = std::pair(newId, note.title);
        const QList<Note> *level = nullptr;
        if (!intoFolder) {
            m_notes = store().getNotes(m_notebook->id, kTopLevel, order());
            redraw();
            level = &m_notes;
        } else {
            m_expanded.insert(parent);
            loadFolderChildren(*folder); // draws the folder open, with the new chat
            level = &m_children[parent];
        }
        const auto created = std::find_if(level->cbegin(), level->cend(),
                                          [&](const Note &n) { return n.id == newId; });
        if (created == level->cend())
            throw AppError(QStringLiteral("Created note not found"));
        selectNoteItem(*created);
    } catch (const std::exception &error) {
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
}

QVariantMap NoteTreeState::newFolderChoices() {
    if (!m_notebook)
        return {};
    const QString rootLabel = tr_(QStringLiteral("aichatpage.root_folder"));
    QString parentId = kTopLevel;
    QString label = rootLabel;
    if (m_selected && m_selected->isFolder == 1 && m_selected->id) {
        parentId = *m_selected->id;
        label = m_selected->title;
    } else if (m_selected && m_selected->parentId != kTopLevel) {
        try {
            const Note parent = store().getNote(m_notebook->id, m_selected->parentId);
            parentId = m_selected->parentId;
            label = parent.title;
        } catch (const std::exception &) {
            parentId = kTopLevel;
            label = rootLabel;
        }
    }
    QVariantList entries = {
        QVariantMap{{QStringLiteral("folderId"), kTopLevel}, {QStringLiteral("label"), rootLabel}}};
    if (parentId != kTopLevel)
        entries.append(
            QVariantMap{{QStringLiteral("folderId"), parentId}, {QStringLiteral("label"), label}});
    return {{QStringLiteral("entries"), entries},
            {QStringLiteral("chosen"), int(entries.size() - 1)},
            {QStringLiteral("name"), tr_(QStringLiteral("aichatpage.new_folder"))}};
}

void NoteTreeState::createFolder(const QString &name, const QString &parentId) {
    if (!m_notebook)
        return;
    try {
        Note folder;
        const QString trimmed = name.trimmed();
        folder.title = trimmed.isEmpty() ? tr_(QStringLiteral("aichatpage.new_folder")) : trimmed;
        folder.content = QString();
        folder.parentId = parentId.isEmpty() ? kTopLevel : parentId;
        folder.isFolder = 1;
        folder.notebookId = m_notebook->id;
        folder.createdAt = folder.updatedAt = TimeStamp::now();
        store().insertNote(m_notebook->id, folder);
        if (folder.parentId == kTopLevel)
            loadNotes();
        else
            reloadNote(folder, false);
    } catch (const std::exception &error) {
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
}

// ---- move and copy --------------------------------------------------------

void NoteTreeState::loadAllFolderContents(const Note &folder, QList<Note> &list,
                                          QSet<QString> &seen) {
    if (!folder.id || !m_notebook || seen.contains(*folder.id))
        return;
    seen.insert(*folder.id);
    const QList<Note> children = store().getNotes(m_notebook->id, *folder.id, order());
    list.append(children);
    for (const Note &child : children) {
        if (child.isFolder == 1)
            loadAllFolderContents(child, list, seen);
    }
}

bool NoteTreeState::openFolderPicker(const QString &noteId, bool copy) {
    if (!m_notebook)
        return false;
    try {
        const Note item = findNote(noteId);
        QList<Note> all = store().getNotes(m_notebook->id, kTopLevel, order());
        QSet<QString> seen;
        for (const Note &top : QList<Note>(all)) {
            if (top.isFolder == 1)
                loadAllFolderContents(top, all, seen);
        }
        QList<Note> folders;
        Note root;
        root.id = FolderPickerModel::kRootId;
        root.title = FolderPickerModel::kRootTitle;
        root.parentId = kTopLevel;
        root.isFolder = 1;
        folders.append(root);
        for (const Note &note : all) {
            if (note.isFolder == 1 && note.id != item.id)
                folders.append(note);
        }
        if (item.isFolder == 1)
            FolderPickerModel::removeSubfolders(folders, noteId);
        m_pickerNote = item;
        m_pickerCopies = copy;
        m_picker.reset(folders);
        emit pickerChanged();
        return true;
    } catch (const std::exception &error) {
        print(QStringLiteral("Error loading folders: ") + errorText(error));
        return false;
    }
}

void NoteTreeState::closeFolderPicker() {
    m_pickerNote.reset();
    m_picker.clear();
    emit pickerChanged();
}

// Walks up from targetId; true when itemId is met (the target is the item or
// lies below it).
bool NoteTreeState::liesWithin(const QString &targetId, const QString &itemId) {
    QString current = targetId;
    QSet<QString> seen;
    while (current != kTopLevel && !current.isEmpty() && !seen.contains(current)) {
        if (current == itemId)
            return true;
        seen.insert(current);
        current = store().getNote(notebookId(), current).parentId;
    }
    return false;
}

bool NoteTreeState::confirmFolderPicker() {
    if (!m_pickerNote || !m_picker.hasChoice() || !m_notebook)
        return false;
    const Note item = *m_pickerNote;
    const QString chosen = m_picker.chosenId();
    try {
        if (!m_pickerCopies && chosen == item.parentId) {
            closeFolderPicker();
            return true;
        }
        const QString target = targetParent(chosen);
        const Note placed = item.copyWith({.parentId = target, .updatedAt = TimeStamp::now()});
        if (m_pickerCopies) {
            store().copyNoteToParent(m_notebook->id, item, target);
            reloadNote(placed, false);
        } else {
            if (item.isFolder == 1 && liesWithin(target, item.id.value_or(QString())))
                throw AppError(QStringLiteral("A folder cannot be moved into itself"));
            store().moveNoteToParent(m_notebook->id, item.id.value_or(QString()), target);
            reloadNote(item, false);
            reloadNote(placed, false);
        }
        closeFolderPicker();
        return true;
    } catch (const std::exception &error) {
        print((m_pickerCopies ? QStringLiteral("Error copying note: ")
                              : QStringLiteral("Error moving note: ")) +
              errorText(error));
        return false;
    }
}
