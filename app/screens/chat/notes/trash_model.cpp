/*
 * Holds the rows of the trash list and serves them to the view by role. reset replaces every row
 * at once.
 */
#include "trash_model.h"

TrashModel::TrashModel(QObject *parent)
    : QAbstractListModel(parent) {}

void TrashModel::reset(const QList<Row> &rows) {
    // Taken before the reset so that countChanged fires only on a change of size: 3 rows replaced
    // by 3 others emit none.
    const qsizetype before = m_rows.size();
    beginResetModel();
    m_rows = rows;
    endResetModel();
    if (before != m_rows.size())
        emit countChanged();
}

int TrashModel::rowCount(const QModelIndex &parent) const {
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TrashModel::data(const QModelIndex &index, int role) const {
    // An index from another model, or out of range, yields an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case TrashIdRole:
        return row.trashId;
    case ItemTitleRole:
        return row.title;
    case IsFolderRole:
        return row.isFolder;
    case DetailsRole:
        return row.details;
    default:
        return {};
    }
}

QHash<int, QByteArray> TrashModel::roleNames() const {
    return {{TrashIdRole, "trashId"},
            {ItemTitleRole, "itemTitle"},
            {IsFolderRole, "isFolder"},
            {DetailsRole, "details"}};
}
