/*
 * Shows a tree of note folders as a flat list of indented rows, for choosing one folder. m_folders
 * holds every folder, and m_rows holds index-and-depth pairs into it. Both reset and toggle
 * rebuild m_rows from the top by walking parent links through the expanded folders. The chosen
 * folder is kept as one id, and choose accepts only ids present in m_folders.
 */
#include "folder_picker_model.h"

FolderPickerModel::FolderPickerModel(QObject *parent)
    : QAbstractListModel(parent) {}

// Starts with only kRootId expanded and no choice. chosenChanged fires only when a choice existed
// before.
void FolderPickerModel::reset(const QList<Note> &folders) {
    m_folders = folders;
    m_expanded = {kRootId};
    const bool hadChoice = hasChoice();
    m_chosen.clear();
    rebuild();
    if (hadChoice)
        emit chosenChanged();
}

// The previous choice's row is not tracked, so every row's ChosenRole is signalled.
void FolderPickerModel::choose(const QString &folderId) {
    if (folderId == m_chosen)
        return;
    const bool known = std::any_of(m_folders.cbegin(), m_folders.cend(),
                                   [&](const Note &folder) { return folder.id == folderId; });
    if (!known)
        return;
    m_chosen = folderId;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {ChosenRole});
    emit chosenChanged();
}

void FolderPickerModel::toggle(const QString &folderId) {
    // remove returns false when the id was not expanded, so the call flips the state.
    if (!m_expanded.remove(folderId))
        m_expanded.insert(folderId);
    // Expanding changes whole spans; the folder lists of a dialog are small.
    rebuild();
}

// A search over parent links, in which each popped id scans all folders. The `below` set stops a
// folder from being queued twice when links form a cycle, and the starting folder is never
// included.
QSet<QString> FolderPickerModel::idsBelow(const QList<Note> &folders, const QString &folderId) {
    QSet<QString> below;
    QList<QString> pending = {folderId};
    while (!pending.isEmpty()) {
        const QString parent = pending.takeLast();
        for (const Note &folder : folders) {
            const QString id = folder.id.value_or(QString());
            if (folder.parentId == parent && !below.contains(id) && id != folderId) {
                below.insert(id);
                pending.append(id);
            }
        }
    }
    return below;
}

void FolderPickerModel::removeSubfolders(QList<Note> &folders, const QString &folderId) {
    const QSet<QString> below = idsBelow(folders, folderId);
    // Drops the descendants and keeps the folder itself.
    folders.removeIf(
        [&](const Note &folder) { return below.contains(folder.id.value_or(QString())); });
}

void FolderPickerModel::rebuild() {
    beginResetModel();
    // countChanged fires only when the number of visible rows changes.
    const qsizetype before = m_rows.size();
    m_rows.clear();
    QSet<QString> path;
    // The top level holds the folders whose parent id is "0", placed at depth 0.
    addLevel(QStringLiteral("0"), 0, path);
    endResetModel();
    if (before != m_rows.size())
        emit countChanged();
}

void FolderPickerModel::addLevel(const QString &parentId, int depth, QSet<QString> &path) {
    for (int i = 0; i < m_folders.size(); ++i) {
        const Note &folder = m_folders[i];
        const QString id = folder.id.value_or(QString());
        // A folder with id kRootId is never listed as a row.
        if (folder.parentId != parentId || id == kRootId)
            continue;
        m_rows.append({i, depth});
        // `path` holds the folders on the current branch, so a folder that is its own ancestor is
        // listed but not expanded again, which ends the recursion.
        if (m_expanded.contains(id) && !path.contains(id)) {
            path.insert(id);
            addLevel(id, depth + 1, path);
            path.remove(id);
        }
    }
}

int FolderPickerModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FolderPickerModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    // row.entry is an index into m_folders, and it stays valid because every change to m_folders
    // goes through reset, which rebuilds the rows.
    const Note &folder = m_folders.at(row.entry);
    const QString id = folder.id.value_or(QString());
    switch (role) {
    case FolderIdRole:
        return id;
    case Qt::DisplayRole:
    case FolderTitleRole:
        return folder.title;
    case DepthRole:
        return row.depth;
    case ExpandedRole:
        return m_expanded.contains(id);
    case ChosenRole:
        return id == m_chosen;
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderPickerModel::roleNames() const {
    return {{FolderIdRole, "folderId"},
            {FolderTitleRole, "folderTitle"},
            {DepthRole, "depth"},
            {ExpandedRole, "expanded"},
            {ChosenRole, "chosen"}};
}
