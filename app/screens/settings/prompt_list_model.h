#pragma once

#include "prompt_store.h"

#include <QAbstractListModel>

// The prompts of the library as a list for the views.
class PromptListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1, // the prompt's title
        PreviewRole,                  // the beginning of the prompt's text
        IsDefaultRole,                // one of the built-in prompts
        HasFileRole,                  // the prompt was read from or saved to a file
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<PromptEntry> &entries() const { return m_entries; }
    void reset(QList<PromptEntry> entries);
    void append(const PromptEntry &entry);
    void replace(int row, const PromptEntry &entry);
    void remove(int row);

private:
    QList<PromptEntry> m_entries;
};
