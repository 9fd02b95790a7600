#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// TeX atom classes; they decide the spacing between neighbours.
enum class MathAtom : uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };

// The four math styles; cramped is carried beside it.
enum class MathStyleSize : uint8_t { Display, Text, Script, ScriptScript };

enum class MathFontVariant : uint8_t {
    Normal, // italic letters, upright digits and capital Greek
    Roman,
    Italic,
    Bold,
    BoldItalic,
    DoubleStruck,
    Script,
    Fraktur,
    SansSerif,
    SansSerifBold,
    SansSerifItalic,
    Monospace,
};

struct MathNode;
using MathList = std::vector<MathNode>;

// One environment or matrix.
struct MathArray {
    std::vector<std::vector<MathList>> rows;
    std::vector<double> rowGaps; // extra space below each row, em
    std::vector<int> hlines;     // rules above row i (size rows+1)
    std::vector<int> vlines;     // rules left of column i (size columns+1)
    QString align;               // one of l, c, r per column; repeats the last
    double colSep = 0.5;         // em on each side of a column
    double pairSep = 0;          // em between the r|l pairs of aligned
    bool pairs = false;          // aligned: columns alternate r and l
    bool trimOuterSep = true;    // no column space at the outer edges
    double stretch = 1.0;        // like \arraystretch
    double jot = 0;              // em added between rows
    int cellStyle = -1;          // MathStyleSize of the cells, -1 = text style
    char32_t left = 0;           // delimiters around the whole, 0 = none
    char32_t right = 0;
};

struct MathNode {
    enum class Kind : uint8_t {
        Symbol,    // cp
        Group,     // body, as one atom
        Text,      // text in a text font (variant), body unused
        Fraction,  // body over body2; hasRule; left/right delimiters in cp/cp2
        Radical,   // body, index in body2
        Delimited, // \left cp … \right cp2, body may hold Middle nodes
        Middle,    // cp
        BigDelim,  // cp at fixed size `size` (1-4)
        Accent,    // cp over body; wide or stretchy
        Overline,  // body
        Underline, // body
        Brace,     // cp (over or under brace) with body; scripts go as limits
        Stack,     // body2 over (over=true) or under body, like \overset
        XArrow,    // cp arrow with body above and body2 below
        Array,     // array
        Space,     // dim em (mu when `mu`)
        Style,     // style change for body (the rest of its group)
        Color,     // body in color
        Phantom,   // body measured, not drawn; flags keep width/height
        Framed,    // body framed (\boxed, \fbox) and/or with background
        Not,       // slash over body
        Lap,       // body with zero width; size: -1 left, 0 centre, 1 right
        Smash,     // body with zero height and depth
        Rule,      // dim wide, dim2 high
    };

    Kind kind = Kind::Symbol;
    MathAtom atom = MathAtom::Ord;
    MathFontVariant variant = MathFontVariant::Normal;
    char32_t cp = 0;
    char32_t cp2 = 0;
    int8_t limits = -1; // -1 default, 0 \nolimits, 1 \limits
    bool hasRule = true;
    bool flag = false;  // Accent: wide; Stack: over; Phantom: keep height; Frac: cfrac
    bool flag2 = false; // Phantom: keep width; Accent: stretchy
    bool mu = false;
    bool hasSup = false;
    bool hasSub = false;
    int8_t size = 0; // Fraction: forced style (-1 none); BigDelim: size
    double dim = 0;
    double dim2 = 0;
    QString text;
    QColor color;
    QColor color2; // Framed: frame colour (invalid: no frame)
    MathList body;
    MathList body2;
    MathList sup;
    MathList sub;
    std::unique_ptr<MathArray> array;
};

// A parsed formula: the list, plus an optional equation tag.
struct MathFormulaTree {
    MathList list;
    MathList tag;
    bool hasTag = false;
};
