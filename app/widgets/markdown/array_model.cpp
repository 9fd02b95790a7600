/*
 * Keeps a QML list model in step with each new array: rows past the new length are removed or
 * appended, and only rows in the shared prefix whose value differs signal dataChanged.
 */
#include "array_model.h"

void ArrayModel::setValues(const QVariantList &values) {
    // Example: 5 rows replaced by 3 removes rows 3–4 first, then compares rows 0–2. 3 rows
    // replaced by 5 compares rows 0–2, then inserts rows 3–4.
    const qsizetype kept = std::min(m_values.size(), values.size());
    if (values.size() < m_values.size()) {
        beginRemoveRows({}, int(kept), int(m_values.size() - 1));
        m_values.resize(kept);
        endRemoveRows();
    }
    for (qsizetype row = 0; row < kept; ++row) {
        if (m_values.at(row) == values.at(row))
            continue;
        m_values[row] = values.at(row);
        emit dataChanged(index(int(row)), index(int(row)));
    }
    if (values.size() > kept) {
        beginInsertRows({}, int(kept), int(values.size() - 1));
        m_values.append(values.mid(kept));
        endInsertRows();
    }
    // Emitted on every call, even when no row differed.
    emit valuesChanged();
}

int ArrayModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_values.size());
}

QVariant ArrayModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::UserRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return m_values.at(index.row());
}

QHash<int, QByteArray> ArrayModel::roleNames() const {
    return {{Qt::UserRole, "modelData"}};
}
