/*
 * Exposes prompt entries to QML views, each role read from one PromptEntry field. Besides reset,
 * rows change one at a time with the matching insert, change and remove notifications, so views
 * keep their positions. Callers must pass rows in range, since replace and remove do not check
 * them.
 */
#include "prompt_list_model.h"

int PromptListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant PromptListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PromptEntry &entry = m_entries.at(index.row());
    switch (role) {
    case TitleRole:
    case Qt::DisplayRole:
        return entry.title;
    case PreviewRole:
        return entry.preview;
    case IsDefaultRole:
        return entry.isDefault;
    case HasFileRole:
        // A listed or saved prompt has a path; a new prompt that was never written has none.
        return !entry.filePath.isEmpty();
    }
    return {};
}

QHash<int, QByteArray> PromptListModel::roleNames() const {
    return {{TitleRole, "promptTitle"},
            {PreviewRole, "promptPreview"},
            {IsDefaultRole, "isDefault"},
            {HasFileRole, "hasFile"}};
}

void PromptListModel::reset(QList<PromptEntry> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void PromptListModel::append(const PromptEntry &entry) {
    // The new row goes after the last one: with three entries, it is row 3.
    const int row = int(m_entries.size());
    beginInsertRows({}, row, row);
    m_entries.append(entry);
    endInsertRows();
}

void PromptListModel::replace(int row, const PromptEntry &entry) {
    m_entries[row] = entry;
    emit dataChanged(index(row), index(row));
}

void PromptListModel::remove(int row) {
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
}
