#pragma once

#include "markdown_document.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The top-level blocks of one message, for a list of block views. Setting a
// longer text (a streaming reply) rebuilds only the blocks at its end: the
// rows before keep their data and their keys, a grown last block changes in
// place, and only blocks of another kind are removed and inserted.
class MarkdownBlockModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    Q_PROPERTY(
        QString imagesFolder READ imagesFolder WRITE setImagesFolder NOTIFY imagesFolderChanged)
    Q_PROPERTY(double linesMargin READ linesMargin CONSTANT)

public:
    enum Role {
        BlockKeyRole = Qt::UserRole + 1, // stable identity; a view may stay while it holds
        KindRole,                        // a MarkdownBlockKind::Kind
        BlockRole,                       // everything the block's view shows, as a map
        PlainTextRole,                   // the block's text for copying
    };
    Q_ENUM(Role)

    explicit MarkdownBlockModel(QObject *parent = nullptr);
    explicit MarkdownBlockModel(MarkdownConfig config, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString markdown() const { return m_document.text(); }
    void setMarkdown(const QString &text);
    QString imagesFolder() const { return m_imagesFolder; }
    void setImagesFolder(const QString &folder);
    double linesMargin() const { return MarkdownGenerator::linesMargin; }

    // Opens http, https and mailto links in the system's handler; ignores others.
    Q_INVOKABLE bool openLink(const QString &href) const;

signals:
    void markdownChanged();
    void imagesFolderChanged();

private:
    // The block shown at `row` while a change is being signalled.
    const MarkdownDocument::KeyedBlock *leavingAt(int row) const;

    MarkdownDocument m_document;
    // Follows the document through the remove and insert signals of a change.
    int m_rowCount = 0;
    // While a change is signalled, the rows it replaces still show what they
    // showed, until they are removed: views see one consistent model.
    const MarkdownDocument::Change *m_leaving = nullptr;
    qsizetype m_leavingFrom = 0;
    QString m_imagesFolder;
};
