#include "markdown_block_model.h"

#include "markdown_links.h"

MarkdownBlockModel::MarkdownBlockModel(QObject *parent)
    : MarkdownBlockModel(MarkdownConfig::chat(), parent) {}

MarkdownBlockModel::MarkdownBlockModel(MarkdownConfig config, QObject *parent)
    : QAbstractListModel(parent)
    , m_document(std::move(config))
    , m_imagesFolder(MarkdownLinks::defaultImagesFolder()) {}

int MarkdownBlockModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MarkdownBlockModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MarkdownDocument::KeyedBlock &row = m_rows.at(index.row());
    switch (role) {
    case BlockKeyRole:
        return row.key;
    case KindRole:
        return int(row.block.kind);
    case BlockRole:
        return row.block.toVariant(m_document.generator().config(), m_imagesFolder);
    case PlainTextRole:
    case Qt::DisplayRole:
        return row.block.plainText();
    default:
        return {};
    }
}

QHash<int, QByteArray> MarkdownBlockModel::roleNames() const {
    return {{BlockKeyRole, "blockKey"},
            {KindRole, "kind"},
            {BlockRole, "block"},
            {PlainTextRole, "plainText"}};
}

void MarkdownBlockModel::setMarkdown(const QString &text) {
    if (text == m_document.text())
        return;
    MarkdownDocument::Change change = m_document.setText(text);
    const qsizetype first = change.first;
    qsizetype same = 0;
    while (same < change.before.size() && same < change.after.size() &&
           change.before[same].key == change.after[same].key)
        ++same;
    for (qsizetype i = 0; i < same; ++i) {
        if (change.before[i].block == change.after[i].block)
            continue;
        m_rows[first + i] = change.after[i];
        const QModelIndex at = index(int(first + i));
        emit dataChanged(at, at, {BlockRole, PlainTextRole, Qt::DisplayRole});
    }
    if (change.before.size() > same) {
        beginRemoveRows({}, int(first + same), int(first + change.before.size() - 1));
        m_rows.remove(first + same, change.before.size() - same);
        endRemoveRows();
    }
    if (change.after.size() > same) {
        beginInsertRows({}, int(first + same), int(first + change.after.size() - 1));
        for (qsizetype i = same; i < change.after.size(); ++i)
            m_rows.insert(first + i, change.after[i]);
        endInsertRows();
    }
    emit markdownChanged();
}

void MarkdownBlockModel::setImagesFolder(const QString &folder) {
    if (folder == m_imagesFolder)
        return;
    m_imagesFolder = folder;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {BlockRole});
    emit imagesFolderChanged();
}

bool MarkdownBlockModel::openLink(const QString &href) const {
    return MarkdownLinks::openLink(href);
}
