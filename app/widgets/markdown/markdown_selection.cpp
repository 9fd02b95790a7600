/*
 * Implements one selection across several text items ("units") in a view. addUnit and removeUnit
 * keep the list of units. press sets the anchor, dragTo moves the cursor to the unit under a scene
 * point, and apply gives each unit its own select or deselect call. Units are ordered by their
 * top-left scene position on every use, so the selection follows layout order rather than the
 * order they were added in. Only one selection is active in the process, and a press in another
 * one clears it. selectedText joins the units' copy texts with newlines, and copy puts the result
 * on the clipboard.
 */
#include "markdown_selection.h"

#include "markdown_rich_text.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace {
// A static inside the function holds the single active selection. QPointer becomes null if that
// selection is destroyed, and the destructor also resets it.
QPointer<MarkdownSelection> &activeSelection() {
    static QPointer<MarkdownSelection> active;
    return active;
}

// Units are reached by property and method name, so a unit that lacks one reads as 0 or empty.
int textLength(QQuickItem *unit) {
    return unit->property("length").toInt();
}

int positionAt(QQuickItem *unit, const QPointF &local) {
    int position = 0;
    QMetaObject::invokeMethod(unit, "positionAt", Q_RETURN_ARG(int, position),
                              Q_ARG(qreal, local.x()), Q_ARG(qreal, local.y()));
    return position;
}

QRectF sceneRect(QQuickItem *unit) {
    return QRectF(unit->mapToScene(QPointF(0, 0)), unit->size());
}

// A unit with copySegments copies through them, so formulas give their source; any other unit
// returns its own text for the range.
QString unitText(QQuickItem *unit, int start, int end) {
    const QVariantList segments = unit->property("copySegments").toList();
    if (!segments.isEmpty())
        return MarkdownRichText::copyText(MarkdownRichText::segmentsFromVariant(segments), start,
                                          end);
    QString text;
    QMetaObject::invokeMethod(unit, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, start),
                              Q_ARG(int, end));
    return text;
}
} // namespace

MarkdownSelection::MarkdownSelection(QObject *parent)
    : QObject(parent) {}

MarkdownSelection::~MarkdownSelection() {
    if (activeSelection() == this)
        activeSelection() = nullptr;
}

void MarkdownSelection::addUnit(QQuickItem *unit) {
    // Null and duplicate units are ignored.
    if (unit && !m_units.contains(unit))
        m_units.append(unit);
}

void MarkdownSelection::removeUnit(QQuickItem *unit) {
    // Removing the unit that holds either end clears the whole selection, because range could no
    // longer place that end.
    m_units.removeAll(unit);
    if (m_anchor.unit == unit || m_cursor.unit == unit)
        clear();
}

// Hidden and destroyed units are skipped. Sorting is by scene y, then x, and is stable, so units
// at the same point keep the order they were added in.
QList<QQuickItem *> MarkdownSelection::orderedUnits() const {
    QList<QQuickItem *> units;
    for (const auto &unit : m_units)
        if (unit && unit->isVisible())
            units.append(unit);
    std::stable_sort(units.begin(), units.end(), [](QQuickItem *a, QQuickItem *b) {
        const QPointF pa = a->mapToScene(QPointF(0, 0));
        const QPointF pb = b->mapToScene(QPointF(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return units;
}

void MarkdownSelection::press(QQuickItem *unit, int position) {
    if (activeSelection() && activeSelection() != this)
        activeSelection()->clear();
    activeSelection() = this;
    // Anchor and cursor start equal, so range finds nothing and apply deselects every unit.
    m_anchor = {unit, position};
    m_cursor = m_anchor;
    m_dragged = false;
    apply();
}

// A point inside a unit maps to the position under it. Otherwise before ends as the last unit, in
// order, whose top is at or above the point. If there is none, the point lies above every unit and
// the end is the start of the first unit. Below that unit's bottom, the end is its last position;
// beside it, x is clamped into the unit so the nearest position in that row is used.
MarkdownSelection::End MarkdownSelection::endAt(const QPointF &scenePoint) const {
    const QList<QQuickItem *> units = orderedUnits();
    if (units.isEmpty())
        return {};
    QQuickItem *before = nullptr;
    for (QQuickItem *unit : units) {
        const QRectF rect = sceneRect(unit);
        if (rect.contains(scenePoint))
            return {unit, positionAt(unit, unit->mapFromScene(scenePoint))};
        if (rect.top() <= scenePoint.y())
            before = unit;
    }
    if (!before)
        return {units.first(), 0};
    const QRectF rect = sceneRect(before);
    if (scenePoint.y() > rect.bottom())
        return {before, textLength(before)};
    const QPointF local = before->mapFromScene(scenePoint);
    return {before, positionAt(before, QPointF(qBound(0.0, local.x(), rect.width()), local.y()))};
}

void MarkdownSelection::dragTo(QQuickItem *from, qreal x, qreal y) {
    // Ignored until a press has set an anchor.
    if (!from || !m_anchor.unit)
        return;
    const End end = endAt(from->mapToScene(QPointF(x, y)));
    if (!end.unit)
        return;
    m_cursor = end;
    // m_dragged records that the cursor has ever left the anchor; moving back onto the anchor does
    // not reset it.
    if (m_cursor.unit != m_anchor.unit || m_cursor.position != m_anchor.position)
        m_dragged = true;
    apply();
}

void MarkdownSelection::clear() {
    m_anchor = {};
    m_cursor = {};
    m_dragged = false;
    apply();
}

// Orders the two ends by unit index and then by position, so dragging upward gives the same range.
// Fails when either end is unset or is no longer a visible unit, or when both ends meet.
bool MarkdownSelection::range(const QList<QQuickItem *> &units, qsizetype *first, int *start,
                              qsizetype *last, int *end) const {
    if (!m_anchor.unit || !m_cursor.unit)
        return false;
    qsizetype a = units.indexOf(m_anchor.unit.data());
    qsizetype c = units.indexOf(m_cursor.unit.data());
    if (a < 0 || c < 0)
        return false;
    int pa = m_anchor.position;
    int pc = m_cursor.position;
    if (c < a || (c == a && pc < pa)) {
        std::swap(a, c);
        std::swap(pa, pc);
    }
    if (a == c && pa == pc)
        return false;
    *first = a;
    *start = pa;
    *last = c;
    *end = pc;
    return true;
}

void MarkdownSelection::apply() {
    const QList<QQuickItem *> units = orderedUnits();
    qsizetype first = 0, last = -1;
    int start = 0, end = 0;
    const bool any = range(units, &first, &start, &last, &end);
    // Every visible unit gets a call. Units outside [first, last], or all units when there is no
    // range, are deselected; inner units are selected whole, and the two end units are selected
    // from or up to their own position.
    for (qsizetype i = 0; i < units.size(); ++i) {
        QQuickItem *unit = units[i];
        if (!any || i < first || i > last) {
            QMetaObject::invokeMethod(unit, "deselect");
            continue;
        }
        const int from = i == first ? start : 0;
        // Example: anchor at 4 in unit 0 and cursor at 2 in unit 2. Unit 0 selects from 4 to its
        // length, unit 1 selects all of its text, and unit 2 selects 0 to 2.
        const int to = i == last ? end : textLength(unit);
        QMetaObject::invokeMethod(unit, "select", Q_ARG(int, from), Q_ARG(int, to));
    }
    emit selectionChanged();
}

bool MarkdownSelection::hasSelection() const {
    qsizetype first, last;
    int start, end;
    return range(orderedUnits(), &first, &start, &last, &end);
}

QString MarkdownSelection::selectedText() const {
    const QList<QQuickItem *> units = orderedUnits();
    qsizetype first = 0, last = -1;
    int start = 0, end = 0;
    if (!range(units, &first, &start, &last, &end))
        return {};
    QStringList parts;
    for (qsizetype i = first; i <= last; ++i) {
        QQuickItem *unit = units[i];
        parts << unitText(unit, i == first ? start : 0, i == last ? end : textLength(unit));
    }
    // Units are joined by a single newline each, whatever the distance between them.
    return parts.join(u'\n');
}

// Returns false when nothing is selected, and true once there is text, even if no clipboard was at
// hand.
bool MarkdownSelection::copy() const {
    const QString text = selectedText();
    if (text.isEmpty())
        return false;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    return true;
}
