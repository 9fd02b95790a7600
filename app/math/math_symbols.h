#pragma once

#include "math_node.h"

#include <QStringView>

// Look-up tables of the TeX vocabulary: symbols, operators, delimiters and
// accents, and the mapping of letters onto the math alphabets.
namespace MathSymbols {

struct Symbol {
    char32_t cp = 0;
    MathAtom atom = MathAtom::Ord;
};

// A control word naming one character (\alpha, \leq, \sum …); null if unknown.
const Symbol *command(QStringView name);
// The class of a character typed as itself in math (+ is Bin, = is Rel …).
MathAtom charClass(char32_t cp);
// Named operators like \sin and \lim; `limits` tells if they take limits in
// display style.
bool namedOperator(QStringView name, QString *text, bool *limits);
// A delimiter given by control word (\langle) or character; 0 if none, '.'
// gives the null delimiter as U+0000 with ok set.
bool delimiter(QStringView token, char32_t *cp);

struct Accent {
    char32_t cp = 0;
    MathAccent shape;
};
const Accent *accent(QStringView name);

// The character of `cp` in a math alphabet; falls back to `cp` itself when
// the font lacks the styled letter.
char32_t styled(char32_t cp, MathFontVariant variant);
// The precomposed negation of a relation (= gives ≠), 0 if there is none.
char32_t negated(char32_t cp);

} // namespace MathSymbols
