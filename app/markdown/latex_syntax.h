#pragma once

#include <QString>

#include <string_view>

// The inline LaTeX syntax of messages: "$$…$$" and "\[…\]" are display math
// and may span lines; "$…$" and "\(…\)" are inline math on one line. The
// nearest closing delimiter ends the math.
class LatexSyntax {
public:
    // Byte length of the math source that starts at `pos`, or 0 when none
    // does. Same as the pattern
    //   (\$\$[\s\S]+?\$\$)|(\$.+?\$)|(\\\[[\s\S]+?\\\])|(\\\(.+?\\\))
    // anchored at `pos`, where "." stops at a line break.
    static std::size_t matchLength(std::string_view text, std::size_t pos);

    struct Math {
        QString content; // the TeX between the delimiters; empty shows the source as text
        bool isInline = true;
        bool operator==(const Math &) const = default;
    };
    // What a matched source stands for. Three dollar signs are inline math of "$".
    static Math decide(const QString &source);
};
