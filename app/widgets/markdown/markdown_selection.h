#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Selection across the text views of one message. Each text view registers
// itself; a drag that starts in one view and moves into others selects the
// text in between, views ordered as they are laid out (top to bottom, then
// left to right). Only one message holds a selection at a time.
class MarkdownSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool dragged READ dragged NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)

public:
    explicit MarkdownSelection(QObject *parent = nullptr);
    ~MarkdownSelection() override;

    // A text view (a TextEdit); an optional "copySegments" property maps its
    // positions to the text that a copy gives.
    Q_INVOKABLE void addUnit(QQuickItem *unit);
    Q_INVOKABLE void removeUnit(QQuickItem *unit);

    // A press at `position` of `unit` starts a selection there.
    Q_INVOKABLE void press(QQuickItem *unit, int position);
    // The pointer moved to (x, y) in the coordinates of `from`.
    Q_INVOKABLE void dragTo(QQuickItem *from, qreal x, qreal y);
    Q_INVOKABLE void clear();
    // Puts the selected text on the clipboard; false when nothing is selected.
    Q_INVOKABLE bool copy() const;

    bool hasSelection() const;
    bool dragged() const { return m_dragged; }
    QString selectedText() const;

signals:
    void selectionChanged();

private:
    struct End {
        QPointer<QQuickItem> unit;
        int position = 0;
    };
    QList<QQuickItem *> orderedUnits() const;
    End endAt(const QPointF &scenePoint) const;
    // [first, last] units with the positions where the selection starts and ends.
    bool range(const QList<QQuickItem *> &units, qsizetype *first, int *start, qsizetype *last,
               int *end) const;
    void apply();

    QList<QPointer<QQuickItem>> m_units;
    End m_anchor;
    End m_cursor;
    bool m_dragged = false;
};
