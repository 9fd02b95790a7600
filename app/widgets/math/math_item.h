#pragma once

#include "math_typesetter.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A TeX formula in a view. Its implicit size is the formula's; `baselineOffset`
// is its height above the baseline, so a row can align it with text.
class MathItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tex READ tex WRITE setTex NOTIFY formulaChanged)
    Q_PROPERTY(bool display READ display WRITE setDisplay NOTIFY formulaChanged)
    Q_PROPERTY(qreal pixelSize READ pixelSize WRITE setPixelSize NOTIFY formulaChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY formulaChanged)
    Q_PROPERTY(QString error READ error NOTIFY formulaChanged)
    Q_PROPERTY(qreal depth READ depth NOTIFY formulaChanged)

public:
    explicit MathItem(QQuickItem *parent = nullptr);

    QString tex() const { return m_tex; }
    void setTex(const QString &tex);
    bool display() const { return m_display; }
    void setDisplay(bool display);
    qreal pixelSize() const { return m_pixelSize; }
    void setPixelSize(qreal size);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QString error() const { return m_formula.error(); }
    qreal depth() const { return m_formula.isValid() ? m_formula.depth() : 0; }

    void paint(QPainter *painter) override;

protected:
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *data) override;

signals:
    void formulaChanged();

private:
    void retypeset();

    QString m_tex;
    bool m_display = false;
    qreal m_pixelSize = 16;
    QColor m_color = Qt::black;
    MathFormula m_formula;
    // What paint() draws: taken while the window's thread waits for the scene
    // graph, because the render thread may paint after it has gone on.
    MathFormula m_painted;
};
