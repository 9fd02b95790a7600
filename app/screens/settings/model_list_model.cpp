/*
 * Presents AI models as rows for QML views, one role per model field. Rows are only replaced whole
 * by reset. The enabled flags are read through a reference to the page's hash, which this class
 * never copies or writes, so after that hash changes, refreshEnabled must be called to make views
 * re-read EnabledRole on every row.
 */
#include "model_list_model.h"

ModelListModel::ModelListModel(const QHash<QString, bool> &enabled, QObject *parent)
    : QAbstractListModel(parent)
    , m_enabled(enabled) {}

int ModelListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_models.size());
}

QVariant ModelListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AIModel &model = m_models.at(index.row());
    switch (role) {
    case ModelKeyRole:
        return model.id;
    case ProductNameRole:
    case Qt::DisplayRole:
        return model.productName;
    case ModelNameRole:
        return model.modelId;
    case PublisherRole:
        return model.publisher;
    case EnabledRole:
        // A model with no entry in the hash counts as enabled.
        return m_enabled.value(model.id, true);
    }
    return {};
}

QHash<int, QByteArray> ModelListModel::roleNames() const {
    return {{ModelKeyRole, "modelKey"},
            {ProductNameRole, "productName"},
            {ModelNameRole, "modelName"},
            {PublisherRole, "publisher"},
            {EnabledRole, "modelEnabled"}};
}

void ModelListModel::reset(QList<AIModel> models) {
    beginResetModel();
    m_models = std::move(models);
    endResetModel();
}

void ModelListModel::refreshEnabled() {
    // With no rows, index(0) would be invalid, so nothing is signalled.
    if (!m_models.isEmpty())
        emit dataChanged(index(0), index(rowCount() - 1), {EnabledRole});
}
