#pragma once

#include "math_box.h"
#include "math_layout.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

#include <memory>

class QPainter;

// A typeset formula at one size and colour: its metrics in pixels, and the
// means to paint it. Cheap to copy; the layout is shared.
class MathFormula {
public:
    bool isValid() const { return m_box != nullptr; }
    // Why the formula could not be typeset; empty when it was.
    const QString &error() const { return m_error; }

    qreal width() const;
    qreal height() const; // above the baseline
    qreal depth() const;  // below the baseline
    qreal pixelSize() const { return m_pixelSize; }
    QColor color() const { return m_color; }
    // How many automatic equation numbers the formula used; the next formula
    // of the same text starts after them.
    int equationNumbers() const { return m_box ? m_box->equationNumbers : 0; }
    // The address of the link (\href, \url) at `pos`, relative to the left end
    // of the baseline in pixels; empty where there is none.
    QString linkAt(const QPointF &pos) const;

    // Paints with the left end of the baseline at `baseline`. Works at any
    // device pixel ratio: rules snap to device pixels.
    void paint(QPainter *painter, const QPointF &baseline) const;
    // The formula on a transparent image of width × (height + depth) logical
    // pixels at the given device pixel ratio; a null image when invalid.
    QImage toImage(qreal devicePixelRatio = 1.0) const;

private:
    friend class MathTypesetter;
    std::shared_ptr<const MathBox> m_box;
    QString m_error;
    qreal m_pixelSize = 0;
    QColor m_color;
};

class MathTypesetter {
public:
    // Typesets TeX math in display or text style. Layouts are cached by
    // formula and style.
    static MathFormula typeset(const QString &tex, bool display, qreal pixelSize,
                               const QColor &color);
    // The same for a formula in a text: `firstNumber` is the number of its
    // first automatically numbered row, and a display formula with tags
    // spans `lineWidth` pixels with its tags at the right edge.
    static MathFormula typeset(const QString &tex, bool display, qreal pixelSize,
                               const QColor &color, int firstNumber, qreal lineWidth);
    // The painted formula, cached by formula, style, size, colour and ratio.
    // Sets `error` and returns a null image when the formula is invalid.
    static QImage render(const QString &tex, bool display, qreal pixelSize, const QColor &color,
                         qreal devicePixelRatio, QString *error = nullptr);
    static MathFormula typeset(const QString &tex, bool display, qreal pixelSize,
                               const QColor &color, const MathLayout::Options &options);
    // How many automatic equation numbers a display formula uses, from its
    // parse alone (0 when it cannot be read).
    static int equationNumbers(const QString &tex);
    // Parses and lays out without any cache (for measurements).
    static std::shared_ptr<const MathBox> layout(const QString &tex, bool display, QString *error,
                                                 const MathLayout::Options &options = {});
    static void clearCaches();
};
