/*
 * Generates random well-formed TeX by recursive descent. formula calls expr, which joins one to
 * four items. Each item is either an atom or a template whose %1 to %3 slots are filled with
 * shallower expressions. One mt19937 seeded in the constructor drives every choice, so the same
 * seed and the same calls give the same strings.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <random>

// Random well-formed TeX built from the constructs the typesetter knows, so
// that random input reaches the layout and not only the parser's errors.
class RandomTex {
public:
    explicit RandomTex(uint32_t seed)
        : m_rng(seed) {}

    QString formula(int depth) { return expr(depth); }

private:
    // Uniform over 0 to n - 1 because the bounds are inclusive, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    QString atom() {
        static const QStringList atoms = {
            "x",       "y",         "2",       "10",      "+",       "-",           "=",
            "<",       "\\le",      "\\alpha", "\\Gamma", "\\infty", "\\cdot",      "\\times",
            "\\to",    ",",         "(",       ")",       "|",       "\\{",         "\\}",
            "\\ldots", "\\partial", "\\nabla", "\\in",    "\\sum",   "\\int",       "\\lim",
            "\\sin",   "\\,",       "\\quad",  "'",       "\\mid",   "\\mathbb{R}", "\\hbar",
            "!",       "\\pm",      "\\prime", "α",       "中",
        };
        // A space ends a control word, so that \alpha x never reads as \alphax.
        return atoms[pick(int(atoms.size()))] + u' ';
    }

    // 1 + pick(4) yields 1 to 4 items.
    QString expr(int depth) {
        QString out;
        const int n = 1 + pick(4);
        for (int i = 0; i < n; ++i)
            out += item(depth);
        return out;
    }

    // At depth 0, or with a one-in-three chance, the item is a lone atom. Every slot is filled at
    // depth - 1, so recursion ends once depth reaches zero.
    QString item(int depth) {
        if (depth <= 0 || pick(3) == 0)
            return atom();
        static const QStringList templates = {
            "{%1}^{%2}",
            "{%1}_{%2}",
            "{%1}_{%2}^{%3}",
            "\\frac{%1}{%2}",
            "\\dfrac{%1}{%2}",
            "\\binom{%1}{%2}",
            "\\sqrt{%1}",
            "\\sqrt[%2]{%1}",
            "\\left(%1\\right)",
            "\\left[%1\\middle|%2\\right.",
            "\\bigl(%1\\bigr)",
            "\\hat{%1}",
            "\\widehat{%1}",
            "\\overline{%1}",
            "\\underline{%1}",
            "\\overbrace{%1}^{%2}",
            "\\underbrace{%1}_{%2}",
            "\\vec{%1}",
            "\\overrightarrow{%1}",
            "\\mathbf{%1}",
            "\\mathcal{%1}",
            "\\boldsymbol{%1}",
            "\\text{ab c}",
            "\\operatorname{op}_{%1} %2",
            "\\sum_{%1}^{%2} %3",
            "\\int\\limits_{%1}^{%2} %3",
            "\\lim_{%1} %2",
            "\\begin{pmatrix}%1 & %2 \\\\ %3 & %1\\end{pmatrix}",
            "\\begin{cases}%1 & %2 \\\\ %3 & \\text{else}\\end{cases}",
            "\\begin{aligned}%1 &= %2 \\\\ &= %3\\end{aligned}",
            "\\begin{array}{c|l}%1 & %2 \\\\ \\hline %3 & x\\end{array}",
            "\\cfrac{%1}{%2}",
            "\\substack{%1 \\\\ %2}",
            "\\overset{%1}{%2}",
            "\\stackrel{%1}{=}",
            "\\xrightarrow[%2]{%1}",
            "\\pmod{%1}",
            "\\phantom{%1}",
            "\\boxed{%1}",
            "\\colorbox{yellow}{t}",
            "\\textcolor{red}{%1}",
            "{\\color{blue} %1}",
            "\\not %1",
            "{\\displaystyle %1}",
            "{\\scriptstyle %1}",
            "{%1 \\over %2}",
            "\\smash{%1}",
        };
        QString t = templates[pick(int(templates.size()))];
        // Each slot present gets one fresh expression, and replace puts it at every occurrence. A
        // slot used twice, like %1 in the pmatrix template, therefore repeats the same text.
        // Neither atoms nor filled templates contain a percent sign, so a later replace never hits
        // text inserted earlier.
        for (const QString &slot :
             {QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("%3")})
            if (t.contains(slot))
                t.replace(slot, expr(depth - 1));
        return t;
    }

    std::mt19937 m_rng;
};
