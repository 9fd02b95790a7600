/*
 * Checks the math front end at three levels. MathTypesetter::layout and MathTypesetter::typeset
 * turn TeX into a box or an error message, and MathParser::parse builds a MathFormulaTree whose
 * nodes carry code points and scripts. A shared corpus must typeset in both display and inline
 * style. A table of bad inputs must fail with a given message fragment through both entry points,
 * and tricky but legal inputs must lay out. The macro tests compare a formula that uses a macro
 * with its hand-expanded form, so they rely on layout giving equal metrics for equivalent input.
 */
#include "math_parser.h"
#include "math_test_support.h"

#include <cmath>

// Each corpus formula is laid out twice, once per style, and every failure message carries the TeX
// and the error text.
TEST(MathCorpus, EveryFormulaTypesetsInBothStyles) {
    const QStringList corpus = mathCorpus();
    // mathCorpus returns an empty list when the file cannot be opened. This floor turns a missing
    // corpus into a failure instead of a loop that checks nothing.
    ASSERT_GE(corpus.size(), 300);
    for (const QString &tex : corpus) {
        // true is display style and false is inline. Both must succeed.
        for (const bool display : {true, false}) {
            QString error;
            const auto box = MathTypesetter::layout(tex, display, &error);
            // This is ASSERT rather than EXPECT because the lines below dereference box. A null
            // box ends the test at the first failing formula.
            ASSERT_TRUE(box) << tex.toStdString() << ": " << error.toStdString();
            EXPECT_TRUE(error.isEmpty()) << tex.toStdString();
            EXPECT_GT(box->width, 0) << tex.toStdString();
            // The test checks height plus depth rather than height alone. A box lying entirely
            // below the baseline, with zero height but positive depth, still passes.
            EXPECT_GT(box->height + box->depth, 0) << tex.toStdString();
            EXPECT_FALSE(box->items.empty()) << tex.toStdString();
            // Guards against NaN or infinite metrics coming out of the layout arithmetic for any
            // corpus formula.
            EXPECT_TRUE(std::isfinite(box->width) && std::isfinite(box->height) &&
                        std::isfinite(box->depth))
                << tex.toStdString();
        }
    }
}

// Messages are matched as substrings. Some cases pin the whole text, and others pin only a part
// such as the position or the command name.
TEST(MathParser, InvalidInputsAreErrorsWithAMessage) {
    struct Case {
        const char *tex;
        const char *message;
    };
    // Positions count from 1. In "a + \foo" the backslash is the fifth character (a, space, +,
    // space, backslash), which gives position 5. A lone "\foo" gives position 1.
    const Case cases[] = {
        {R"(\foo)", R"(Undefined control sequence: \foo at position 1)"},
        {R"(a + \foo)", "at position 5"},
        {R"(\frac{a})", R"(Missing argument for \frac)"},
        {R"(\frac)", R"(Missing argument for \frac)"},
        {R"(\sqrt)", R"(Missing argument for \sqrt)"},
        {"x^", "Missing argument for ^"},
        {"x_", "Missing argument for _"},
        {"x^2^3", "Double superscript"},
        {"x_1_2", "Double subscript"},
        {"x'^2^3", "Double superscript"},
        {"x^2'", "Double superscript"},
        {"{x", "Missing }"},
        {"x}", "Extra }"},
        {"}", "Extra }"},
        {R"(\left( x)", R"(Missing \right)"},
        {R"(\left( x})", R"(Missing \right)"},
        {R"(x \right))", R"(Extra \right)"},
        {R"(\middle|)", R"(\middle without \left)"},
        {R"(\left\foo x \right))", "delimiter after \\left"},
        {R"(\left( x \right\alpha)", "delimiter after \\right"},
        {R"(\bigl\beta)", "delimiter after \\bigl"},
        {R"(\begin{foo} x \end{foo})", "Unknown environment 'foo'"},
        {R"(\begin{matrix} a & b)", R"(Missing \end{matrix})"},
        {R"(\begin{pmatrix} a \end{bmatrix})", R"(Mismatched \end{bmatrix})"},
        {R"(\end{matrix})", R"(Extra \end)"},
        {R"(\begin{array}{cx} a \end{array})", "Unknown column alignment: x"},
        {R"(\begin{array} a \end{array})", "Unknown column alignment"},
        {"a & b", "Misplaced &"},
        {R"({a \\ b})", R"(Misplaced \\)"},
        {R"(\sqrt[3{x})", "Missing ]"},
        {R"(\color{notacolour} x)", "Invalid color: 'notacolour'"},
        {R"(\textcolor[rgb]{2,0,0}{x})", "Invalid color"},
        {R"(\colorbox{}{x})", "Invalid color"},
        {R"(\hspace{10zz})", "Invalid size: '10zz'"},
        {R"(\hspace{5000em})", "Dimension too large"},
        {R"(\rule{1e400pt}{1pt})", "Invalid size"},
        {R"(\text{abc)", "Missing }"},
        {R"(\text{a \foo b})", R"(Undefined control sequence: \foo)"},
        {R"(\text{cost $x})", "Missing $ in text"},
        {"\\", "Backslash at end of input"},
        {"$x$", "Unexpected '$' in math"},
        {"#1", "Unexpected '#' in math"},
        {"a\x01 b", "Unexpected control character"},
        {R"(x \limits)", "Limit controls must follow a math operator"},
        {R"(\tag{1} x \tag{2})", R"(Multiple \tag)"},
        {R"(\hline)", R"(\hline outside an array)"},
        {R"(a \over b \over c)", "Ambiguous; you need another { and }"},
        {R"({a \over b} \atop c \choose d)", "Ambiguous; you need another { and }"},
        {R"(\begin{align} a \tag{1} \tag{2} \end{align})", R"(Multiple \tag)"},
        {R"(\newcommand{\frac}{y})", R"(\frac is already defined)"},
        {R"(\begin{CD} A @?B \end{CD})", "Unknown CD arrow"},
        {R"(\begin{CD} A @>f> B \end{CD})", "Missing > in a CD arrow"},
        {R"(\begin{CD} A \\ B \end{CD})", "Only arrows go between the rows of a CD"},
        {R"(\begin{CD} A @>>> B)", R"(Missing \end{CD})"},
        {R"(\newcommand{\x}[10]{y})", "Invalid number of arguments"},
        {R"(\newcommand{x}{y})", R"(needs a \name)"},
        {R"(\def\x#2{y})", R"(Parameters of \def must be #1, #2)"},
        {R"(\newcommand{\x}[1]{#1} \x)", R"(Missing argument for \x)"},
        {R"(\ce{H2O})", R"(Undefined control sequence: \ce)"},
        {R"(\xrightarrow)", R"(Missing argument for \xrightarrow)"},
        {R"(\substack{a \\ b)", "Missing }"},
        {R"(\operatorname)", R"(Missing argument for \operatorname)"},
    };
    for (const Case &c : cases) {
        const QString tex = QString::fromUtf8(c.tex);
        // typeset is given display style, size 16 and black. An invalid formula must still return
        // an object, one that reports !isValid, carries the error and has zero width.
        const MathFormula f = MathTypesetter::typeset(tex, true, 16, Qt::black);
        EXPECT_FALSE(f.isValid()) << c.tex;
        EXPECT_TRUE(f.error().contains(QString::fromUtf8(c.message)))
            << c.tex << " gave: " << f.error().toStdString();
        EXPECT_EQ(f.width(), 0) << c.tex;
        QString error;
        // The same input goes through layout in inline style. It must fail too, and its error must
        // equal typeset's word for word, so for these inputs the message does not depend on style
        // or entry point.
        EXPECT_FALSE(MathTypesetter::layout(tex, false, &error)) << c.tex;
        EXPECT_EQ(error, f.error()) << c.tex;
    }
}

// Only success is checked, and the error is printed when a case is refused. Empty and all-space
// input must lay out rather than fail.
TEST(MathParser, AcceptsWhatRepliesWriteAroundTheEdges) {
    // Each of these is fine TeX that is easy to get wrong.
    const char *cases[] = {
        "",                                           // nothing to typeset is not an error
        "   ",                                        //
        R"(\frac12)",                                 // single-token arguments
        R"(\frac\alpha\beta)",                        //
        R"(x^\alpha_\beta)",                          //
        R"(x_1^2)",                                   //
        R"({}^{14}_{6}C)",                            // scripts on an empty group
        R"(^2)",                                      // script with no nucleus
        R"(a % comment to the end \foo)",             //
        R"(\left. x \right|)",                        // null delimiter
        R"(\begin{pmatrix} a \\ b \\ \end{pmatrix})", // trailing row break
        R"(\begin{matrix}\end{matrix})",              //
        R"(\text{50\% off, \$5 \& more \{x\}})",
        R"(\text{nested \textbf{bold \textit{both}}})",
        R"(\text{area $\pi r^2$ here})",
        "α + β ≤ ∞",    // Unicode math typed directly
        "x \U0001F600", // a character outside the math font
        R"(\color[HTML]{FF8800} x \textcolor[rgb]{0,0.5,1}{y} \color{#abc} z)",
        R"(\mathbf{\alpha} \boldsymbol{\Gamma} \mathrm{\pi})",
        R"(\not\approx \not\mathrm{R})",
        R"(\kern3pt \mkern 18mu \hskip1em)",
        R"(a \\ b \\)",
        R"(\sum\nolimits_{i} \int\limits_0^1 \lim\nolimits_{x})",
    };
    for (const char *tex : cases) {
        QString error;
        EXPECT_TRUE(MathTypesetter::layout(QString::fromUtf8(tex), true, &error))
            << tex << ": " << error.toStdString();
    }
}

// "f'''^2" must parse to one node. The three primes become one superscript glyph, and the explicit
// ^2 follows it in the same sup list, so primes followed by ^ are not a double superscript. The
// parser test's "x^2'" case is, by contrast, refused.
TEST(MathParser, PrimesCollapseIntoOnePrimeGlyph) {
    MathFormulaTree tree;
    QString error;
    ASSERT_TRUE(MathParser::parse(QStringLiteral("f'''^2"), &tree, &error));
    ASSERT_EQ(tree.list.size(), 1u);
    const MathNode &f = tree.list.front();
    ASSERT_TRUE(f.hasSup);
    ASSERT_EQ(f.sup.size(), 2u);
    EXPECT_EQ(f.sup[0].cp, char32_t(0x2034)); // triple prime
    EXPECT_EQ(f.sup[1].cp, char32_t('2'));
}

// Each single-symbol input must parse to exactly one node whose cp is the listed code point. This
// pins the alphabet that each font command and the default letter style maps to, including the
// cases that fall back to the plain character.
TEST(MathParser, LettersFollowTheMathAlphabets) {
    struct Case {
        const char *tex;
        char32_t cp;
    };
    // The roundhand offsets follow alphabet order with capitals first. L is index 11 counting from
    // A, and b is 26 + 1 = 27.
    const Case cases[] = {
        {"x", 0x1D465},
        {"h", 0x210E},
        {R"(\mathrm{x})", 'x'},
        {R"(\mathbf{x})", 0x1D431},
        {R"(\mathbb{R})", 0x211D},
        {R"(\mathbb{A})", 0x1D538},
        {R"(\mathcal{L})", 0x2112},
        {R"(\mathfrak{g})", 0x1D524},
        {R"(\alpha)", 0x1D6FC},
        {R"(\Gamma)", 0x393},
        {R"(\mathbf{\Gamma})", 0x1D6AA},
        {"7", '7'},
        {R"(\mathbf{7})", 0x1D7D5},
        {R"(\boldsymbol{x})", 0x1D499},
        {R"(\boldsymbol{\alpha})", 0x1D736},
        {R"(\boldsymbol{\Gamma})", 0x1D6AA}, // capital Greek stays upright
        {R"(\boldsymbol{7})", 0x1D7D5},
        {R"(\pmb{x})", 0x1D499},
        {R"(\mathbfit{\Gamma})", 0x1D71E},
        {R"(\mathscr{L})", MathFont::kRoundhandFirst + 11}, // the formal script, not \mathcal
        {R"(\mathscr{b})", MathFont::kRoundhandFirst + 27},
        {R"(\mathscr{1})", '1'},
        {R"(\varnothing)", 0x2300}, // round, unlike \emptyset
        {R"(\emptyset)", 0x2205},
        {R"(\AA)", 0xC5},
        {R"(\copyright)", 0xA9},
        {R"(\mathcal{n})", 'n'}, // no script small n in the font
    };
    for (const Case &c : cases) {
        MathFormulaTree tree;
        QString error;
        ASSERT_TRUE(MathParser::parse(QString::fromUtf8(c.tex), &tree, &error)) << c.tex;
        // ASSERT, so front() is never read from an empty list.
        ASSERT_EQ(tree.list.size(), 1u) << c.tex;
        EXPECT_EQ(tree.list.front().cp, c.cp) << c.tex;
    }
}

// A formula that defines and uses a macro must give the same width, height and item count as its
// hand-expanded form. The metrics are compared within 0.01, not exactly.
TEST(MathParser, MacrosOfAFormulaExpandToWhatTheyStandFor) {
    struct Case {
        const char *withMacro;
        const char *expanded;
    };
    // The cases cover optional arguments with defaults, \def parameter lists with ungrouped
    // arguments, a macro that expands to a script, an empty macro, and a macro used as a script
    // argument. x^\half must match x^{\frac12}, so an expansion taken as one argument stays
    // grouped.
    const Case cases[] = {
        {R"(\newcommand{\R}{\mathbb{R}} x \in \R)", R"(x \in \mathbb{R})"},
        {R"(\newcommand\norm[1]{\left\| #1 \right\|} \norm{x^2})", R"(\left\| x^2 \right\|)"},
        {R"(\newcommand{\pd}[2][t]{\frac{\partial #2}{\partial #1}} \pd{f} + \pd[x]{g})",
         R"(\frac{\partial f}{\partial t} + \frac{\partial g}{\partial x})"},
        {R"(\def\sq#1{#1^2} \sq{y} + \sq z)", R"(y^2 + z^2)"},
        {R"(\def\pair#1#2{(#1, #2)} \pair ab)", R"((a, b))"},
        {R"(\renewcommand{\vec}[1]{\mathbf{#1}} \vec{v})", R"(\mathbf{v})"},
        {R"(\def\x{\alpha}\x b)", R"(\alpha b)"},
        {R"(\newcommand{\sqr}{^2} x\sqr)", R"(x^2)"},
        {R"(\def\e{} a \e b)", R"(a b)"},
        {R"(\newcommand{\half}{\frac12} x^\half)", R"(x^{\frac12})"},
    };
    for (const Case &c : cases) {
        // layoutOf already records a failure when a layout fails. The ASSERT below only keeps the
        // loop from dereferencing a null box.
        const auto a = layoutOf(QString::fromUtf8(c.withMacro));
        const auto b = layoutOf(QString::fromUtf8(c.expanded));
        ASSERT_TRUE(a && b) << c.withMacro;
        EXPECT_NEAR(a->width, b->width, 0.01) << c.withMacro;
        EXPECT_NEAR(a->height, b->height, 0.01) << c.withMacro;
        EXPECT_EQ(a->items.size(), b->items.size()) << c.withMacro;
    }
}
