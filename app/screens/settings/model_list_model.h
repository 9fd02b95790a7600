#pragma once

#include "ai_model.h"

#include <QAbstractListModel>
#include <QHash>

// Default or custom models as rows, with the page's enabled flags.
class ModelListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ModelKeyRole = Qt::UserRole + 1, // the model's id
        ProductNameRole,                 // the name shown
        ModelNameRole,                   // the provider's model id
        PublisherRole,                   // who offers it
        EnabledRole,                     // offered in the chat's picker
    };

    // `enabled` belongs to the page and outlives the list.
    explicit ModelListModel(const QHash<QString, bool> &enabled, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<AIModel> &models() const { return m_models; }
    void reset(QList<AIModel> models);
    // The enabled flags changed.
    void refreshEnabled();

private:
    const QHash<QString, bool> &m_enabled;
    QList<AIModel> m_models;
};
