#pragma once

#include <QColor>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <variant>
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
    BoldSymbol, // \boldsymbol: bold, italic only where Normal is italic
    DoubleStruck,
    Script,    // \mathcal: the math font's calligraphic capitals
    Roundhand, // \mathscr: a formal script from a second font
    Fraktur,
    SansSerif,
    SansSerifBold,
    SansSerifItalic,
    Monospace,
};

struct MathNode;
using MathList = std::vector<MathNode>;

// The equation mark of one row of a numbering environment.
struct MathRowTag {
    enum Kind : uint8_t {
        None,     // starred environment, \notag or \nonumber
        Numbered, // the next equation number
        Custom,   // \tag{text}
    };
    Kind kind = None;
    MathList text; // Custom: what \tag gave, with its parentheses
};

// Rules between rows or columns: one entry per rule, true when dashed.
using MathRules = std::vector<bool>;

// One environment or matrix.
struct MathArray {
    std::vector<std::vector<MathList>> rows;
    std::vector<double> rowGaps;   // extra space below each row, em
    std::vector<MathRules> hlines; // rules above row i (size rows+1)
    std::vector<MathRules> vlines; // rules left of column i (size columns+1)
    std::vector<MathRowTag> tags;  // per row in numbering environments, else empty
    QString align;                 // one of l, c, r per column; repeats the last
    double colSep = 0.5;           // em on each side of a column
    double pairSep = 0;            // em between the r|l pairs of aligned
    bool pairs = false;            // aligned: columns alternate r and l
    bool trimOuterSep = true;      // no column space at the outer edges
    double stretch = 1.0;          // like \arraystretch
    double jot = 0;                // em added between rows
    int cellStyle = -1;            // MathStyleSize of the cells, -1 = text style
    char32_t left = 0;             // delimiters around the whole, 0 = none
    char32_t right = 0;
};
using MathArrayPtr = std::unique_ptr<MathArray>;

// What a node carries beside its body, one struct per kind that needs one.
struct MathText {
    QString text;
    MathFontVariant variant = MathFontVariant::Normal;
};

struct MathFraction {
    MathList denominator; // the numerator is the body
    char32_t left = 0;    // delimiters around it (\binom), 0 = none
    char32_t right = 0;
    int8_t style = -1; // MathStyleSize forced on it, -1 = from the surroundings
    bool rule = true;
    bool continued = false; // \cfrac: display-style parts, each with a strut
    int8_t align = 0;       // \cfrac only: both parts -1 left, 0 centred, 1 right
};

struct MathRadical {
    MathList index; // empty for a square root
};

struct MathDelimited {
    char32_t left = 0; // U+0000 for the null delimiter
    char32_t right = 0;
};

struct MathBigDelim {
    int8_t size = 1; // \big 1 … \Bigg 4
};

struct MathAccent {
    bool wide = false;     // a wider variant over wide bases
    bool stretchy = false; // stretches to the base's width (arrows)
    bool under = false;    // below the base
};

struct MathBrace {
    bool over = true;
};

struct MathStack {
    MathList other; // set over or under the body
    bool over = true;
};

struct MathXArrow {
    MathList below;        // the body goes above the arrow
    double minWidth = 1.5; // em
};

struct MathSpace {
    double em = 0;
};

struct MathStyleChange {
    MathStyleSize size = MathStyleSize::Text;
};

struct MathColor {
    QColor color;
    bool toGroupEnd = false; // \color: the rest of the group, which takes no scripts
};

struct MathPhantom {
    bool keepHeight = true;
    bool keepWidth = true;
};

struct MathFrame {
    QColor background; // invalid: none
    QColor frame;      // invalid: no frame; transparent: in the text colour
};

struct MathLap {
    int8_t side = 0; // where the body sticks out: -1 left, 0 both, 1 right
};

struct MathCancel {
    bool up = false;     // a stroke from bottom left to top right (\cancel)
    bool down = false;   // from top left to bottom right (\bcancel)
    bool across = false; // a horizontal stroke (\sout)
};

struct MathLink {
    QString url;
};

struct MathRule {
    double width = 0; // em
    double height = 0;
};

struct MathNode {
    enum class Kind : uint8_t {
        Symbol,    // cp
        Group,     // body, as one atom
        Text,      // MathText
        Fraction,  // body over MathFraction::denominator
        Radical,   // body, MathRadical
        Delimited, // body between MathDelimited's delimiters; may hold Middle nodes
        Middle,    // cp
        BigDelim,  // cp at a fixed MathBigDelim::size
        Accent,    // cp over or under body, MathAccent
        Overline,  // body
        Underline, // body
        Brace,     // cp over or under body, MathBrace; scripts go as limits
        Stack,     // MathStack::other over or under body, like \overset
        XArrow,    // cp arrow with body above and MathXArrow::below under it
        Array,     // MathArrayPtr
        Space,     // MathSpace
        Style,     // style change for body (the rest of its group), MathStyleChange
        Color,     // body in MathColor
        Phantom,   // body measured, not drawn; MathPhantom keeps width/height
        Framed,    // body framed (\boxed, \fbox) and/or with background, MathFrame
        Not,       // slash over body
        Lap,       // body with zero width, MathLap
        Smash,     // body with zero height and depth
        Rule,      // MathRule
        Dots,      // cp is …, ⋯, ⋮ or ⋱: three dots spaced as TeX builds them
        Cancel,    // body struck through, MathCancel
        Link,      // body drawn as a link to MathLink::url
    };
    using Payload = std::variant<std::monostate, MathText, MathFraction, MathRadical, MathDelimited,
                                 MathBigDelim, MathAccent, MathBrace, MathStack, MathXArrow,
                                 MathArrayPtr, MathSpace, MathStyleChange, MathColor, MathPhantom,
                                 MathFrame, MathLap, MathRule, MathCancel, MathLink>;

    // A node of `kind` holding the payload its kind carries.
    explicit MathNode(Kind kind = Kind::Symbol, MathAtom atom = MathAtom::Ord)
        : kind(kind)
        , atom(atom)
        , payload(payloadFor(kind)) {}

    Kind kind;
    MathAtom atom;
    int8_t limits = -1; // -1 default, 0 \nolimits, 1 \limits
    bool hasSup = false;
    bool hasSub = false;
    char32_t cp = 0;
    MathList body;
    MathList sup;
    MathList sub;
    Payload payload; // the alternative of `kind`, std::monostate for kinds without one

    // The payload of this node's kind; asking for another kind's is a bug and throws.
    template <class T> T &as() { return std::get<T>(payload); }
    template <class T> const T &as() const { return std::get<T>(payload); }

private:
    static Payload payloadFor(Kind kind) {
        switch (kind) {
        case Kind::Text:
            return MathText{};
        case Kind::Fraction:
            return MathFraction{};
        case Kind::Radical:
            return MathRadical{};
        case Kind::Delimited:
            return MathDelimited{};
        case Kind::BigDelim:
            return MathBigDelim{};
        case Kind::Accent:
            return MathAccent{};
        case Kind::Brace:
            return MathBrace{};
        case Kind::Stack:
            return MathStack{};
        case Kind::XArrow:
            return MathXArrow{};
        case Kind::Array:
            return std::make_unique<MathArray>();
        case Kind::Space:
            return MathSpace{};
        case Kind::Style:
            return MathStyleChange{};
        case Kind::Color:
            return MathColor{};
        case Kind::Phantom:
            return MathPhantom{};
        case Kind::Framed:
            return MathFrame{};
        case Kind::Lap:
            return MathLap{};
        case Kind::Rule:
            return MathRule{};
        case Kind::Cancel:
            return MathCancel{};
        case Kind::Link:
            return MathLink{};
        case Kind::Symbol:
        case Kind::Group:
        case Kind::Middle:
        case Kind::Overline:
        case Kind::Underline:
        case Kind::Not:
        case Kind::Smash:
        case Kind::Dots:
            break;
        }
        return std::monostate{};
    }
};

// A parsed formula: the list, plus an optional equation tag. Rows of a
// numbering environment carry their own tags in its MathArray.
struct MathFormulaTree {
    MathList list;
    MathList tag;
    bool hasTag = false;

    // The numbering environment that is the whole formula, whose rows carry
    // tags and numbers; null for any other formula.
    const MathArray *rowTaggedArray() const {
        if (list.size() != 1)
            return nullptr;
        const MathNode &only = list.front();
        if (only.kind != MathNode::Kind::Array || only.hasSup || only.hasSub)
            return nullptr;
        const MathArray *array = only.as<MathArrayPtr>().get();
        return array->tags.empty() ? nullptr : array;
    }
    // How many automatic equation numbers its rows use.
    int equationNumbers() const {
        const MathArray *array = rowTaggedArray();
        if (!array)
            return 0;
        return int(std::count_if(array->tags.begin(), array->tags.end(), [](const MathRowTag &tag) {
            return tag.kind == MathRowTag::Numbered;
        }));
    }
};
