#include "note_tree_state.h"

#include "app_error.h"
#include "app_setting.h"
#include "database_service.h"
#include "notebook_transfer.h"
#include "notetree_logging.h"
#include "read_connection.h"
#include "setting_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

namespace {
const QString kTopLevel = QStringLiteral("0");
const QString kExpandedPrefix = QStringLiteral("expanded_folder_ids_");

DatabaseService &store() {
    return DatabaseService::instance();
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
    , m_picker(this)
    , m_trash(this) {
    // One search at a time; a newer one waits and the older one's rows are dropped.
    m_searchPool.setMaxThreadCount(1);
    // Exports are written one after another, in the order asked for.
    m_exportPool.setMaxThreadCount(1);
    m_translate = [](const QString &key, const QVariantMap &params) {
        QString text = QCoreApplication::translate("NoteTree", key.toUtf8().constData());
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            text.replace(QLatin1Char('@') + it.key(), it.value().toString());
        return text;
    };
    // Heard on the writer's thread; shown on this one, if this state is still there.
    store().setSearchIndexProgress(
        [self = QPointer<NoteTreeState>(this)](const QString &notebook, double share) {
            QMetaObject::invokeMethod(
                qApp,
                [self, notebook, share] {
                    if (self && self->m_notebook && self->m_notebook->id == notebook) {
                        self->m_searchIndexProgress = share < 1 ? share : -1;
                        emit self->searchIndexProgressChanged();
                    }
                },
                Qt::QueuedConnection);
        });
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
                    m_selected ? m_selected->id : std::optional<QString>(), m_marks);
    m_selectedRow = m_model.indexOfId(selectedId());
    emit selectedRowChanged();
}

void NoteTreeState::setSearching(bool searching) {
    if (m_searching == searching)
        return;
    m_searching = searching;
    emit searchingChanged();
}

void NoteTreeState::setSearchRunning(bool running) {
    if (m_searchRunning == running)
        return;
    m_searchRunning = running;
    emit searchRunningChanged();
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
        emit notebooksChanged();
        if (!m_notebooks.isEmpty() && !m_notebook) {
            const QString saved = AppSetting::getUserStringConfig(SettingKeys::lastNotebook,
                                                                  SettingKeys::defaultNotebook);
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
        const Notebook notebook{SettingKeys::defaultNotebook, SettingKeys::defaultNotebook,
                                QStringLiteral("local")};
        store().createNotebook(notebook);
        AppSetting::setUserStringConfig(SettingKeys::lastNotebook, SettingKeys::defaultNotebook);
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
        const QStringList expanded =
            AppSetting::getUserStringConfig(kExpandedPrefix + notebook.id, QString())
                .split(u',', Qt::SkipEmptyParts);
        m_expanded = QSet<QString>(expanded.cbegin(), expanded.cend());
        m_children.clear();
        emit notebookChanged();
        setSelected(std::nullopt);
        loadNotes();
        AppSetting::setUserStringConfig(SettingKeys::lastNotebook, notebook.id);
    } catch (const std::exception &error) {
        print(QStringLiteral("Error selecting notebook: ") + errorText(error));
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
}

QStringList NoteTreeState::notebookNames() const {
    QStringList names;
    for (const Notebook &notebook : m_notebooks)
        names << notebook.name;
    return names;
}

void NoteTreeState::readNotebooks() {
    m_notebooks = store().getNotebooks();
    emit notebooksChanged();
}

void NoteTreeState::switchNotebook(const QString &name) {
    if (m_notebook && m_notebook->id == name)
        return;
    const auto found = std::find_if(m_notebooks.cbegin(), m_notebooks.cend(),
                                    [&](const Notebook &n) { return n.id == name; });
    if (found != m_notebooks.cend())
        selectNotebook(*found);
}

QString NoteTreeState::notebookNameProblem(const QString &name, const QString &renaming) const {
    using NameCheck = DatabaseService::NameCheck;
    switch (store().checkNewNotebookName(name, renaming)) {
    case NameCheck::Fine:
        return {};
    case NameCheck::Empty:
        return tr_(QStringLiteral("aichatpage.notebooks.name_empty"));
    case NameCheck::Invalid:
        return tr_(QStringLiteral("aichatpage.notebooks.name_invalid"));
    case NameCheck::Taken:
        return tr_(QStringLiteral("aichatpage.notebooks.name_taken"),
                   {{QStringLiteral("name"), name}});
    }
    return {};
}

bool NoteTreeState::acceptNotebookName(const QString &name, const QString &renaming) {
    const QString problem = notebookNameProblem(name, renaming);
    if (!problem.isEmpty())
        notifyError(problem);
    return problem.isEmpty();
}

bool NoteTreeState::createNotebook(const QString &name) {
    if (!acceptNotebookName(name, {}))
        return false;
    try {
        const Notebook notebook = store().createLocalNotebook(name);
        readNotebooks();
        selectNotebook(notebook);
        return true;
    } catch (const std::exception &error) {
        notifyError(tr_(QStringLiteral("aichatpage.notebooks.create_failed"),
                        {{QStringLiteral("error"), errorText(error)}}));
        return false;
    }
}

bool NoteTreeState::renameNotebook(const QString &name, const QString &newName) {
    if (name == newName)
        return true;
    if (!acceptNotebookName(newName, name))
        return false;
    const bool wasOpen = m_notebook && m_notebook->id == name;
    emit notebookReleased(name);
    try {
        store().renameNotebook(name, newName);
    } catch (const std::exception &error) {
        notifyError(tr_(QStringLiteral("aichatpage.notebooks.rename_failed"),
                        {{QStringLiteral("error"), errorText(error)}}));
        if (wasOpen)
            selectNotebook(*m_notebook); // its chat was let go above
        return false;
    }
    QVariantMap moved;
    for (const QString &prefix : {SettingKeys::lastNotePrefix, kExpandedPrefix}) {
        moved.insert(prefix + newName, AppSetting::getUserStringConfig(prefix + name, QString()));
        moved.insert(prefix + name, QVariant());
    }
    if (AppSetting::getUserStringConfig(SettingKeys::lastNotebook, QString()) == name)
        moved.insert(SettingKeys::lastNotebook, newName);
    const QString unsaved = AppSetting::storeValues(moved);
    if (!unsaved.isEmpty())
        print(QStringLiteral("Notebook settings not saved yet: ") + unsaved);
    readNotebooks();
    if (wasOpen)
        selectNotebook(Notebook::local(newName));
    return true;
}

void NoteTreeState::requestNotebookDelete(const QString &name) {
    try {
        const QString size = QLocale().formattedDataSize(store().notebookFileSize(name));
        emit notebookDeleteConfirmRequested(
            name, tr_(QStringLiteral("aichatpage.notebooks.delete_confirm"),
                      {{QStringLiteral("name"), name}, {QStringLiteral("size"), size}}));
    } catch (const std::exception &error) {
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
}

void NoteTreeState::deleteNotebook(const QString &name) {
    const std::optional<Notebook> open = m_notebook;
    emit notebookReleased(name);
    try {
        store().deleteNotebook(name);
        AppSetting::storeValues({{SettingKeys::lastNotePrefix + name, QVariant()},
                                 {kExpandedPrefix + name, QVariant()}});
        readNotebooks();
        if (m_notebooks.isEmpty()) {
            m_notebooks.append(createDefaultNotebook());
            emit notebooksChanged();
        }
    } catch (const std::exception &error) {
        notifyError(tr_(QStringLiteral("aichatpage.notebooks.delete_failed"),
                        {{QStringLiteral("error"), errorText(error)}}));
    }
    // Its chat was let go above: the open notebook opens again even when it stays.
    if (!open || open->id != name)
        return;
    m_notebook.reset();
    if (notebookNames().contains(name))
        selectNotebook(*open);
    else if (!m_notebooks.isEmpty())
        selectNotebook(m_notebooks.first());
    else {
        m_notes.clear();
        redraw();
        emit notebookChanged();
    }
}

// ---- loading --------------------------------------------------------------

void NoteTreeState::loadNotes() {
    setSearching(false);
    // A search still running would replace the tree with its rows.
    ++m_searchGeneration;
    setSearchRunning(false);
    m_marks = {};
    try {
        if (!m_notebook)
            throw AppError(QStringLiteral("No notebook selected"));
        m_notes = store().getNotes(m_notebook->id, kTopLevel, order());
        loadExpandedBelowTop();
        redraw();
        if (m_notes.isEmpty())
            return;
        const std::optional<Note> remembered = rememberedItem();
        selectNoteItem(remembered ? *remembered : m_notes.first());
    } catch (const std::exception &error) {
        print(QStringLiteral("Error loading chats: ") + errorText(error));
        notifyError(tr_(QStringLiteral("aichatpage.errors.load_chats"),
                        {{QStringLiteral("error"), errorText(error)}}));
    }
}

std::optional<Note> NoteTreeState::rememberedItem() {
    const QString saved = AppSetting::getUserStringConfig(
        SettingKeys::lastNotePrefix + m_notebook->id, QStringLiteral("-1"));
    const auto top = std::find_if(m_notes.cbegin(), m_notes.cend(),
                                  [&](const Note &n) { return n.id == saved; });
    if (top != m_notes.cend())
        return *top;
    if (saved == QStringLiteral("-1"))
        return std::nullopt;
    // Inside a folder the stored row decides: an item deleted since falls back.
    try {
        return store().getNote(m_notebook->id, saved);
    } catch (const AppError &) {
        return std::nullopt;
    }
}

bool NoteTreeState::readChildren(const Note &folder) {
    try {
        m_children.insert(*folder.id, store().getNotes(m_notebook->id, *folder.id, order()));
        return true;
    } catch (const std::exception &error) {
        print(QStringLiteral("Error loading folder children: ") + errorText(error));
        notifyError(tr_(QStringLiteral("aichatpage.errors.load_folder_children"),
                        {{QStringLiteral("error"), errorText(error)}}));
        return false;
    }
}

void NoteTreeState::loadFolderChildren(const Note &folder) {
    if (!folder.id || !m_notebook)
        return;
    if (readChildren(folder)) {
        QSet<QString> path = {*folder.id};
        loadExpandedBelow(m_children.value(*folder.id), path);
    }
    redraw();
}

void NoteTreeState::loadExpandedBelow(const QList<Note> &level, QSet<QString> &path) {
    for (const Note &note : level) {
        // A damaged file could make a folder its own ancestor; never loop on it.
        if (note.isFolder != 1 || !note.id || !m_expanded.contains(*note.id) ||
            path.contains(*note.id))
            continue;
        if (!m_children.contains(*note.id) && !readChildren(note))
            continue;
        path.insert(*note.id);
        loadExpandedBelow(m_children.value(*note.id), path);
        path.remove(*note.id);
    }
}

void NoteTreeState::loadExpandedBelowTop() {
    if (m_searching)
        return;
    QSet<QString> path;
    loadExpandedBelow(m_notes, path);
}

void NoteTreeState::rememberExpanded() {
    if (!m_notebook)
        return;
    QStringList ids(m_expanded.cbegin(), m_expanded.cend());
    ids.sort();
    AppSetting::setUserStringConfig(kExpandedPrefix + m_notebook->id, ids.join(u','));
}

void NoteTreeState::revealItem(const Note &note) {
    QStringList above;
    try {
        for (QString parent = note.parentId;
             parent != kTopLevel && !parent.isEmpty() && !above.contains(parent);
             parent = store().getNote(notebookId(), parent).parentId)
            above.append(parent);
    } catch (const std::exception &) {
        return; // a folder above is gone: the tree is reloaded by whoever removed it
    }
    bool opened = false;
    for (const QString &id : above) {
        if (m_expanded.contains(id))
            continue;
        m_expanded.insert(id);
        m_children.remove(id); // read afresh, as when the user opens it
        opened = true;
    }
    if (!opened)
        return;
    rememberExpanded();
    loadExpandedBelowTop();
    redraw();
}

void NoteTreeState::toggleFolder(const QString &folderId) {
    const auto folder = findLoaded(folderId);
    if (!folder || folder->isFolder != 1)
        return;
    if (m_expanded.remove(folderId)) {
        rememberExpanded();
        redraw(); // the cached children stay for the next expansion
        return;
    }
    m_expanded.insert(folderId);
    rememberExpanded();
    loadFolderChildren(*folder); // draws the folder open, with what it holds
}

void NoteTreeState::moveSelection(int steps) {
    const QList<NoteTreeModel::Row> &rows = m_model.rows();
    if (rows.isEmpty())
        return;
    const qsizetype last = rows.size() - 1;
    const qsizetype target = m_selectedRow < 0
                                 ? (steps < 0 ? last : 0)
                                 : std::clamp<qsizetype>(m_selectedRow + steps, 0, last);
    selectNoteItem(rows[target].note);
}

void NoteTreeState::expandSelected() {
    if (m_selectedRow >= 0 && selectedIsFolder() && !m_expanded.contains(selectedId()))
        toggleFolder(selectedId());
}

void NoteTreeState::collapseSelected() {
    if (m_selectedRow < 0)
        return;
    const QList<NoteTreeModel::Row> &rows = m_model.rows();
    const NoteTreeModel::Row &current = rows[m_selectedRow];
    if (current.expanded) {
        toggleFolder(selectedId());
        return;
    }
    for (qsizetype row = m_selectedRow - 1; row >= 0; --row) {
        if (rows[row].depth < current.depth) {
            selectNoteItem(rows[row].note);
            return;
        }
    }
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

void NoteTreeState::selectNoteItem(Note note) {
    if (!note.id) {
        print(QStringLiteral("Cannot select note: note ID is null"));
        return;
    }
    if (m_selected && m_selected->id == note.id)
        return;
    try {
        if (!m_notebook)
            throw AppError(QStringLiteral("No notebook selected"));
        AppSetting::setUserStringConfig(SettingKeys::lastNotePrefix + m_notebook->id, *note.id);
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
        if (m_searching || m_searchRunning)
            showTree();
        else
            loadNotes();
        return;
    }
    if (!m_notebook)
        return;
    const quint64 generation = ++m_searchGeneration;
    setSearchRunning(true);
    // The search reads the file, not this thread's connection: what was just
    // written in the background must be there first.
    store().waitForBackgroundSaves();
    const QString filePath = store().notebookFilePath(m_notebook->id);
    m_firstResultsShown = false;
    m_searchPool.start([this, generation, filePath, trimmed] {
        // A newer search, or the tree, that came first makes this one stop.
        if (generation != m_searchGeneration)
            return;
        NoteSearch::run(filePath, trimmed, [this, generation, trimmed](const auto &result) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, trimmed, result] { searchDone(generation, trimmed, result); },
                Qt::QueuedConnection);
            return generation == m_searchGeneration;
        });
    });
}

void NoteTreeState::searchDone(quint64 generation, const QString &text,
                               const NoteSearch::Result &result) {
    if (generation != m_searchGeneration)
        return;
    if (result.complete)
        setSearchRunning(false);
    if (!result.error.isEmpty()) {
        print(QStringLiteral("Error searching chats: ") + result.error);
        notifyError(QStringLiteral("error: ") + result.error);
        return;
    }
    m_marks = {NoteSearch::matcher(text), result.folderPaths, result.snippets};
    // The rest follows the first results: the rows shown stay, the rest is
    // added below them, and the choice stays where the user has put it.
    if (std::exchange(m_firstResultsShown, true)) {
        m_notes = result.notes;
        redraw();
        return;
    }
    handleSearchResults(result.notes);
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
    if (m_searching || m_searchRunning)
        showTree();
}

void NoteTreeState::showTree() {
    loadNotes();
    // The item chosen among the results shows in its place in the tree.
    if (m_selected)
        revealItem(*m_selected);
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
        later([this, noteId] { requestDelete(noteId); });
    } else if (action == QLatin1String("export_md") || action == QLatin1String("export_json")) {
        const QString format = action.section(u'_', 1);
        later([this, noteId, format] { emit exportRequested(noteId, format); });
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

QList<Note> NoteTreeState::descendants(const Note &note) {
    QList<Note> below;
    QSet<QString> seen = {note.id.value_or(QString())};
    QStringList folders = {note.id.value_or(QString())};
    while (!folders.isEmpty()) {
        for (const Note &child : store().getNotes(notebookId(), folders.takeFirst(), order())) {
            if (!child.id || seen.contains(*child.id))
                continue;
            seen.insert(*child.id);
            below.append(child);
            if (child.isFolder == 1)
                folders.append(*child.id);
        }
    }
    return below;
}

QString NoteTreeState::deleteQuestion(const Note &note) {
    const QString title = NoteTreeModel::displayTitle(note.title);
    if (note.isFolder != 1)
        return tr_(QStringLiteral("aichatpage.menu.delete_confirm_chat"),
                   {{QStringLiteral("title"), title}});
    int folders = 0;
    int chats = 0;
    for (const Note &item : descendants(note))
        ++(item.isFolder == 1 ? folders : chats);
    return tr_(QStringLiteral("aichatpage.menu.delete_confirm_folder"),
               {{QStringLiteral("title"), title},
                {QStringLiteral("folders"), folders},
                {QStringLiteral("chats"), chats}});
}

void NoteTreeState::requestDelete(const QString &noteId) {
    if (!m_notebook)
        return;
    try {
        const Note note = findNote(noteId);
        emit deleteConfirmRequested(noteId, deleteQuestion(note));
    } catch (const std::exception &error) {
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
}

QStringList NoteTreeState::idsWithin(const Note &note) {
    QStringList ids = {note.id.value_or(QString())};
    if (note.isFolder == 1) {
        for (const Note &item : descendants(note))
            ids.append(item.id.value_or(QString()));
    }
    return ids;
}

void NoteTreeState::forgetRemoved(const Note &note, const QStringList &ids) {
    for (const QString &id : ids) {
        m_expanded.remove(id);
        m_children.remove(id);
    }
    rememberExpanded();
    // The page drops the chats first, then hears of the next selection.
    emit notesDeleted(ids);
    reloadNote(note, true);
    // The selection lay below the item: it went with it.
    if (m_selected && ids.contains(m_selected->id.value_or(QString()))) {
        setSelected(std::nullopt);
        emit selectionCleared();
    }
}

void NoteTreeState::deleteNote(const QString &noteId) {
    if (!m_notebook)
        return;
    try {
        const Note note = findNote(noteId);
        const QStringList ids = idsWithin(note);
        const QString trashId = store().trashNote(m_notebook->id, noteId);
        forgetRemoved(note, ids);
        emit trashed(trashId,
                     tr_(QStringLiteral("aichatpage.trash.moved"),
                         {{QStringLiteral("title"), NoteTreeModel::displayTitle(note.title)}}));
    } catch (const std::exception &error) {
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
}

void NoteTreeState::dropUnusedChat(const QString &chatId) {
    try {
        const Note note = findNote(chatId);
        store().deleteNote(m_notebook->id, chatId); // prints its own failure
        forgetRemoved(note, {chatId});
    } catch (const std::exception &) {
    }
}

void NoteTreeState::createNewNote(const QString &unusedChatId) {
    if (!m_notebook)
        return;
    const bool intoFolder = m_selected && m_selected->isFolder == 1 && m_selected->id;
    const std::optional<Note> folder = intoFolder ? m_selected : std::nullopt;
    const QString parent = intoFolder ? *folder->id : kTopLevel;
    if (!unusedChatId.isEmpty() && m_lastNewChat &&
        *m_lastNewChat == std::pair(unusedChatId, titleOf(unusedChatId)))
        dropUnusedChat(unusedChatId);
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
            rememberExpanded();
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

void NoteTreeState::placeItem(const Note &item, const QString &target, bool copy) {
    const Note placed = item.copyWith({.parentId = target, .updatedAt = TimeStamp::now()});
    if (copy) {
        store().copyNoteToParent(m_notebook->id, item, target);
        reloadNote(placed, false);
        return;
    }
    if (item.isFolder == 1 && liesWithin(target, item.id.value_or(QString())))
        throw AppError(QStringLiteral("A folder cannot be moved into itself"));
    store().moveNoteToParent(m_notebook->id, item.id.value_or(QString()), target);
    // The open item stays open in its new place (its stored time is kept).
    const bool movesSelected = m_selected && m_selected->id == item.id;
    if (movesSelected)
        m_selected = item.copyWith({.parentId = target});
    reloadNote(item, false);
    reloadNote(placed, false);
    if (movesSelected)
        revealItem(*m_selected);
}

bool NoteTreeState::confirmFolderPicker() {
    if (!m_pickerNote || !m_picker.hasChoice() || !m_notebook)
        return false;
    const Note item = *m_pickerNote;
    const QString chosen = m_picker.chosenId();
    try {
        if (m_pickerCopies || chosen != item.parentId)
            placeItem(item, targetParent(chosen), m_pickerCopies);
        closeFolderPicker();
        return true;
    } catch (const std::exception &error) {
        notifyPlaceError(error, m_pickerCopies);
        return false;
    }
}

QString NoteTreeState::dropTarget(const QString &draggedId, const QString &rowId, bool copy) {
    if (!m_notebook || m_searching || draggedId.isEmpty())
        return {};
    try {
        const Note item = findNote(draggedId);
        QString target = kTopLevel;
        if (!rowId.isEmpty()) {
            const Note row = findNote(rowId);
            target = row.isFolder == 1 ? rowId : row.parentId;
        }
        if ((!copy && target == item.parentId) ||
            (item.isFolder == 1 && liesWithin(target, draggedId)))
            return {};
        return target;
    } catch (const std::exception &) {
        return {}; // gone meanwhile: nothing to drop
    }
}

bool NoteTreeState::dropNote(const QString &draggedId, const QString &rowId, bool copy) {
    const QString target = dropTarget(draggedId, rowId, copy);
    if (target.isEmpty())
        return false;
    try {
        placeItem(findNote(draggedId), target, copy);
        if (target != kTopLevel && !m_expanded.contains(target))
            toggleFolder(target);
        return true;
    } catch (const std::exception &error) {
        notifyPlaceError(error, copy);
        return false;
    }
}

bool NoteTreeState::dropCopies() {
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
}

void NoteTreeState::notifyPlaceError(const std::exception &error, bool copy) {
    print((copy ? QStringLiteral("Error copying note: ") : QStringLiteral("Error moving note: ")) +
          errorText(error));
    notifyError(tr_(copy ? QStringLiteral("aichatpage.errors.copy")
                         : QStringLiteral("aichatpage.errors.move"),
                    {{QStringLiteral("error"), errorText(error)}}));
}

// ---- recently deleted -----------------------------------------------------

void NoteTreeState::loadTrash() {
    QList<TrashModel::Row> rows;
    try {
        if (m_notebook) {
            for (const TrashEntry &entry : store().trashEntries(m_notebook->id)) {
                const QString when =
                    entry.deletedAt.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
                QString details = entry.folderTitle
                                      ? tr_(QStringLiteral("aichatpage.trash.deleted_from"),
                                            {{QStringLiteral("time"), when},
                                             {QStringLiteral("folder"),
                                              NoteTreeModel::displayTitle(*entry.folderTitle)}})
                                      : tr_(QStringLiteral("aichatpage.trash.deleted_at"),
                                            {{QStringLiteral("time"), when}});
                if (entry.isFolder)
                    details +=
                        QStringLiteral(" · ") + tr_(QStringLiteral("aichatpage.trash.chat_count"),
                                                    {{QStringLiteral("count"), entry.chatCount}});
                rows.append({entry.trashId, entry.title, entry.isFolder, details});
            }
        }
    } catch (const std::exception &error) {
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
    m_trash.reset(rows);
}

void NoteTreeState::changeTrash(const std::function<void(const QString &notebookId)> &change) {
    if (!m_notebook)
        return;
    try {
        change(m_notebook->id);
    } catch (const std::exception &error) {
        notifyError(QStringLiteral("error: ") + errorText(error));
    }
    loadTrash();
}

void NoteTreeState::restoreFromTrash(const QString &trashId) {
    changeTrash([&](const QString &notebookId) {
        const Note restored = store().restoreTrash(notebookId, trashId);
        // Read afresh with the item as the remembered one: it is selected
        // where it now lies, its folders opened.
        AppSetting::setUserStringConfig(SettingKeys::lastNotePrefix + notebookId,
                                        restored.id.value_or(QString()));
        m_children.remove(restored.parentId);
        loadNotes();
        revealItem(restored);
    });
}

void NoteTreeState::deleteFromTrash(const QString &trashId) {
    changeTrash([&](const QString &notebookId) { store().deleteTrash(notebookId, trashId); });
}

void NoteTreeState::emptyTrash() {
    changeTrash([](const QString &notebookId) { store().emptyTrash(notebookId); });
}

QString NoteTreeState::trashQuestion(const QString &trashId) const {
    if (trashId.isEmpty())
        return tr_(QStringLiteral("aichatpage.trash.confirm_empty"));
    const auto row = std::find_if(m_trash.rows().cbegin(), m_trash.rows().cend(),
                                  [&](const TrashModel::Row &r) { return r.trashId == trashId; });
    return tr_(
        QStringLiteral("aichatpage.trash.confirm_delete"),
        {{QStringLiteral("title"),
          row != m_trash.rows().cend() ? NoteTreeModel::displayTitle(row->title) : QString()}});
}

// ---- export and import ------------------------------------------------------

QString NoteTreeState::exportedTitle(const QString &noteId) const {
    if (noteId.isEmpty())
        return notebookId();
    const auto note = findLoaded(noteId);
    return note ? note->title : QString();
}

bool NoteTreeState::exportTakesFolder(const QString &noteId, const QString &format) const {
    if (format != QLatin1String("md"))
        return false;
    const auto note = findLoaded(noteId);
    return noteId.isEmpty() || (note && note->isFolder == 1);
}

QUrl NoteTreeState::transferFolder() const {
    QString folder = m_transferFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(folder);
}

QStringList NoteTreeState::transferNameFilters(const QString &format) const {
    if (format == QLatin1String("md"))
        return {QStringLiteral("Markdown (*.md)")};
    if (format == QLatin1String("json"))
        return {QStringLiteral("JSON (*.json)")};
    return {tr_(QStringLiteral("aichatpage.transfer.export_files")) +
                QStringLiteral(" (*.json *.md)"),
            tr_(QStringLiteral("aichatpage.transfer.all_files")) + QStringLiteral(" (*)")};
}

QUrl NoteTreeState::exportSuggestion(const QString &noteId, const QString &format) const {
    const QString suffix =
        format == QLatin1String("md") ? QStringLiteral(".md") : QStringLiteral(".json");
    return QUrl::fromLocalFile(
        QDir(transferFolder().toLocalFile())
            .filePath(NotebookTransfer::safeFileName(exportedTitle(noteId)) + suffix));
}

void NoteTreeState::exportItem(const QString &noteId, const QString &format, const QUrl &target) {
    if (!m_notebook)
        return;
    try {
        const NotebookTransfer::Format chosen = NotebookTransfer::formatNamed(format);
        const bool directory = exportTakesFolder(noteId, format);
        const QString name = NotebookTransfer::safeFileName(exportedTitle(noteId));
        const QString chosenPath = target.toLocalFile();
        m_transferFolder = directory ? chosenPath : QFileInfo(chosenPath).absolutePath();
        // The worker reads the file: what was saved in the background goes first.
        store().waitForBackgroundSaves();
        const QString file = store().notebookFilePath(m_notebook->id);
        const QString notebook = m_notebook->id;
        const QPointer<NoteTreeState> self(this);
        m_exportPool.start([self, file, notebook, noteId, chosen, directory, chosenPath, name] {
            // Named here: an export queued before may have taken the name.
            const QString path =
                directory ? NotebookTransfer::freePathIn(chosenPath, name) : chosenPath;
            NotebookTransfer::Counts counts;
            QString error;
            try {
                const ReadConnection connection(file);
                counts = NotebookTransfer::writeExport(
                    NotebookTransfer::readForExport(connection.db(), notebook, noteId), chosen,
                    path);
            } catch (const std::exception &failure) {
                error = errorText(failure);
            }
            QMetaObject::invokeMethod(
                qApp,
                [self, path, counts, error] {
                    if (self)
                        self->exportDone(path, counts.chats, counts.folders, error);
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception &error) {
        exportDone(QString(), 0, 0, errorText(error));
    }
}

void NoteTreeState::exportDone(const QString &path, int chats, int folders, const QString &error) {
    if (!error.isEmpty()) {
        print(QStringLiteral("Error exporting: ") + error);
        notifyError(tr_(QStringLiteral("aichatpage.transfer.export_failed"),
                        {{QStringLiteral("error"), error}}));
        return;
    }
    emit noticeRequested(tr_(QStringLiteral("aichatpage.transfer.exported"),
                             {{QStringLiteral("chats"), chats},
                              {QStringLiteral("folders"), folders},
                              {QStringLiteral("path"), QDir::toNativeSeparators(path)}}));
}

void NoteTreeState::importFile(const QUrl &file) {
    if (!m_notebook)
        return;
    const QString path = file.toLocalFile();
    m_transferFolder = QFileInfo(path).absolutePath();
    const QString notebook = m_notebook->id;
    const QPointer<NoteTreeState> self(this);
    // A large export takes seconds to read and store: read on the worker,
    // stored on the store's writer, so the window never waits for either.
    m_exportPool.start([self, path, notebook] {
        auto read = std::make_shared<NotebookTransfer::ReadImport>();
        QString error;
        try {
            *read = NotebookTransfer::readImport(path);
        } catch (const std::exception &failure) {
            error = errorText(failure);
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, notebook, read, error] {
                if (self)
                    self->storeImport(notebook, std::move(*read), error);
            },
            Qt::QueuedConnection);
    });
}

void NoteTreeState::storeImport(const QString &notebook, NotebookTransfer::ReadImport read,
                                const QString &readError) {
    const auto failed = [this](const QString &error) {
        print(QStringLiteral("Error importing: ") + error);
        notifyError(tr_(QStringLiteral("aichatpage.transfer.import_failed"),
                        {{QStringLiteral("error"), error}}));
    };
    if (!readError.isEmpty())
        return failed(readError);
    const NotebookTransfer::Counts counts = read.counts;
    const QString folderTitle = tr_(QStringLiteral("aichatpage.transfer.imported_folder"),
                                    {{QStringLiteral("name"), read.notebook}});
    const QPointer<NoteTreeState> self(this);
    try {
        store().insertItemTreeInBackground(
            notebook, kTopLevel, NotebookTransfer::importedRoot(std::move(read), folderTitle),
            [self, notebook, counts, failed](const QString &id, const QString &error) {
                if (!self)
                    return;
                if (!error.isEmpty())
                    return failed(error);
                std::optional<Note> made;
                if (self->m_notebook && self->m_notebook->id == notebook) {
                    self->loadNotes();
                    made = self->findLoaded(id);
                    if (made)
                        self->selectNoteItem(*made);
                }
                emit self->noticeRequested(
                    self->tr_(QStringLiteral("aichatpage.transfer.imported"),
                              {{QStringLiteral("chats"), counts.chats},
                               {QStringLiteral("folders"), counts.folders},
                               {QStringLiteral("title"), made ? made->title : QString()}}));
            });
    } catch (const std::exception &error) {
        failed(errorText(error));
    }
}
