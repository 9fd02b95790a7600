// Geometry of laid-out formulas, checked against the rules of TeX layout.
#include "math_test_support.h"

#include <algorithm>

namespace {

// Metrics are in font units at 1000 per em, as the tests' conversions assume (a thick space is
// 5/18 × 1000).
const MathFont &font() {
    return MathFont::instance();
}

// The axis height in font units; fraction bars, delimiters and big operators are centred on it.
double axis() {
    return font().constant(MathFont::AxisHeight);
}

// Collects every glyph item for a code point, in item order. The pointers point into box.items and
// live only as long as box.
std::vector<const MathBoxItem *> glyphs(const MathBox &box, char32_t cp) {
    std::vector<const MathBoxItem *> out;
    const uint32_t g = glyphOf(cp);
    for (const MathBoxItem &it : box.items)
        if (it.type == MathBoxItem::Glyph && it.glyph == g)
            out.push_back(&it);
    return out;
}

// Expects exactly one such glyph: it records a failure otherwise, then returns the first, or
// nullptr when there is none.
const MathBoxItem *glyph(const MathBox &box, char32_t cp) {
    const auto all = glyphs(box, cp);
    EXPECT_EQ(all.size(), 1u) << "U+" << std::hex << uint32_t(cp);
    return all.empty() ? nullptr : all.front();
}

std::vector<const MathBoxItem *> rules(const MathBox &box) {
    std::vector<const MathBoxItem *> out;
    for (const MathBoxItem &it : box.items)
        if (it.type == MathBoxItem::Rule)
            out.push_back(&it);
    return out;
}

// Starts inverted (left huge, right tiny), so the first item sets every edge; an empty item list
// returns the inverted values.
struct Extent {
    double left = 1e18, right = -1e18, top = -1e18, bottom = 1e18;
};

// The ink of a set of items (glyph outlines and rules), y up.
Extent inkOf(const std::vector<const MathBoxItem *> &items) {
    Extent e;
    for (const MathBoxItem *it : items) {
        if (it->type == MathBoxItem::Glyph) {
            const MathGlyphMetrics &m = font().metrics(it->glyph);
            e.left = std::min(e.left, it->x + m.left * it->scale);
            e.right = std::max(e.right, it->x + m.right * it->scale);
            e.top = std::max(e.top, it->y + m.top * it->scale);
            e.bottom = std::min(e.bottom, it->y + m.bottom * it->scale);
        } else {
            e.left = std::min(e.left, it->x);
            e.right = std::max(e.right, it->x + it->w);
            e.top = std::max(e.top, it->y + it->h);
            e.bottom = std::min(e.bottom, it->y);
        }
    }
    return e;
}

// Items that are not of the given glyphs: the contents around delimiters.
std::vector<const MathBoxItem *> allBut(const MathBox &box, std::initializer_list<char32_t> cps,
                                        bool skipJoined) {
    std::vector<const MathBoxItem *> out;
    for (const MathBoxItem &it : box.items) {
        bool skip = skipJoined && it.joined;
        for (char32_t cp : cps)
            skip = skip || (it.type == MathBoxItem::Glyph && it.glyph == glyphOf(cp));
        if (!skip)
            out.push_back(&it);
    }
    return out;
}

} // namespace

TEST(MathLayout, FractionBarSitsOnTheAxisBetweenItsParts) {
    for (const bool display : {true, false}) {
        // The second argument picks display style; both styles must put the bar on the axis.
        const auto box = layoutOf(QStringLiteral(R"(\frac{x}{y})"), display);
        ASSERT_TRUE(box);
        const auto bar = rules(*box);
        ASSERT_EQ(bar.size(), 1u);
        EXPECT_NEAR(bar[0]->y + bar[0]->h / 2, axis(), 0.01);
        const Extent num = inkOf({glyph(*box, 0x1D465)});
        const Extent den = inkOf({glyph(*box, 0x1D466)});
        // Numerator ink clears the bar's top edge, and denominator ink stays under its bottom
        // edge.
        EXPECT_GT(num.bottom, bar[0]->y + bar[0]->h) << display;
        EXPECT_LT(den.top, bar[0]->y) << display;
        // Centred over each other and on the bar.
        // (A letter's box includes its italic correction.)
        const double barMid = bar[0]->x + bar[0]->w / 2;
        const MathBoxItem *x = glyph(*box, 0x1D465);
        const MathBoxItem *y = glyph(*box, 0x1D466);
        auto mid = [](const MathBoxItem *it) {
            const MathGlyphMetrics &m = MathFont::instance().metrics(it->glyph);
            // The centre includes the italic correction, matching how the layout widens a letter's
            // box.
            return it->x + (m.advance + m.italic) * it->scale / 2;
        };
        EXPECT_NEAR(mid(x), barMid, 1);
        EXPECT_NEAR(mid(y), barMid, 1);
        // Text-style fractions shrink their parts, display ones do not.
        EXPECT_FLOAT_EQ(x->scale, display ? 1.0f : 0.7f);
    }
}

TEST(MathLayout, ScriptsShrinkAndSitAboveAndBelowTheBaseline) {
    // In text style: x at full size, the 2 and the i at script size 0.7, the n at scriptscript
    // size 0.5.
    const auto box = layoutOf(QStringLiteral("x_i^{2^{n}}"), false);
    ASSERT_TRUE(box);
    const MathBoxItem *x = glyph(*box, 0x1D465);
    const MathBoxItem *two = glyph(*box, '2');
    const MathBoxItem *i = glyph(*box, 0x1D456);
    const MathBoxItem *n = glyph(*box, 0x1D45B);
    EXPECT_FLOAT_EQ(x->scale, 1.0f);
    EXPECT_FLOAT_EQ(two->scale, 0.7f);
    EXPECT_FLOAT_EQ(i->scale, 0.7f);
    EXPECT_FLOAT_EQ(n->scale, 0.5f); // scripts of scripts stop at scriptscript
    EXPECT_GT(two->y, 0);
    EXPECT_LT(i->y, 0);
    EXPECT_GT(n->y, two->y);
    // Superscript and subscript do not collide.
    EXPECT_GE(inkOf({two}).bottom - inkOf({i}).top,
              font().constant(MathFont::SubSuperscriptGapMin) - 0.5);
    // Both start right of the nucleus.
    EXPECT_GE(two->x, font().metrics(x->glyph).advance);
    // The subscript may start up to 0.5 units before the end of x's advance.
    EXPECT_GE(i->x, font().metrics(x->glyph).advance - 0.5);
}

TEST(MathLayout, DelimitersGrowWithTheirContents) {
    // Each content is taller than the one before it, so the delimiters' total height must rise
    // every time.
    const char *contents[] = {"x", R"(\frac{a}{b})", R"(\frac{\frac{a}{b}}{\frac{c}{d}})",
                              R"(\begin{matrix}1\\2\\3\\4\\5\\6\\7\\8\end{matrix})"};
    double previous = 0;
    for (const char *inner : contents) {
        const QString tex = QStringLiteral(R"(\left( %1 \right))").arg(QString::fromUtf8(inner));
        const auto box = layoutOf(tex);
        ASSERT_TRUE(box);
        const double total = box->height + box->depth;
        EXPECT_GT(total, previous) << inner;
        previous = total;
        // The parentheses cover the contents: their glyphs are the ones the
        // same contents between null delimiters do not have.
        const auto bare =
            layoutOf(QStringLiteral(R"(\left. %1 \right.)").arg(QString::fromUtf8(inner)));
        std::vector<const MathBoxItem *> parens;
        for (const MathBoxItem &it : box->items) {
            bool inBare = false;
            for (const MathBoxItem &b : bare->items)
                inBare = inBare || (b.type == it.type && b.glyph == it.glyph);
            if (!inBare)
                parens.push_back(&it);
        }
        ASSERT_FALSE(parens.empty()) << inner;
        const Extent content = inkOf(allBut(*bare, {}, false));
        const Extent delims = inkOf(parens);
        // TeX lets a delimiter fall short of its contents by a tenth at most
        // (\delimiterfactor 901), and centres it on the axis.
        EXPECT_GE(delims.top - delims.bottom, 0.9 * (content.top - content.bottom)) << inner;
        // The delimiters' vertical midpoint must lie within 2 units of the axis.
        EXPECT_NEAR((delims.top + delims.bottom) / 2, axis(), 2) << inner;
    }
    // Eight rows need more than the largest ready-made parenthesis.
    bool assembled = false;
    for (const MathBoxItem &it :
         layoutOf(
             QStringLiteral(R"(\left(\begin{matrix}1\\2\\3\\4\\5\\6\\7\\8\end{matrix}\right))"))
             ->items)
        assembled = assembled || it.joined;
    EXPECT_TRUE(assembled);
}

TEST(MathLayout, RadicalCoversItsContents) {
    // The contents grow from one letter up to a sum with limits; the surd and its bar must cover
    // each one.
    for (const char *inner : {"x", "x^2+y^2", R"(\frac{a}{b})", R"(\sum_{i=1}^{n} x_i^2)"}) {
        const QString tex = QStringLiteral(R"(\sqrt{%1})").arg(QString::fromUtf8(inner));
        const auto box = layoutOf(tex);
        ASSERT_TRUE(box);
        const auto bar = rules(*box);
        ASSERT_FALSE(bar.empty()) << inner;
        // The overbar is taken as the last rule, after any fraction bar inside the contents.
        const MathBoxItem *overbar = bar.back();
        // Everything but the surd and its bar lies under the bar and within it.
        std::vector<const MathBoxItem *> contents;
        // Keeps items at or right of the bar's left end, which excludes the surd glyph to its
        // left.
        for (const MathBoxItem &it : box->items)
            if (&it != overbar && it.x >= overbar->x - 0.01)
                contents.push_back(&it);
        const Extent c = inkOf(contents);
        EXPECT_GE(overbar->y, c.top) << inner;
        EXPECT_LE(overbar->x, c.left + 0.01) << inner;
        // The bar may end up to 60 units before the ink of a slanted last letter.
        EXPECT_GE(overbar->x + overbar->w, c.right - 60) << inner; // italic overhang
        EXPECT_GE(box->height, overbar->y + overbar->h) << inner;
    }
    // An index sits left of the surd, smaller.
    const auto cube = layoutOf(QStringLiteral(R"(\sqrt[3]{x})"));
    EXPECT_FLOAT_EQ(glyph(*cube, '3')->scale, 0.5f);
    EXPECT_LT(glyph(*cube, '3')->x, glyph(*cube, 0x1D465)->x);
}

TEST(MathLayout, MatrixColumnsAndRowsLineUp) {
    const auto box =
        layoutOf(QStringLiteral(R"(\begin{pmatrix} 1 & 222 \\ 33 & 4 \\ 5 & 6 \end{pmatrix})"));
    ASSERT_TRUE(box);
    // Digits have no italic correction, so the advance alone gives their centre.
    auto centre = [](const MathBoxItem *it) {
        const MathGlyphMetrics &m = MathFont::instance().metrics(it->glyph);
        return it->x + m.advance * it->scale / 2;
    };
    // Column one: 1, 33 (centre of both threes), 5.
    const auto threes = glyphs(*box, '3');
    ASSERT_EQ(threes.size(), 2u);
    const double col1 = (centre(threes[0]) + centre(threes[1])) / 2;
    EXPECT_NEAR(centre(glyph(*box, '1')), col1, 0.5);
    EXPECT_NEAR(centre(glyph(*box, '5')), col1, 0.5);
    // The three twos come from "222" in item order; twos[1] is the middle one, the centre of
    // column two.
    const auto twos = glyphs(*box, '2');
    ASSERT_EQ(twos.size(), 3u);
    EXPECT_NEAR(centre(glyph(*box, '4')), centre(twos[1]), 0.5);
    // Rows share baselines; rows go down the page in order.
    EXPECT_DOUBLE_EQ(glyph(*box, '1')->y, twos[0]->y);
    EXPECT_DOUBLE_EQ(threes[0]->y, glyph(*box, '4')->y);
    EXPECT_GT(glyph(*box, '1')->y, glyph(*box, '4')->y);
    EXPECT_GT(glyph(*box, '4')->y, glyph(*box, '6')->y);
    // The middle row's strut (0.84 em up, 0.36 em down) is centred on the axis.
    EXPECT_NEAR(glyph(*box, '4')->y + (840 - 360) / 2.0, axis(), 1);
}

TEST(MathLayout, AlignedEquationsShareTheRelationColumn) {
    const auto box = layoutOf(
        QStringLiteral(R"(\begin{aligned} f(x) &= x^2 + 2x + 1 \\ &= (x+1)^2 \end{aligned})"));
    ASSERT_TRUE(box);
    // One "=" per row, and both must share one x.
    const auto eq = glyphs(*box, '=');
    ASSERT_EQ(eq.size(), 2u);
    EXPECT_DOUBLE_EQ(eq[0]->x, eq[1]->x);
    EXPECT_GT(eq[0]->y, eq[1]->y);
    // A relation after & keeps its thick space on the left.
    const MathBoxItem *paren = glyphs(*box, ')')[0];
    const double fRight = paren->x + font().metrics(paren->glyph).advance;
    // The gap between ")" and "=" is a thick space, 5/18 em ≈ 277.8 units.
    EXPECT_NEAR(eq[0]->x - fRight, 5.0 / 18 * 1000, 1);
}

TEST(MathLayout, BigOperatorsTakeLimitsInDisplayAndScriptsInText) {
    // The same formula laid out in display and in text style.
    const auto display = layoutOf(QStringLiteral(R"(\sum_{i=1}^{n} i)"), true);
    const auto text = layoutOf(QStringLiteral(R"(\sum_{i=1}^{n} i)"), false);
    ASSERT_TRUE(display && text);
    // Display style uses a larger variant of the sum glyph.
    EXPECT_TRUE(glyphs(*display, 0x2211).empty());
    // What remains after removing the script characters is the sum glyph, in whatever variant
    // display chose.
    const auto sumD = inkOf(allBut(*display, {0x1D456, '=', '1', 0x1D45B}, false));
    const MathBoxItem *nD = glyph(*display, 0x1D45B);
    EXPECT_GT(nD->y, sumD.top);  // above
    EXPECT_GT(nD->x, sumD.left); // and over it
    EXPECT_LT(nD->x, sumD.right);
    // Over 1300 units, i.e. 1.3 em tall, which only a display variant reaches here.
    EXPECT_GT(sumD.top - sumD.bottom, 1300); // the display size
    // Text style: no display variant, and the scripts go to the right.
    ASSERT_EQ(glyphs(*text, 0x2211).size(), 1u);
    const Extent sumT = inkOf(glyphs(*text, 0x2211));
    // The upper script starts at the text sum's right ink edge, with 1 unit of tolerance.
    EXPECT_GT(glyph(*text, 0x1D45B)->x, sumT.right - 1);
    // Operators centre on the axis.
    EXPECT_NEAR((sumD.top + sumD.bottom) / 2, axis(), 1);
    // Integrals keep their scripts beside them, even in display.
    const auto integral = layoutOf(QStringLiteral(R"(\int_0^1 f)"), true);
    const Extent i = inkOf(allBut(*integral, {'0', '1', 0x1D453}, false));
    // The upper limit lies right of the integral's middle, so it is beside the symbol, not above
    // it.
    EXPECT_GT(glyph(*integral, '1')->x, i.left + (i.right - i.left) / 2);
    EXPECT_LT(glyph(*integral, '0')->y, 0);
    // \limits moves them over and under.
    const auto limits = layoutOf(QStringLiteral(R"(\int\limits_0^1 f)"), true);
    EXPECT_GT(glyph(*limits, '1')->y, inkOf(allBut(*limits, {'0', '1', 0x1D453}, false)).top);
}

TEST(MathLayout, AtomSpacingFollowsTheClasses) {
    // Returns 0 when layout fails, so each expectation then fails instead of crashing.
    auto width = [](const char *tex) {
        const auto b = layoutOf(QString::fromUtf8(tex), false);
        return b ? b->width : 0.0;
    };
    // One mu is 1/18 em ≈ 55.6 units. Medium space is 4 mu ≈ 222 units and thick space 5 mu ≈ 278,
    // added on both sides.
    const double mu = 1000.0 / 18;
    // The braces make + and = ordinary atoms, so these widths carry no operator spacing.
    const double a = width("a"), b = width("b"), plus = width("{+}"), eq = width("{=}");
    EXPECT_NEAR(width("a+b"), a + plus + b + 2 * 4 * mu, 0.5);       // medium around a binary
    EXPECT_NEAR(width("a=b"), a + eq + b + 2 * 5 * mu, 0.5);         // thick around a relation
    EXPECT_NEAR(width("+b"), plus + b, 0.5);                         // unary: no space
    // After a relation, + has no left operand and is unary, so only the thick spaces around =
    // remain.
    EXPECT_NEAR(width("a=+b"), a + eq + plus + b + 2 * 5 * mu, 0.5); // + is unary here
    EXPECT_NEAR(width("a+=b"), a + plus + eq + b + 2 * 5 * mu, 0.5); // and here
    // In scripts the medium and thick spaces go away.
    const auto script = layoutOf(QStringLiteral("x^{a+b}"), false);
    const auto plain = layoutOf(QStringLiteral("x^{a{+}b}"), false);
    // The {+} version has no operator spacing; equal widths show that scripts drop the medium
    // space.
    EXPECT_NEAR(script->width, plain->width, 0.5);
}

TEST(MathLayout, AccentsCentreOnTheirBase) {
    const auto box = layoutOf(QStringLiteral(R"(\hat{A} \widehat{xyz} \overline{CD})"));
    ASSERT_TRUE(box);
    const MathBoxItem *a = glyph(*box, 0x1D434);
    const MathGlyphMetrics &am = font().metrics(a->glyph);
    const MathBoxItem *hat = glyph(*box, 0x302);
    const MathGlyphMetrics &hm = font().metrics(hat->glyph);
    // The hat's ink centre sits over A's topAccent point, not over the middle of A's advance.
    EXPECT_NEAR(hat->x + (hm.left + hm.right) / 2, a->x + am.topAccent, 0.5);
    // The hat's ink bottom must reach at least 60 units below the top of A.
    EXPECT_GT(hat->y + hm.bottom, am.top - 60); // above the capital
    // The wide hat is a wider variant, not the plain one.
    int hats = 0;
    // Counts tall glyphs other than the plain hat that lie after A and before 0x1D467's glyph: the
    // one wide hat.
    for (const MathBoxItem &it : box->items)
        if (it.type == MathBoxItem::Glyph && it.glyph != hat->glyph &&
            font().metrics(it.glyph).top > 550 && it.x > a->x + am.advance &&
            it.x < glyph(*box, 0x1D467)->x)
            ++hats;
    EXPECT_EQ(hats, 1);
    // The overline is drawn as the only rule in the box.
    EXPECT_EQ(rules(*box).size(), 1u);
}

TEST(MathLayout, ColourAppliesToItsGroupOnly) {
    const auto box = layoutOf(QStringLiteral(R"(a {\color{red} b + c} \textcolor{#00ff00}{d} e)"));
    ASSERT_TRUE(box);
    // An invalid QColor stands for "no colour set" on a glyph.
    auto colorOf = [&](char32_t cp) {
        const MathBoxItem *it = glyph(*box, cp);
        return it && it->hasColor ? QColor::fromRgba(it->color) : QColor();
    };
    EXPECT_FALSE(colorOf(0x1D44E).isValid());
    EXPECT_EQ(colorOf(0x1D44F), QColor(Qt::red));
    EXPECT_EQ(colorOf(0x1D450), QColor(Qt::red));
    EXPECT_EQ(colorOf(0x1D451), QColor(0, 255, 0));
    EXPECT_FALSE(colorOf(0x1D452).isValid());
    // Colour does not change spacing: b + c is still a binary operation.
    const auto plain = layoutOf(QStringLiteral(R"(a {b + c} d e)"));
    // Colour does not change width: the total matches the uncoloured grouping.
    EXPECT_NEAR(box->width, plain->width, 0.5);
}

TEST(MathLayout, TagsSitRightOfTheFormula) {
    const auto box = layoutOf(QStringLiteral(R"(E = mc^2 \tag{3})"));
    const auto plain = layoutOf(QStringLiteral(R"(E = mc^2)"));
    ASSERT_TRUE(box && plain);
    // The tag starts more than one em (1000 units) past the untagged formula and sits on the
    // baseline.
    EXPECT_GT(glyph(*box, '3')->x, plain->width + 1000);
    EXPECT_EQ(glyph(*box, '3')->y, 0);
}

TEST(MathLayout, ScriptsOfAnAccentedLetterSitAsOnTheLetterItself) {
    struct Case {
        const char *accented;
        const char *bare;
        char32_t script;
    };
    // Subscripts land where the bare letter's do, descender or not.
    const Case subscripts[] = {
        {R"(\hat{y}_i)", "y_i", 0x1D456},
        {R"(\dot{q}_i)", "q_i", 0x1D456},
        {R"(\hat\beta_1)", R"(\beta_1)", '1'},
        {R"(\tilde{x}_2)", "x_2", '2'},
    };
    // Subscript position must match the bare letter's within 0.5 units, in both x and y.
    for (const Case &c : subscripts) {
        const auto accented = layoutOf(QString::fromUtf8(c.accented));
        const auto bare = layoutOf(QString::fromUtf8(c.bare));
        ASSERT_TRUE(accented && bare);
        EXPECT_NEAR(glyph(*accented, c.script)->y, glyph(*bare, c.script)->y, 0.5) << c.accented;
        EXPECT_NEAR(glyph(*accented, c.script)->x, glyph(*bare, c.script)->x, 0.5) << c.accented;
    }
    // Superscripts go no higher than on the bare letter and clear the accent.
    const Case superscripts[] = {
        {R"(\hat{x}^2)", "x^2", '2'},
        {R"(\hat{\sigma}^2)", R"(\sigma^2)", '2'},
        {R"(\bar{y}^2)", "y^2", '2'},
        {R"(\hat{f}^2)", "f^2", '2'},
    };
    for (const Case &c : superscripts) {
        const auto accented = layoutOf(QString::fromUtf8(c.accented));
        const auto bare = layoutOf(QString::fromUtf8(c.bare));
        ASSERT_TRUE(accented && bare);
        const MathBoxItem *two = glyph(*accented, c.script);
        // The superscript may sit lower than on the bare letter, but not higher.
        EXPECT_LE(two->y, glyph(*bare, c.script)->y + 0.5) << c.accented;
        EXPECT_NEAR(two->x, glyph(*bare, c.script)->x, 0.5) << c.accented;
        const Extent script = inkOf({two});
        for (const MathBoxItem &it : accented->items) {
            if (it.type != MathBoxItem::Glyph || it.glyph == two->glyph)
                continue;
            const Extent e = inkOf({&it});
            // Glyphs whose ink starts at or above 300 units count as accents; lower ones are
            // letters.
            if (e.bottom < 300) // the letter, not its accent
                continue;
            const bool overlap = e.right > script.left && e.left < script.right &&
                                 e.top > script.bottom && e.bottom < script.top;
            EXPECT_FALSE(overlap) << c.accented << ": the accent runs into the script";
        }
    }
}

TEST(MathLayout, CasesRowsStandFurtherApartThanMatrixRows) {
    // The baseline distance from the a row down to the b row; 0 when layout fails.
    auto pitch = [](const QString &tex) {
        const auto box = layoutOf(tex);
        return box ? glyph(*box, 0x1D44E)->y - glyph(*box, 0x1D44F)->y : 0.0;
    };
    const double matrix = pitch(QStringLiteral(R"(\begin{matrix} a \\ b \end{matrix})"));
    EXPECT_NEAR(matrix, 1200, 1); // the normal baseline skip
    for (const char *env : {"cases", "dcases", "rcases"}) {
        const QString tex =
            QStringLiteral(R"(\begin{%1} a & x \\ b & y \end{%1})").arg(QString::fromUtf8(env));
        // Cases environments space rows 1.2 times the matrix pitch, about 1440 units.
        EXPECT_NEAR(pitch(tex), 1.2 * matrix, 1) << env;
    }
}

TEST(MathLayout, DotsHaveTheWidthsAndHeightsOfTeX) {
    struct Case {
        const char *tex;
        char32_t dot; // the glyph the dots are made of
        double width; // em
    };
    // Three dots with two thin spaces between them.
    const Case cases[] = {
        {R"(\cdots)", 0x22C5, 1.17},         {R"(\ldots)", '.', 1.17},
        {R"(x_1 + \dots + x_n)", 0x22C5, 0}, {R"(a = \dots)", 0x22C5, 0},
        {R"(x_1, \dots, x_n)", '.', 0},      {R"(\dots)", '.', 1.17},
    };
    for (const Case &c : cases) {
        const auto box = layoutOf(QString::fromUtf8(c.tex));
        ASSERT_TRUE(box);
        EXPECT_EQ(glyphs(*box, c.dot).size(), 3u) << c.tex;
        if (c.width > 0) {
            EXPECT_NEAR(box->width, c.width * 1000, 10) << c.tex;
        }
    }
    // \vdots and \ddots stand about 1.5 em tall and open up their rows.
    for (const char *tex : {R"(\vdots)", R"(\ddots)"}) {
        const auto box = layoutOf(QString::fromUtf8(tex));
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->height, 1500, 30) << tex;
        EXPECT_EQ(glyphs(*box, '.').size(), 3u) << tex;
    }
    const auto low = layoutOf(QStringLiteral(R"(\begin{pmatrix} a \\ x \\ b \end{pmatrix})"));
    const auto tall = layoutOf(QStringLiteral(R"(\begin{pmatrix} a \\ \vdots \\ b \end{pmatrix})"));
    ASSERT_TRUE(low && tall);
    // A \vdots row makes the matrix more than 300 units taller than a row holding one letter.
    EXPECT_GT(tall->height + tall->depth, low->height + low->depth + 300);
}

TEST(MathLayout, DashedRulesAreDrawnAsDashes) {
    const auto solid =
        layoutOf(QStringLiteral(R"(\begin{array}{c|c} a & b \\ \hline c & d \end{array})"));
    const auto dashed =
        layoutOf(QStringLiteral(R"(\begin{array}{c:c} a & b \\ \hdashline c & d \end{array})"));
    ASSERT_TRUE(solid && dashed);
    // The "|" column rule and \hline make two solid rules.
    EXPECT_EQ(rules(*solid).size(), 2u);
    const auto dashes = rules(*dashed);
    // The dashed version splits the same lines into more than six pieces, none longer than 200.5
    // units.
    EXPECT_GT(dashes.size(), 6u);
    for (const MathBoxItem *r : dashes)
        EXPECT_LE(std::max(r->w, r->h), 200.5);
    // Same place, same extent.
    EXPECT_NEAR(inkOf(dashes).right, inkOf(rules(*solid)).right, 0.5);
    EXPECT_NEAR(inkOf(dashes).top, inkOf(rules(*solid)).top, 0.5);
}

TEST(MathLayout, CancelStrokesCrossTheirBody) {
    struct Case {
        const char *tex;
        // up and down count Line items by the sign of h; rules counts solid Rule items, which only
        // \sout draws.
        int up, down, rules;
    };
    const Case cases[] = {
        {R"(\cancel{x+1})", 1, 0, 0},
        {R"(\bcancel{x+1})", 0, 1, 0},
        {R"(\xcancel{x+1})", 1, 1, 0},
        {R"(\sout{x+1})", 0, 0, 1},
    };
    for (const Case &c : cases) {
        const auto box = layoutOf(QString::fromUtf8(c.tex));
        ASSERT_TRUE(box);
        int up = 0, down = 0;
        for (const MathBoxItem &it : box->items) {
            if (it.type != MathBoxItem::Line)
                continue;
            // Each stroke spans the full box width, from corner to corner.
            EXPECT_NEAR(it.w, box->width, 0.5) << c.tex; // corner to corner
            EXPECT_FLOAT_EQ(it.scale, 1.0f) << c.tex;    // a rule's thickness at the text size
            (it.h > 0 ? up : down) += 1;
        }
        EXPECT_EQ(up, c.up) << c.tex;
        EXPECT_EQ(down, c.down) << c.tex;
        EXPECT_EQ(int(rules(*box).size()), c.rules) << c.tex;
    }
}

TEST(MathLayout, NumberingEnvironmentsNumberAndTagTheirRows) {
    struct Case {
        const char *tex;
        int numbers;         // automatic numbers used
        const char *visible; // tag characters that show, in row order
    };
    const Case cases[] = {
        {R"(\begin{align} a &= b \\ c &= d \end{align})", 2, "45"},
        {R"(\begin{align*} a &= b \\ c &= d \end{align*})", 0, ""},
        {R"(\begin{gather} a \\ b \notag \\ c \end{gather})", 2, "45"},
        {R"(\begin{align} a &= b \tag{7} \\ c &= d \nonumber \\ e \end{align})", 1, "74"},
        {R"(\begin{align*} a &= b \tag{7} \\ c &= d \tag{8} \end{align*})", 0, "78"},
        {R"(\begin{equation} E = mc \end{equation})", 1, "4"},
        {R"(\begin{alignat}{2} a &= b & c &= d \end{alignat})", 1, "4"},
        {R"(\begin{gather} a \\ b \\ \end{gather})", 2, "45"},
        {R"(\begin{align} a \end{align}_b)", 0, ""},
    };
    for (const Case &c : cases) {
        QString error;
        // firstNumber 4 makes automatic numbers start at 4. In the \tag{7} case, the first row
        // shows 7, \nonumber hides the second, and the third takes 4, giving "74".
        const auto box = MathTypesetter::layout(QString::fromUtf8(c.tex), true, &error,
                                                {.firstNumber = 4, .lineWidth = 0});
        ASSERT_TRUE(box) << c.tex << ": " << error.toStdString();
        EXPECT_EQ(box->equationNumbers, c.numbers) << c.tex;
        // Counted from the parse alone, as a text numbers on without laying out.
        EXPECT_EQ(MathTypesetter::equationNumbers(QString::fromUtf8(c.tex)), c.numbers) << c.tex;
        std::vector<const MathBoxItem *> tagDigits;
        for (const MathBoxItem &it : box->items)
            for (char32_t d = '0'; d <= '9'; ++d)
                if (it.type == MathBoxItem::Glyph && it.glyph == glyphOf(d))
                    tagDigits.push_back(&it);
        // Sorting by y, highest first, puts the tags in row order.
        std::sort(tagDigits.begin(), tagDigits.end(), [](auto *a, auto *b) { return a->y > b->y; });
        QString shown;
        for (const MathBoxItem *it : tagDigits)
            for (char32_t d = '0'; d <= '9'; ++d)
                if (it->glyph == glyphOf(d))
                    shown += QChar(char16_t(d));
        EXPECT_EQ(shown.toStdString(), c.visible) << c.tex;
    }
    // Each tag stands on its row's baseline.
    const auto box = layoutOf(QStringLiteral(R"(\begin{align} a &= b \\ c &= d \end{align})"));
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(glyph(*box, '1')->y, glyph(*box, 0x1D44E)->y);
    EXPECT_DOUBLE_EQ(glyph(*box, '2')->y, glyph(*box, 0x1D450)->y);
}

TEST(MathLayout, TagsGoToTheRightEdgeOfTheLineWidth) {
    for (const char *tex : {R"(E = mc^2 \tag{3})", R"(\begin{equation} E = mc^2 \end{equation})"}) {
        QString error;
        const auto narrow = layoutOf(QStringLiteral("E = mc^2"));
        // lineWidth is in em: 30 em is 30000 units, and the box takes exactly that width.
        const auto line = MathTypesetter::layout(QString::fromUtf8(tex), true, &error,
                                                 {.firstNumber = 3, .lineWidth = 30});
        ASSERT_TRUE(narrow && line) << tex;
        EXPECT_NEAR(line->width, 30000, 0.5) << tex;
        const MathBoxItem *three = glyph(*line, '3');
        const Extent closing = inkOf({glyph(*line, ')')});
        // The closing parenthesis of "(3)" ends within 150 units of the right edge.
        EXPECT_NEAR(closing.right, 30000, 150) << tex;
        EXPECT_GT(three->x, 25000) << tex;
        // The formula itself stays centred on the line.
        const Extent e = inkOf({glyph(*line, 0x1D438)});
        // E's left ink plus half the untagged width lands near 15000, the middle of the line.
        EXPECT_NEAR(e.left + narrow->width / 2, 15000, 100) << tex;
        // Too narrow a line grows to fit formula, gap and tag.
        const auto tight = MathTypesetter::layout(QString::fromUtf8(tex), true, &error,
                                                  {.firstNumber = 3, .lineWidth = 2});
        ASSERT_TRUE(tight);
        EXPECT_GT(tight->width, narrow->width + 2000) << tex;
    }
}

TEST(MathLayout, LinksRecordTheirAreaAndAddress) {
    // Link items carry their URL in text and their area in x, y, w, h.
    const auto box = layoutOf(
        QStringLiteral(R"(x + \href{https://example.org/a}{\text{see}} = \url{https://b.org})"));
    ASSERT_TRUE(box);
    std::vector<const MathBoxItem *> links;
    for (const MathBoxItem &it : box->items)
        if (it.type == MathBoxItem::Link)
            links.push_back(&it);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]->text, QStringLiteral("https://example.org/a"));
    EXPECT_EQ(links[1]->text, QStringLiteral("https://b.org"));
    EXPECT_GT(links[0]->x, 1000); // after "x +"
    EXPECT_GT(links[1]->x, links[0]->x + links[0]->w);
    const MathFormula f = MathTypesetter::typeset(
        QStringLiteral(R"(x + \href{https://example.org/a}{\text{see}})"), true, 20, Qt::black);
    const MathBoxItem &l = *links[0];
    // k turns font units into pixels at size 20. y is negated because the formula's y points up
    // and Qt's points down; the probe is the link's middle, a quarter of its height above the
    // baseline.
    const double k = 20.0 / 1000;
    EXPECT_EQ(f.linkAt(QPointF((l.x + l.w / 2) * k, -l.h / 4 * k)), l.text);
    // (2, -2) in pixels lies over the x, where no link is.
    EXPECT_TRUE(f.linkAt(QPointF(2, -2)).isEmpty()); // over the x
}

TEST(MathLayout, CommutativeDiagramsLineUpObjectsAndArrows) {
    const auto box =
        layoutOf(QStringLiteral(R"(\begin{CD} A @>f>> B \\ @VgVV @VVhV \\ C @>>k> D \end{CD})"));
    ASSERT_TRUE(box);
    // Of a letter's box: its advance and italic correction.
    auto centre = [](const MathBoxItem *it) {
        const MathGlyphMetrics &m = font().metrics(it->glyph);
        return it->x + (m.advance + m.italic) * it->scale / 2;
    };
    const MathBoxItem *a = glyph(*box, 0x1D434), *b = glyph(*box, 0x1D435);
    const MathBoxItem *c = glyph(*box, 0x1D436), *d = glyph(*box, 0x1D437);
    EXPECT_NEAR(centre(a), centre(c), 1); // objects in columns
    EXPECT_NEAR(centre(b), centre(d), 1);
    EXPECT_DOUBLE_EQ(a->y, b->y); // and rows
    EXPECT_DOUBLE_EQ(c->y, d->y);
    // A vertical arrow row separates the object rows by more than 2 em.
    EXPECT_GT(a->y - c->y, 2000); // with a vertical arrow between them
    // Labels: f above and k below their arrows, g left and h right of theirs.
    const MathBoxItem *f = glyph(*box, 0x1D453), *k = glyph(*box, 0x1D458);
    const MathBoxItem *g = glyph(*box, 0x1D454), *h = glyph(*box, 0x210E);
    EXPECT_GT(f->y, a->y);
    EXPECT_LT(k->y, c->y);
    // f lies between A and B, at least 500 units clear of each centre.
    EXPECT_GT(centre(f), centre(a) + 500);
    EXPECT_LT(centre(f), centre(b) - 500);
    EXPECT_LT(centre(g), centre(a));
    EXPECT_GT(centre(h), centre(b));
    EXPECT_LT(g->y, a->y);
    EXPECT_GT(g->y, c->y);
    // Arrow labels are set smaller than the objects.
    EXPECT_LT(f->scale, 1.0f);
    EXPECT_LT(g->scale, 1.0f);
}

TEST(MathLayout, ScriptLettersComeFromTheirOwnFont) {
    const auto box = layoutOf(QStringLiteral(R"(\mathscr{L} \mathcal{L})"));
    ASSERT_TRUE(box);
    ASSERT_EQ(box->items.size(), 2u);
    const MathBoxItem &scr = box->items[0], &cal = box->items[1];
    // kRoundhandGlyph is a flag bit in the glyph id; only \mathscr sets it.
    EXPECT_TRUE(scr.glyph & MathFont::kRoundhandGlyph);
    EXPECT_FALSE(cal.glyph & MathFont::kRoundhandGlyph);
    const MathGlyphMetrics &m = font().metrics(scr.glyph);
    EXPECT_GT(m.advance, 500); // real metrics, in the math font's units
    EXPECT_GT(m.top, 600);
    // The \mathcal letter starts after the \mathscr letter's advance, within 1 unit.
    EXPECT_GT(cal.x, m.advance - 1);
}
