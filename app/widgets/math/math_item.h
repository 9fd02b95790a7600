#pragma once

#include "math_typesetter.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <mutex>

// A TeX formula in a view. Its implicit size is the formula's; `baselineOffset`
// is its height above the baseline, so a row can align it with text.
class MathItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tex READ tex WRITE setTex NOTIFY formulaChanged)
    Q_PROPERTY(bool display READ display WRITE setDisplay NOTIFY formulaChanged)
    Q_PROPERTY(qreal pixelSize READ pixelSize WRITE setPixelSize NOTIFY formulaChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY formulaChanged)
    // Of the first automatically numbered row (equation numbers run on
    // through a text's formulas).
    Q_PROPERTY(int firstNumber READ firstNumber WRITE setFirstNumber NOTIFY formulaChanged)
    // A display formula with tags spans this width, its tags at the right edge.
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY formulaChanged)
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
    int firstNumber() const { return m_firstNumber; }
    void setFirstNumber(int number);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);
    // The address of the formula's link (\href, \url) under an item position.
    Q_INVOKABLE QString linkAt(qreal x, qreal y) const;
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
    int m_firstNumber = 1;
    qreal m_lineWidth = 0;
    MathFormula m_formula;
    // What paint() draws: taken while the window's thread waits for the scene
    // graph, because the render thread may paint after it has gone on.
    MathFormula m_painted;
    // Orders the hand-over of m_formula between the window's thread and the
    // render thread where checkers can see it: Qt's own wait for the scene
    // graph is invisible to ThreadSanitizer, which then reports every start.
    std::mutex m_handOver;
};
