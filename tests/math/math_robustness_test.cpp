// Hostile and random input: every formula ends in a layout or an error,
// never in a crash, a hang or a stack overflow.
#include "math_parser.h"
#include "math_test_support.h"
#include "random_tex.h"

#include <cmath>
#include <random>

namespace {

// Accepts either outcome. Success means a box with finite metrics and non-negative total extent;
// failure means no box and a non-empty error. Only display style is tried. Unlike the corpus test,
// zero extent passes here.
void expectSound(const QString &tex) {
    QString error;
    const auto box = MathTypesetter::layout(tex, true, &error);
    if (box) {
        EXPECT_TRUE(std::isfinite(box->width) && std::isfinite(box->height) &&
                    std::isfinite(box->depth))
            << tex.toStdString();
        EXPECT_GE(box->height + box->depth, 0) << tex.toStdString();
    } else {
        EXPECT_FALSE(error.isEmpty()) << tex.toStdString();
    }
}

// Concatenates s n times, and n of zero gives an empty string. Reserving first keeps the
// 200000-fold repeats below from reallocating on each append.
QString repeat(const QString &s, int n) {
    QString out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

// Each opener and closer pair wraps x first 8 deep, which must lay out. It then wraps x kMaxDepth
// + 1, 5000 and 200000 deep, and each of those must fail with the nesting message. Passing at
// 200000 means the depth check stops the parser before it recurses that far, for groups, scripts,
// delimiters, environments, font commands and prefix commands alike.
TEST(MathRobustness, DeepNestingIsAnErrorNotAStackOverflow) {
    struct Case {
        const char *open;
        const char *close;
    };
    // Entries with an empty closer nest by prefixing only. For example, "\sqrt \sqrt x" puts each
    // command's argument inside the one before it.
    const Case cases[] = {
        {"{", "}"},
        {"x^{", "}"},
        {R"(\frac{)", "}{y}"},
        {R"(\sqrt{)", "}"},
        {R"(\left()", R"(\right))"},
        {R"(\text{)", "}"},
        {R"(\begin{matrix})", R"(\end{matrix})"},
        {R"(\mathbf{)", "}"},
        {R"(\color{red})", ""},
        {R"(\displaystyle )", ""},
        {R"(\hat{)", "}"},
        {R"(\overbrace{)", "}^{x}"},
        {R"(\textcolor{red}{)", "}"},
        {R"(\sqrt )", ""},
        {R"(\not )", ""},
        {R"(\mathbf )", ""},
    };
    for (const Case &c : cases) {
        // Shallow nesting is fine …
        const QString shallow =
            repeat(QString::fromUtf8(c.open), 8) + u'x' + repeat(QString::fromUtf8(c.close), 8);
        QString error;
        EXPECT_TRUE(MathTypesetter::layout(shallow, true, &error))
            << c.open << ": " << error.toStdString();
        // … deep nesting is refused, at any depth.
        for (const int depth : {MathParser::kMaxDepth + 1, 5000, 200000}) {
            const QString deep = repeat(QString::fromUtf8(c.open), depth) + u'x' +
                                 repeat(QString::fromUtf8(c.close), depth);
            EXPECT_FALSE(MathTypesetter::layout(deep, true, &error)) << c.open << depth;
            EXPECT_TRUE(error.startsWith(QStringLiteral("Formula nested too deeply")))
                << c.open << " " << depth << ": " << error.toStdString();
        }
    }
}

// Long inputs that stay shallow must not trip the depth limit. These are 20000 terms of a sum,
// 20000 sibling groups one level deep, 2000 fractions inside a single \left...\right pair, a
// 3000-row and a 3000-column matrix, and 5000 bare primes.
TEST(MathRobustness, LongFlatInputIsFine) {
    // Length alone is not nesting.
    expectSound(repeat(QStringLiteral("x+"), 20000) + u'x');
    expectSound(repeat(QStringLiteral("{x}"), 20000));
    expectSound(QStringLiteral(R"(\left()") + repeat(QStringLiteral("\\frac{a}{b}"), 2000) +
                QStringLiteral(R"(\right))"));
    expectSound(QStringLiteral(R"(\begin{pmatrix})") + repeat(QStringLiteral("1\\\\"), 3000) +
                QStringLiteral(R"(\end{pmatrix})"));
    expectSound(QStringLiteral(R"(\begin{matrix})") + repeat(QStringLiteral("1&"), 3000) +
                QStringLiteral(R"(\end{matrix})"));
    expectSound(repeat(QStringLiteral("'"), 5000));
    // Whether these large sizes are accepted or refused, a positive and a negative space together
    // with a large rule must never give infinite or NaN metrics.
    expectSound(QStringLiteral(R"(\hspace{999em}\hspace{-999em}\rule{999em}{999em})"));
}

// Glues 1 to 40 random fragments together 20000 times, alternating display and inline style. Every
// result must be a finite box or a non-empty error. The braces appear twice in the list, which
// doubles their odds. The macro definitions feed the expansion limits, including \a, whose body
// calls itself.
TEST(MathRobustness, RandomTokenSoupNeverCrashes) {
    // Fragments that exercise every path of the parser, glued at random.
    const QStringList vocabulary = {
        "x",
        "2",
        " ",
        "+",
        "=",
        "-",
        "'",
        "^",
        "_",
        "{",
        "}",
        "{",
        "}",
        "&",
        "\\\\",
        "[",
        "]",
        "(",
        ")",
        "|",
        ".",
        ",",
        "\\frac",
        "\\dfrac",
        "\\binom",
        "\\sqrt",
        "\\sqrt[3]",
        "\\left(",
        "\\right)",
        "\\left.",
        "\\right.",
        "\\middle|",
        "\\left\\{",
        "\\right\\}",
        "\\big(",
        "\\Bigg]",
        "\\sum",
        "\\int",
        "\\lim",
        "\\limits",
        "\\nolimits",
        "\\hat",
        "\\widehat",
        "\\overline",
        "\\underbrace",
        "\\overbrace",
        "\\vec",
        "\\overrightarrow",
        "\\mathbf",
        "\\mathbb",
        "\\mathcal",
        "\\boldsymbol",
        "\\text",
        "\\textbf",
        "\\operatorname",
        "\\operatorname*",
        "\\,",
        "\\quad",
        "\\!",
        "\\hspace",
        "{1em}",
        "\\begin{matrix}",
        "\\end{matrix}",
        "\\begin{pmatrix}",
        "\\end{pmatrix}",
        "\\begin{cases}",
        "\\end{cases}",
        "\\begin{aligned}",
        "\\end{aligned}",
        "\\begin{array}",
        "{c|l}",
        "\\end{array}",
        "\\hline",
        "\\cfrac",
        "\\substack",
        "\\overset",
        "\\underset",
        "\\stackrel",
        "\\xrightarrow",
        "\\xleftarrow",
        "\\pmod",
        "\\phantom",
        "\\vphantom",
        "\\colorbox",
        "\\color",
        "{red}",
        "\\textcolor",
        "\\boxed",
        "\\tag",
        "\\not",
        "\\neq",
        "\\displaystyle",
        "\\scriptstyle",
        "\\over",
        "\\choose",
        "\\alpha",
        "\\infty",
        "\\cdots",
        "\\to",
        "\\rlap",
        "\\smash",
        "\\rule",
        "{2pt}",
        "\\mathop",
        "\\mathrel",
        "\\def\\a{\\a x}",
        "\\def\\b#1{#1#1}",
        "\\newcommand{\\c}[2][1]{#2^#1}",
        "\\a",
        "\\b",
        "\\c",
        "#",
        "\\cancel",
        "\\href{u}",
        "\\tag{1}",
        "\\notag",
        "\\begin{align}",
        "\\end{align}",
        "\\dots",
        "\\vdots",
        "\\hdashline",
        "$",
        "%",
        "\\",
        "α",
        "中",
        "\U0001F600",
        "\\label",
        "\\kern",
        "2pt",
        "\\iint",
        "\\prime",
        "\\foo",
    };
    // A fixed seed gives every run the same inputs, so a failing string printed in the message can
    // be replayed.
    std::mt19937 rng(20240517);
    // Both bounds are inclusive, so pick reaches every index of vocabulary and no more.
    std::uniform_int_distribution<int> pick(0, int(vocabulary.size()) - 1);
    std::uniform_int_distribution<int> length(1, 40);
    int valid = 0;
    for (int i = 0; i < 20000; ++i) {
        QString tex;
        const int n = length(rng);
        for (int k = 0; k < n; ++k)
            tex += vocabulary[pick(rng)];
        QString error;
        const auto box = MathTypesetter::layout(tex, i % 2 == 0, &error);
        if (box) {
            ++valid;
            ASSERT_TRUE(std::isfinite(box->width) && std::isfinite(box->height) &&
                        std::isfinite(box->depth))
                << tex.toStdString();
        } else {
            ASSERT_FALSE(error.isEmpty()) << tex.toStdString();
        }
    }
    // At least one random string must lay out. Otherwise the loop would have exercised only error
    // paths.
    EXPECT_GT(valid, 0);
}

// RandomTex builds well-formed TeX at depths 1 to 6, cycling with i. Besides the box metrics,
// every item position must be finite. More than 3000 * 8 / 10 = 2400 formulas must lay out.
TEST(MathRobustness, RandomFormulasFromTheGrammarLayOutSoundly) {
    RandomTex random(97);
    int valid = 0;
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        const QString tex = random.formula(1 + i % 6);
        QString error;
        const auto box = MathTypesetter::layout(tex, i % 2 == 0, &error);
        if (!box) {
            // \not before a group and the like may be refused, but only with a reason.
            ASSERT_FALSE(error.isEmpty()) << tex.toStdString();
            continue;
        }
        ++valid;
        ASSERT_TRUE(std::isfinite(box->width) && std::isfinite(box->height) &&
                    std::isfinite(box->depth))
            << tex.toStdString();
        for (const MathBoxItem &it : box->items)
            ASSERT_TRUE(std::isfinite(it.x) && std::isfinite(it.y)) << tex.toStdString();
    }
    // Only double scripts made by chance (x^{a}' …) are refused.
    EXPECT_GT(valid, count * 8 / 10);
}

// Each string has 24 UTF-16 units. Every third string draws from the whole 16-bit range, which
// includes unpaired surrogates and control characters; the rest draw from ASCII 0 to 127.
TEST(MathRobustness, RandomCharactersNeverCrash) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> ascii(0, 127);
    std::uniform_int_distribution<int> any(0, 0xFFFF);
    for (int i = 0; i < 5000; ++i) {
        QString tex;
        for (int k = 0; k < 24; ++k)
            tex += QChar(char16_t(i % 3 == 0 ? any(rng) : ascii(rng))); // lone surrogates too
        expectSound(tex);
    }
}

// Each macro must end in an error with the given prefix instead of looping or running out of
// memory. Direct and mutual recursion hit the expansion count, a doubling argument hits the length
// limit, and recursion that adds a brace level hits the depth limit. A nullptr message means
// either outcome is acceptable, as long as it is sound.
TEST(MathRobustness, HostileMacrosEndInAnErrorNotALoop) {
    struct Case {
        QString tex;
        const char *message;
    };
    // In the tenfold case, \e\e\e expands 3 + 30 + 300 + 3000 + 30000 = 33333 macros into 300000
    // letters, and the count must stop it. In the last case, 999 uses of a 100-letter \a would
    // make 99900 characters, and the length limit must catch that. The rule case asks for 8 × 8 =
    // 64 rules of 900em.
    const Case cases[] = {
        {R"(\def\a{\a}\a)", "Too many macro expansions"},
        {R"(\def\a{x\a}\a)", "Too many macro expansions"},
        {R"(\newcommand{\a}{\a\a}\a)", "Too many macro expansions"},
        {R"(\def\a#1{\a{#1#1}}\a x)", "Macro expansion too long"},
        {R"(\def\a{{\a}}\a)", "Formula nested too deeply"},
        {R"(\def\a{\b}\def\b{\a}\a)", "Too many macro expansions"},
        // Each level multiplies by ten: the count stops it long before memory does.
        {R"(\def\a{xxxxxxxxxx}\def\b{\a\a\a\a\a\a\a\a\a\a}\def\c{\b\b\b\b\b\b\b\b\b\b})"
         R"(\def\d{\c\c\c\c\c\c\c\c\c\c}\def\e{\d\d\d\d\d\d\d\d\d\d}\e\e\e)",
         "Too many macro expansions"},
        {R"(\def\a{\rule{900em}{900em}}\def\b{\a\a\a\a\a\a\a\a}\b\b\b\b\b\b\b\b)", nullptr},
        {QStringLiteral(R"(\def\a{%1})").arg(repeat(QStringLiteral("x"), 100)) +
             repeat(QStringLiteral(R"(\a)"), 999),
         "Macro expansion too long"},
    };
    for (const Case &c : cases) {
        QString error;
        // The box from this call is used only for message cases. The nullptr case lays out again
        // inside expectSound.
        const auto box = MathTypesetter::layout(c.tex, true, &error);
        if (!c.message) {
            expectSound(c.tex);
            continue;
        }
        EXPECT_FALSE(box) << c.tex.toStdString();
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.message)))
            << c.tex.toStdString() << ": " << error.toStdString();
    }
}
