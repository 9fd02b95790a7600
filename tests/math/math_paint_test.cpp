// Painting: sizes, colours and device pixel ratios of the rendered formulas.
#include "math_test_support.h"

#include <QPainter>

#include <cmath>

namespace {

// Summary of the opaque pixels in an image: their count, their bounding box, and whether any
// strays from the expected colour. The min fields start at INT_MAX and the max fields at -1, so
// the first inked pixel sets all four; an image with no ink keeps these values.
struct Ink {
    int pixels = 0;
    int minX = INT_MAX, maxX = -1, minY = INT_MAX, maxY = -1;
    bool otherColour = false;
};

// The image is converted to non-premultiplied ARGB32 first, so pixel() returns straight colour
// values whatever format the caller's image uses.
Ink inkIn(const QImage &image, QColor colour) {
    Ink ink;
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = QColor::fromRgba(img.pixel(x, y));
            // Pixels under half opacity count as background, so faint antialiased fringes widen
            // neither the count nor the box.
            if (c.alpha() < 128)
                continue;
            ++ink.pixels;
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
            // A pixel is flagged if any channel is more than 40 away from the expected colour. For
            // example, with (0x20, 0x40, 0xC0) expected, a pixel with blue 0x90 differs by 48 and
            // sets the flag. The flag stays set for the rest of the scan.
            if (std::abs(c.red() - colour.red()) > 40 ||
                std::abs(c.green() - colour.green()) > 40 ||
                std::abs(c.blue() - colour.blue()) > 40)
                ink.otherColour = true;
        }
    }
    return ink;
}

} // namespace

// The image size must be the formula box rounded up at each ratio. For example, a width of 37.2 at
// ratio 1.5 gives ceil(55.8) = 56 pixels, and the image height covers height plus depth.
TEST(MathPaint, ImageMatchesTheMetricsAtEveryRatio) {
    const QString tex = QStringLiteral(R"(\int_0^1 \frac{x^2}{\sqrt{1+x}}\,dx)");
    const MathFormula f = MathTypesetter::typeset(tex, true, 20, QColor(0x20, 0x40, 0xC0));
    ASSERT_TRUE(f.isValid());
    EXPECT_GT(f.width(), 0);
    EXPECT_GT(f.height(), 0);
    EXPECT_GT(f.depth(), 0);
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
        const QImage image = f.toImage(ratio);
        EXPECT_EQ(image.width(), int(std::ceil(f.width() * ratio))) << ratio;
        EXPECT_EQ(image.height(), int(std::ceil((f.height() + f.depth()) * ratio))) << ratio;
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), ratio);
        const Ink ink = inkIn(image, f.color());
        EXPECT_FALSE(ink.otherColour) << ratio;
        // Ink fills the box: it reaches near every edge.
        EXPECT_LE(ink.minX, 2 * ratio) << ratio;
        EXPECT_GE(ink.maxX, image.width() - 4 * ratio) << ratio;
        EXPECT_LE(ink.minY, 2 * ratio) << ratio;
        EXPECT_GE(ink.maxY, image.height() - 3 * ratio) << ratio;
    }
    // Metrics scale with the size, and the layout is shared.
    const MathFormula big = MathTypesetter::typeset(tex, true, 40, Qt::black);
    // Doubling the size from 20 to 40 must double the width and depth to within 1e-9, so the
    // metrics are linear in size.
    EXPECT_NEAR(big.width(), 2 * f.width(), 1e-9);
    EXPECT_NEAR(big.depth(), 2 * f.depth(), 1e-9);
}

// The point given to paint is where the baseline starts. The ink of x must end on row 59, the last
// row above y = 60, and its top must lie near 60 - 0.442 * 40 = 42.3.
TEST(MathPaint, PaintsAtTheBaselineItIsGiven) {
    const MathFormula f = MathTypesetter::typeset(QStringLiteral("x"), false, 40, Qt::black);
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    f.paint(&p, QPointF(10, 60));
    p.end();
    const Ink ink = inkIn(image, Qt::black);
    // x has its ink from the baseline up to the x-height (0.43 em).
    EXPECT_NEAR(ink.maxY, 59, 1.5);
    EXPECT_NEAR(ink.minY, 60 - 0.442 * 40, 1.5);
    EXPECT_NEAR(ink.minX, 10 + 0.029 * 40, 1.5);
}

TEST(MathPaint, ThinRulesStayVisibleAtSmallSizes) {
    // At 10 px a fraction bar is 0.4 px thick; it must still show as a line.
    const MathFormula f =
        MathTypesetter::typeset(QStringLiteral(R"(\frac{a}{b})"), false, 10, Qt::black);
    const QImage image = f.toImage(1.0).convertToFormat(QImage::Format_ARGB32);
    // bestRow ends as the largest number of strongly opaque pixels (alpha above 200) in any single
    // row. A bar across the box leaves at most 3 pixels short.
    int bestRow = 0;
    for (int y = 0; y < image.height(); ++y) {
        int dark = 0;
        for (int x = 0; x < image.width(); ++x)
            dark += qAlpha(image.pixel(x, y)) > 200;
        bestRow = std::max(bestRow, dark);
    }
    EXPECT_GE(bestRow, image.width() - 3);
}

// With black as the base colour, finding no opaque black pixel shows that both groups took their
// own colour. The alpha 250 cut keeps only fully covered pixels, since blended edges match no
// exact colour.
TEST(MathPaint, ColoursOfGroupsAndBackgrounds) {
    const MathFormula f = MathTypesetter::typeset(
        QStringLiteral(R"(\textcolor{red}{\blacksquare} \colorbox{#0000ff}{\quad})"), false, 30,
        Qt::black);
    ASSERT_TRUE(f.isValid());
    const QImage image = f.toImage(1.0).convertToFormat(QImage::Format_ARGB32);
    int red = 0, blue = 0, black = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() < 250)
                continue;
            red += c == QColor(Qt::red);
            blue += c == QColor(Qt::blue);
            black += c == QColor(Qt::black);
        }
    }
    EXPECT_GT(red, 50);
    EXPECT_GT(blue, 200);
    EXPECT_EQ(black, 0);
}

// An unclosed fraction gives an invalid formula: toImage returns a null image and paint leaves the
// canvas empty.
TEST(MathPaint, InvalidFormulaPaintsNothing) {
    const MathFormula f =
        MathTypesetter::typeset(QStringLiteral(R"(\frac{)"), false, 20, Qt::black);
    EXPECT_FALSE(f.isValid());
    EXPECT_TRUE(f.toImage(2.0).isNull());
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    f.paint(&p, QPointF(0, 10));
    p.end();
    EXPECT_EQ(inkIn(image, Qt::black).pixels, 0);
}

TEST(MathPaint, RenderCachesByFormulaSizeColourAndRatio) {
    // The caches are cleared so that an image left by an earlier test cannot satisfy these checks.
    // error starts non-empty to show that a successful render empties it.
    MathTypesetter::clearCaches();
    const QString tex = QStringLiteral(R"(e^{i\pi} + 1 = 0)");
    QString error = QStringLiteral("stale");
    const QImage a = MathTypesetter::render(tex, false, 16, Qt::black, 2.0, &error);
    EXPECT_TRUE(error.isEmpty());
    const QImage b = MathTypesetter::render(tex, false, 16, Qt::black, 2.0);
    EXPECT_EQ(a.cacheKey(), b.cacheKey()); // the same pixels, not painted again
    // Changing the size, the colour, the ratio or the boolean flag must each produce a separately
    // painted image.
    for (const QImage &other : {MathTypesetter::render(tex, false, 17, Qt::black, 2.0),
                                MathTypesetter::render(tex, false, 16, Qt::red, 2.0),
                                MathTypesetter::render(tex, false, 16, Qt::black, 1.0),
                                MathTypesetter::render(tex, true, 16, Qt::black, 2.0)})
        EXPECT_NE(other.cacheKey(), a.cacheKey());
    EXPECT_EQ(inkIn(MathTypesetter::render(tex, false, 16, Qt::red, 2.0), Qt::red).otherColour,
              false);
    // On failure, render returns a null image and reports the parser's message through error.
    const QImage bad =
        MathTypesetter::render(QStringLiteral(R"(\bad)"), false, 16, Qt::black, 1.0, &error);
    EXPECT_TRUE(bad.isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("Undefined control sequence")));
}

// Each formula must leave more than 20 black pixels. The phantom box draws nothing, so for the
// cancel case the stroke alone must supply them.
TEST(MathPaint, ScriptLettersAndStrokesShowInk) {
    // The script glyph comes from the second font; the stroke is all there is.
    for (const char *tex : {R"(\mathscr{F})", R"(\cancel{\phantom{x}})"}) {
        const MathFormula f = MathTypesetter::typeset(QString::fromUtf8(tex), true, 40, Qt::black);
        ASSERT_TRUE(f.isValid()) << tex;
        const Ink ink = inkIn(f.toImage(), Qt::black);
        EXPECT_GT(ink.pixels, 20) << tex;
        EXPECT_FALSE(ink.otherColour) << tex;
    }
}
