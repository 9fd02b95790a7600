#pragma once

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QVariantList>

// A list model over a plain array, for repeaters: setting a new array changes
// only the rows that differ, adds or removes rows at the end, and leaves the
// rest alone. A repeater over the array itself remakes every view whenever the
// array is replaced, which a block does on every piece of a streaming reply.
// Each row's value is the role "modelData".
class ArrayModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList values READ values WRITE setValues NOTIFY valuesChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    QVariantList values() const { return m_values; }
    void setValues(const QVariantList &values);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void valuesChanged();

private:
    QVariantList m_values;
};
