/*
 * A QML item that typesets a TeX formula and paints it. Each setter ignores unchanged values;
 * otherwise it calls retypeset, which typesets on the caller's thread, stores the result in
 * m_formula under m_handOver and updates the implicit size and baseline. updatePaintNode copies
 * m_formula into m_painted under the same lock, and paint() then draws only that copy.
 */
#include "math_item.h"

#include <QPainter>

MathItem::MathItem(QQuickItem *parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void MathItem::setTex(const QString &tex) {
    if (tex == m_tex)
        return;
    m_tex = tex;
    retypeset();
}

void MathItem::setDisplay(bool display) {
    if (display == m_display)
        return;
    m_display = display;
    retypeset();
}

void MathItem::setPixelSize(qreal size) {
    // A zero or negative size is ignored, and the previous size stays.
    if (qFuzzyCompare(size, m_pixelSize) || size <= 0)
        return;
    m_pixelSize = size;
    retypeset();
}

void MathItem::setColor(const QColor &color) {
    if (color == m_color)
        return;
    m_color = color;
    retypeset();
}

void MathItem::setFirstNumber(int number) {
    if (number == m_firstNumber)
        return;
    m_firstNumber = number;
    retypeset();
}

void MathItem::setLineWidth(qreal width) {
    if (qFuzzyCompare(width, m_lineWidth))
        return;
    m_lineWidth = width;
    retypeset();
}

QString MathItem::linkAt(qreal x, qreal y) const {
    // Item y counts from the top, but the formula's origin is its baseline. With height 12, a
    // press at y 5 becomes y -7, which is 7 above the baseline.
    return m_formula.linkAt(QPointF(x, y - m_formula.height()));
}

void MathItem::retypeset() {
    MathFormula formula =
        MathTypesetter::typeset(m_tex, m_display, m_pixelSize, m_color, m_firstNumber, m_lineWidth);
    {
        const std::lock_guard lock(m_handOver);
        m_formula = std::move(formula);
    }
    if (m_formula.isValid()) {
        // With height 12 and depth 4, the implicit height is 16 and the baseline offset is 12.
        setImplicitSize(m_formula.width(), m_formula.height() + m_formula.depth());
        setBaselineOffset(m_formula.height());
    } else {
        setImplicitSize(0, 0);
        setBaselineOffset(0);
    }
    emit formulaChanged();
    update();
}

QSGNode *MathItem::updatePaintNode(QSGNode *node, UpdatePaintNodeData *data) {
    {
        const std::lock_guard lock(m_handOver);
        // The copy is taken under the lock because retypeset may replace m_formula at the same
        // time.
        m_painted = m_formula;
    }
    return QQuickPaintedItem::updatePaintNode(node, data);
}

void MathItem::paint(QPainter *painter) {
    // The origin is moved down by the height, so the baseline lands at the baseline offset.
    if (m_painted.isValid())
        m_painted.paint(painter, QPointF(0, m_painted.height()));
}
