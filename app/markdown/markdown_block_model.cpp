/*
 * Exposes a MarkdownDocument's top-level blocks as list rows and turns each text change into row
 * signals. setMarkdown gets the changed range from the document, signals blocks whose key stayed
 * as changed in place, then removes and inserts the rest. While old rows are being removed,
 * m_leaving and leavingAt let data() still serve the old blocks at the rows past the kept ones.
 * m_rowCount is kept apart from the document so rowCount moves with each signal step instead of
 * jumping to the new size.
 */
#include "markdown_block_model.h"

#include "markdown_links.h"

MarkdownBlockModel::MarkdownBlockModel(QObject *parent)
    : MarkdownBlockModel(MarkdownConfig::chat(), parent) {}

MarkdownBlockModel::MarkdownBlockModel(MarkdownConfig config, QObject *parent)
    : QAbstractListModel(parent)
    , m_document(std::move(config))
    , m_imagesFolder(MarkdownLinks::defaultImagesFolder()) {}

int MarkdownBlockModel::rowCount(const QModelIndex &parent) const {
    // Flat list: a valid parent has no children.
    return parent.isValid() ? 0 : m_rowCount;
}

QVariant MarkdownBlockModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const MarkdownDocument::KeyedBlock *leaving = leavingAt(row);
    // The block is fetched only for the roles that read it.
    const auto block = [&]() -> const MarkdownBlock & {
        return leaving ? leaving->block : m_document.blockAt(row);
    };
    switch (role) {
    case BlockKeyRole:
        return leaving ? leaving->key : m_document.keyAt(row);
    case KindRole:
        return int(leaving ? leaving->block.kind : m_document.kindAt(row));
    case BlockRole: {
        // Equation numbers run on through the message's earlier blocks.
        int first = 1;
        // Each block request sums the numbers of all earlier rows, reading old blocks for rows
        // still leaving: rows using 1 and 2 numbers start row 2 at 4.
        for (int earlier = 0; earlier < row; ++earlier) {
            const MarkdownDocument::KeyedBlock *left = leavingAt(earlier);
            first += left ? left->block.equationNumbers() : m_document.equationNumbersAt(earlier);
        }
        return block().toVariant(m_document.generator().config(), m_imagesFolder, first);
    }
    case PlainTextRole:
    case Qt::DisplayRole:
        return block().plainText();
    default:
        return {};
    }
}

const MarkdownDocument::KeyedBlock *MarkdownBlockModel::leavingAt(int row) const {
    // Rows before the first changed one and those changed in place are the document's.
    if (!m_leaving || row < m_leavingFrom)
        return nullptr;
    // Offsets into the old blocks from the change's first row; rows past them fall back to the
    // document.
    const qsizetype at = row - m_leaving->first;
    return at < m_leaving->before.size() ? &m_leaving->before[at] : nullptr;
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
    const MarkdownDocument::Change change = m_document.setText(text);
    const qsizetype first = change.first;
    // Counts the leading blocks of the changed range whose keys match before and after; these keep
    // their rows and may only change data.
    qsizetype same = 0;
    while (same < change.before.size() && same < change.after.size() &&
           change.before[same].key == change.after[same].key)
        ++same;
    // Points at a local, and is cleared before the inserts and before returning, so it is read
    // only by data() calls made during the signals above.
    m_leaving = &change;
    m_leavingFrom = first + same;
    for (qsizetype i = 0; i < same; ++i) {
        // Identical blocks get no dataChanged.
        if (change.before[i].block == change.after[i].block)
            continue;
        const QModelIndex at = index(int(first + i));
        emit dataChanged(at, at, {BlockRole, PlainTextRole, Qt::DisplayRole});
    }
    if (change.before.size() > same) {
        // With first 3, same 1, four old and two new blocks: row 3 may change, rows 4 to 6 are
        // removed, then row 4 is inserted.
        beginRemoveRows({}, int(first + same), int(first + change.before.size() - 1));
        // The count changes between begin and end, so rowCount already gives the smaller count
        // when endRemoveRows signals.
        m_rowCount -= int(change.before.size() - same);
        endRemoveRows();
    }
    m_leaving = nullptr;
    if (change.after.size() > same) {
        beginInsertRows({}, int(first + same), int(first + change.after.size() - 1));
        m_rowCount += int(change.after.size() - same);
        endInsertRows();
    }
    emit markdownChanged();
}

void MarkdownBlockModel::setImagesFolder(const QString &folder) {
    if (folder == m_imagesFolder)
        return;
    m_imagesFolder = folder;
    // Only the block map carries resolved image URLs; an empty model signals nothing, as index(-1)
    // would be invalid.
    if (m_rowCount > 0)
        emit dataChanged(index(0), index(m_rowCount - 1), {BlockRole});
    emit imagesFolderChanged();
}

bool MarkdownBlockModel::openLink(const QString &href) const {
    return MarkdownLinks::openLink(href);
}
