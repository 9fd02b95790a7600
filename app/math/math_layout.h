#pragma once

#include "math_box.h"
#include "math_node.h"

// Lays out a parsed formula by the rules of TeX's Appendix G, with the
// parameters and glyph variants of the font's MATH table.
class MathLayout {
public:
    static MathBox layout(const MathFormulaTree &tree, bool display);
};
