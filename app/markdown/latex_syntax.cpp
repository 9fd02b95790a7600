/*
 * Finds a math source at a position by scanning characters directly, and splits a matched source
 * into its TeX and whether it is inline or display math.
 */
#include "latex_syntax.h"

std::size_t LatexSyntax::matchLength(std::string_view text, std::size_t pos) {
    const std::size_t n = text.size();
    if (pos >= n)
        return 0;
    if (text[pos] == '$') {
        if (pos + 1 < n && text[pos + 1] == '$') {
            // Searching from pos + 3 demands at least one character between the pairs. "$$$$"
            // finds no close here and falls to the single-dollar scan, which stops at the third
            // sign and returns 3.
            const std::size_t close = text.find("$$", pos + 3);
            if (close != std::string_view::npos)
                return close + 2 - pos;
        }
        for (std::size_t q = pos + 1; q < n; ++q) {
            // The q >= pos + 2 test needs at least one character inside, so "$$" alone is not
            // empty inline math.
            if (q >= pos + 2 && text[q] == '$')
                return q + 1 - pos;
            if (text[q] == '\n')
                return 0;
        }
        return 0;
    }
    if (text[pos] != '\\' || pos + 1 >= n)
        return 0;
    if (text[pos + 1] == '[') {
        // The search starts at pos + 3, so "\[\]" with nothing inside is no match.
        const std::size_t close = text.find("\\]", pos + 3);
        return close == std::string_view::npos ? 0 : close + 2 - pos;
    }
    if (text[pos + 1] == '(') {
        // The bound q + 1 < n keeps text[q + 1] in range; an unclosed "\(" returns 0.
        for (std::size_t q = pos + 2; q + 1 < n; ++q) {
            if (q >= pos + 3 && text[q] == '\\' && text[q + 1] == ')')
                return q + 2 - pos;
            if (text[q] == '\n')
                return 0;
        }
    }
    return 0;
}

LatexSyntax::Math LatexSyntax::decide(const QString &m) {
    auto inner = [&m](qsizetype delimiter) { return m.mid(delimiter, m.size() - 2 * delimiter); };
    // The size test sends "$$$" (size 3) on to the single-dollar case, where inner(1) leaves "$".
    if (m.startsWith(QLatin1String("$$")) && m.endsWith(QLatin1String("$$")) && m.size() >= 4)
        return {inner(2), false};
    if (m.startsWith(u'$') && m.endsWith(u'$') && m != QLatin1String("$"))
        return {inner(1), true};
    if (m.startsWith(QLatin1String("\\[")) && m.endsWith(QLatin1String("\\]")) &&
        m != QLatin1String("\\[\\]"))
        return {inner(2), false};
    if (m.startsWith(QLatin1String("\\(")) && m.endsWith(QLatin1String("\\)")) &&
        m != QLatin1String("\\(\\)"))
        return {inner(2), true};
    // Any other source gets empty content, which shows the source as text.
    return {QString(), true};
}
