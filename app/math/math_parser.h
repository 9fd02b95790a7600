#pragma once

#include "math_node.h"

#include <QString>

// Reads LaTeX math as chat replies write it into a node tree. Anything it does
// not know is an error with a message; nesting is bounded so that deep input
// fails instead of exhausting the stack.
class MathParser {
public:
    static constexpr int kMaxDepth = 48;
    static constexpr double kMaxDimensionEm = 1000;
    // Bounds on macros a formula defines (\newcommand, \def): how many
    // expansions, and how long the formula may grow by them.
    static constexpr int kMaxExpansions = 1000;
    static constexpr int kMaxExpandedLength = 50000;

    // Returns false and sets `error` when the formula cannot be read.
    static bool parse(const QString &tex, MathFormulaTree *out, QString *error);
};
