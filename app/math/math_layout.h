#pragma once

#include "math_box.h"
#include "math_node.h"

// Lays out a parsed formula by the rules of TeX's Appendix G, with the
// parameters and glyph variants of the font's MATH table.
class MathLayout {
public:
    struct Options {
        int firstNumber = 1;  // of the first row a numbering environment numbers
        double lineWidth = 0; // em; a display formula with tags fills it, tags at its right
    };
    static MathBox layout(const MathFormulaTree &tree, bool display, const Options &options);
    static MathBox layout(const MathFormulaTree &tree, bool display) {
        return layout(tree, display, Options{});
    }
};
