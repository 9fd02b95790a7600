/*
 * Turns a parsed formula tree into a MathBox of positioned glyphs, rules, text and link areas,
 * following TeX's rules for math typesetting with distances taken from the font's MATH table.
 * MathLayout::layout builds a fresh Layout for each formula. formula() lays out the main list, or
 * a row-tagged array, and then places tags and equation numbers. collect() flattens each list into
 * pieces, packPieces() spaces them with the atom spacing table, and atom() and nucleus() send each
 * node to the builder for its kind. These recurse into sublists with styles derived from the
 * current one. The current colour and the next equation number are state shared across that
 * recursion; the colour is saved and restored around each coloured group.
 */
#include "math_layout.h"

#include "math_font.h"
#include "math_symbols.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using Kind = MathNode::Kind;
using C = MathFont::Constant;

// The TeX style of a sublist: its size and whether it is cramped. The comparisons rely on
// MathStyleSize ordering sizes from Display up to ScriptScript.
struct Style {
    MathStyleSize size = MathStyleSize::Text;
    bool cramped = false;

    bool display() const { return size == MathStyleSize::Display; }
    bool script() const { return size >= MathStyleSize::Script; }
    // For example, a ScriptPercentScaleDown of 70 gives 0.7 for script style. Display and text
    // styles are never scaled.
    double scale() const {
        const MathFont &f = MathFont::instance();
        switch (size) {
        case MathStyleSize::Script:
            return f.constant(C::ScriptPercentScaleDown) / 100.0;
        case MathStyleSize::ScriptScript:
            return f.constant(C::ScriptScriptPercentScaleDown) / 100.0;
        default:
            return 1.0;
        }
    }
    // Display and text give script size, and script and scriptscript give scriptscript.
    // Crampedness carries over unchanged.
    Style sup() const {
        return {size <= MathStyleSize::Text ? MathStyleSize::Script : MathStyleSize::ScriptScript,
                cramped};
    }
    // A subscript has the superscript's size but is always cramped, which keeps its top low.
    Style sub() const { return {sup().size, true}; }
    // Each step goes one size smaller, stopping at scriptscript. The denominator has the same size
    // but is always cramped.
    Style numerator() const {
        switch (size) {
        case MathStyleSize::Display:
            return {MathStyleSize::Text, cramped};
        case MathStyleSize::Text:
            return {MathStyleSize::Script, cramped};
        default:
            return {MathStyleSize::ScriptScript, cramped};
        }
    }
    Style denominator() const { return {numerator().size, true}; }
    Style crampedStyle() const { return {size, true}; }
};

// Inter-atom spacing (TeXbook, chapter 18): 0 none, 1 thin, 2 medium,
// 3 thick; 4-6 are the same but only in display and text styles.
// clang-format off
const int kSpacing[8][8] = {
    //        Ord Op Bin Rel Open Close Punct Inner
    /*Ord*/   {0, 1, 5, 6, 0, 0, 0, 4},
    /*Op*/    {1, 1, 0, 6, 0, 0, 0, 4},
    /*Bin*/   {5, 5, 0, 0, 5, 0, 0, 5},
    /*Rel*/   {6, 6, 0, 0, 6, 0, 0, 6},
    /*Open*/  {0, 0, 0, 0, 0, 0, 0, 0},
    /*Close*/ {0, 1, 5, 6, 0, 0, 0, 4},
    /*Punct*/ {4, 4, 0, 4, 4, 4, 4, 4},
    /*Inner*/ {4, 1, 5, 6, 4, 0, 4, 4},
};
// clang-format on

// sup1 / sup2 of TeX's math symbols font: 0.413 em over 0.363 em.
constexpr double kDisplaySupRatio = 413.0 / 363.0;

// One laid-out item of a flattened list. A non-atomic piece (an explicit space) takes no
// inter-atom spacing and is skipped when finding the atom before the next one.
struct Piece {
    MathBox box;
    MathAtom atom = MathAtom::Ord;
    bool atomic = true; // false for explicit spaces
};

// Holds the state shared while one formula is laid out: the font, the colour that new items get,
// and the next equation number.
class Layout {
public:
    Layout()
        : m_font(MathFont::instance()) {}

    // Both the formula and any array rows share the same counter, so automatic numbers run on from
    // options.firstNumber across all numbered rows.
    MathBox formula(const MathFormulaTree &tree, bool display, const MathLayout::Options &options) {
        const Style style{display ? MathStyleSize::Display : MathStyleSize::Text, false};
        const Style tagStyle{MathStyleSize::Text, false};
        m_nextNumber = options.firstNumber;
        // Tags and the baselines of the rows they mark.
        std::vector<std::pair<MathBox, double>> tags;
        MathBox box;
        // In a row-tagged array, each row's tag is set on that row's baseline, as array() reports
        // it. Rows whose tag is neither custom nor numbered get nothing.
        if (const MathArray *tagged = tree.rowTaggedArray()) {
            const MathArray &arr = *tagged;
            std::vector<double> baselines;
            box = array(arr, style, &baselines);
            for (size_t r = 0; r < arr.tags.size() && r < baselines.size(); ++r) {
                const MathRowTag &tag = arr.tags[r];
                if (tag.kind == MathRowTag::Custom)
                    tags.emplace_back(list(tag.text, tagStyle), baselines[r]);
                else if (tag.kind == MathRowTag::Numbered)
                    tags.emplace_back(text(QStringLiteral("(%1)").arg(m_nextNumber++),
                                           MathFontVariant::Roman, tagStyle),
                                      baselines[r]);
            }
        } else {
            box = list(tree.list, style);
        }
        // A tag for the whole formula sits on its baseline.
        if (tree.hasTag)
            tags.emplace_back(list(tree.tag, tagStyle), 0.0);
        // For example, firstNumber 3 with two numbered rows leaves m_nextNumber at 5, so
        // equationNumbers is 2 and the caller can continue from there.
        box.equationNumbers = m_nextNumber - options.firstNumber;
        if (tags.empty())
            return box;
        box.tagged = true;
        double tagWidth = 0;
        for (const auto &[tag, y] : tags)
            tagWidth = std::max(tagWidth, tag.width);
        const double gap = 2 * em(style);
        // options.lineWidth is in ems and counts only for display formulas. Inline formulas, and
        // display formulas without a width, take the branch below.
        const double lineWidth = display ? options.lineWidth * em(style) : 0;
        if (lineWidth <= 0) {
            // Right after the formula, as long as no line width is known.
            const double x = box.width + gap;
            for (auto &[tag, y] : tags) {
                const double w = tag.width;
                // All tags are right-aligned in one column as wide as the widest tag.
                box.place(std::move(tag), x + tagWidth - w, y);
            }
            box.width = x + tagWidth;
            return box;
        }
        // Centred on the line while it clears the tags, else pushed left;
        // tags at the line's right edge.
        const double width = std::max(lineWidth, box.width + gap + tagWidth);
        const double x =
            std::max(0.0, std::min((width - box.width) / 2, width - tagWidth - gap - box.width));
        MathBox line;
        line.equationNumbers = box.equationNumbers;
        line.tagged = true;
        line.place(std::move(box), x, 0);
        for (auto &[tag, y] : tags) {
            const double w = tag.width;
            line.place(std::move(tag), width - w, y);
        }
        line.width = width;
        return line;
    }

private:
    // A MATH constant scaled to the given style's size.
    double c(C k, const Style &s) const { return m_font.constant(k) * s.scale(); }
    double em(const Style &s) const { return m_font.unitsPerEm() * s.scale(); }
    double axis(const Style &s) const { return c(C::AxisHeight, s); }

    // Every drawn item takes the colour in effect when it is created. Any enclosing colour group
    // therefore reaches all items built inside it.
    MathBoxItem newItem(MathBoxItem::Type type) const {
        MathBoxItem it;
        it.type = type;
        if (m_color) {
            it.hasColor = true;
            it.color = *m_color;
        }
        return it;
    }

    // The width counts the offset x. Height and depth are clamped at zero. For example, rule(0,
    // -30, 100, 40) has height 10 and depth 30.
    MathBox rule(double x, double y, double w, double h) const {
        MathBox b;
        MathBoxItem it = newItem(MathBoxItem::Rule);
        it.x = x;
        it.y = y;
        it.w = w;
        it.h = h;
        b.items.push_back(std::move(it));
        b.width = x + w;
        b.height = std::max(0.0, y + h);
        b.depth = std::max(0.0, -y);
        return b;
    }

    // ---- glyphs ---------------------------------------------------------------
    MathBox glyphBox(uint32_t glyph, const Style &s) const {
        const MathGlyphMetrics &m = m_font.metrics(glyph);
        const double k = s.scale();
        MathBox b;
        MathBoxItem it = newItem(MathBoxItem::Glyph);
        it.glyph = glyph;
        it.scale = float(k);
        b.items.push_back(std::move(it));
        b.width = m.advance * k;
        b.height = std::max(0.0, m.top * k);
        b.depth = std::max(0.0, -m.bottom * k);
        b.italic = m.italic * k;
        b.topAccent = m.topAccent * k;
        b.isChar = true;
        return b;
    }

    // Without a QGuiApplication there are no font metrics. Each UTF-16 unit is then taken as half
    // an em wide, with 0.75 em ascent and 0.25 em descent.
    MathBox fallbackText(const QString &text, MathFontVariant variant, const Style &s) const {
        // Characters the math font lacks (CJK, emoji …) come from the
        // system font, measured at a reference size of 100 px.
        MathBox b;
        double width = text.size() * 0.5 * em(s);
        double ascent = 0.75 * em(s);
        double descent = 0.25 * em(s);
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            font.setPixelSize(100);
            font.setBold(variant == MathFontVariant::Bold ||
                         variant == MathFontVariant::BoldItalic ||
                         variant == MathFontVariant::BoldSymbol);
            font.setItalic(variant == MathFontVariant::Italic ||
                           variant == MathFontVariant::BoldItalic ||
                           variant == MathFontVariant::BoldSymbol);
            const QFontMetricsF fm(font);
            // This converts the 100 px reference into font units at this style. For example, at
            // 1000 units per em in text style k is 10, so a 50 px advance becomes 500 units.
            const double k = m_font.unitsPerEm() / 100.0 * s.scale();
            width = fm.horizontalAdvance(text) * k;
            ascent = fm.ascent() * k;
            descent = fm.descent() * k;
        }
        MathBoxItem it = newItem(MathBoxItem::Text);
        it.text = text;
        it.variant = variant;
        it.scale = float(s.scale());
        b.items.push_back(std::move(it));
        b.width = width;
        b.height = ascent;
        b.depth = descent;
        return b;
    }

    // A code point the math font lacks (glyph 0) is drawn as system-font text instead.
    MathBox symbol(char32_t cp, const Style &s) const {
        if (const uint32_t g = m_font.glyph(cp))
            return glyphBox(g, s);
        return fallbackText(QString::fromUcs4(&cp, 1), MathFontVariant::Normal, s);
    }

    // Text in the math font (shaped, for kerning and ligatures), with runs the
    // font lacks taken from the system font.
    MathBox text(const QString &source, MathFontVariant variant, const Style &s) const {
        MathBox box;
        QString run;
        bool runInFont = true;
        auto flush = [&] {
            if (run.isEmpty())
                return;
            if (runInFont) {
                const double k = s.scale();
                const double x0 = box.width;
                double advance = 0;
                // Shaped positions and advances are in unscaled font units, so they are multiplied
                // by the style's scale here.
                for (const MathShapedGlyph &g : m_font.shape(run)) {
                    box.place(glyphBox(g.glyph, s), x0 + g.x * k, 0);
                    advance += g.advance;
                }
                box.width = x0 + advance * k;
            } else {
                MathBox fb = fallbackText(run, variant, s);
                const double x = box.width;
                const double fallbackWidth = fb.width;
                box.place(std::move(fb), x, 0);
                box.width = x + fallbackWidth;
            }
            run.clear();
        };
        const QList<uint> ucs = source.toUcs4();
        for (const uint u : ucs) {
            char32_t cp = u;
            // Styled variants map each character to its styled code point before the font is
            // checked. Roman and Normal keep the character as it is.
            if (variant != MathFontVariant::Roman && variant != MathFontVariant::Normal)
                cp = MathSymbols::styled(cp, variant);
            // Spaces and no-break spaces always count as in the font, so they do not split a font
            // run.
            const bool inFont = cp == 0x20 || cp == 0xA0 || m_font.glyph(cp) != 0;
            // A switch between run kinds closes the current run first. At the start, flush() does
            // nothing because the run is empty.
            if (inFont != runInFont)
                flush();
            runInFont = inFont;
            run += QString::fromUcs4(&cp, 1);
        }
        flush();
        // Even a one-character text is not a single glyph for script placement, so scripts use the
        // rules for compound bases.
        box.isChar = false;
        return box;
    }

    // ---- stretchy glyphs ------------------------------------------------------
    // A glyph at least `target` long (height+depth, or width), from the
    // variants or by assembly. The vertical result stands on y = 0.
    MathBox stretched(char32_t cp, double target, bool vertical, const Style &s,
                      bool largestFits = false) const {
        // A code point without a glyph cannot stretch and is set at its normal size.
        uint32_t g = m_font.glyph(cp);
        if (!g)
            return symbol(cp, s);
        const double k = s.scale();
        const std::vector<MathGlyphVariant> vars = m_font.variants(g, vertical);
        uint32_t chosen = g;
        bool found = false;
        // With largestFits, the first variant is always taken; after that, each variant that fits
        // within target replaces it. For example, with scaled sizes 300, 450 and 600 and a target
        // of 500, the result is 450. Whenever there are any variants, the choice is final and no
        // assembly is tried.
        if (largestFits) {
            // Wide accents: the widest variant that is not wider than the base.
            for (const MathGlyphVariant &v : vars) {
                if (v.size * k <= target || chosen == g) {
                    chosen = v.glyph;
                    found = v.size * k >= target;
                }
            }
            if (!vars.empty())
                found = true;
        } else {
            // Otherwise the first variant whose scaled size reaches target wins. For example,
            // sizes 300, 450 and 600 with a target of 500 give 600. With a target of 700 nothing
            // is found, so the glyph is assembled if the font has parts, and the 600 variant is
            // used if it has none.
            for (const MathGlyphVariant &v : vars) {
                chosen = v.glyph;
                if (v.size * k >= target) {
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            std::vector<MathGlyphPart> parts = m_font.assembly(g, vertical);
            if (!parts.empty())
                return assembly(parts, target / k, vertical, s);
        }
        MathBox b = glyphBox(chosen, s);
        return b;
    }

    // Builds a stretched glyph from the font's parts: each extender is repeated enough times to
    // reach target, and the overlap at every join is then spread evenly. The vertical result
    // stands on y = 0, and the horizontal one starts at x = 0.
    MathBox assembly(const std::vector<MathGlyphPart> &parts, double target, bool vertical,
                     const Style &s) const {
        const double minOverlap = m_font.minConnectorOverlap(vertical);
        double fixedSum = 0, extSum = 0;
        int fixedCount = 0, extCount = 0;
        for (const MathGlyphPart &p : parts) {
            if (p.extender) {
                extSum += p.fullAdvance;
                ++extCount;
            } else {
                fixedSum += p.fullAdvance;
                ++fixedCount;
            }
        }
        int reps = 0;
        // Each repeat of the extenders adds their advances less one minimum overlap each, and base
        // is the length of the fixed parts alone. For example, fixed parts totalling 600 in two
        // pieces, one extender of 500 and a minimum overlap of 100 give base 500 and growth 400. A
        // target of 1500 then needs ceil(1000 / 400) = 3 repeats.
        const double growth = extSum - extCount * minOverlap;
        if (extCount > 0 && growth > 0) {
            const double base = fixedSum - (fixedCount - 1) * minOverlap;
            if (base < target)
                reps = int(std::ceil((target - base) / growth));
            // An absurd size would mean a huge number of glyphs.
            reps = std::min(reps, 2000);
        }
        std::vector<const MathGlyphPart *> seq;
        for (const MathGlyphPart &p : parts) {
            if (p.extender) {
                for (int i = 0; i < reps; ++i)
                    seq.push_back(&p);
            } else {
                seq.push_back(&p);
            }
        }
        // This happens when every part is an extender and none was repeated.
        if (seq.empty())
            return MathBox();
        double advanceSum = 0;
        // The overlap at a join can be no longer than the shorter of the two connectors that meet
        // there. With a single glyph, the large starting value leaves no such limit.
        double maxOverlap = 1e9;
        for (size_t i = 0; i < seq.size(); ++i) {
            advanceSum += seq[i]->fullAdvance;
            if (i > 0)
                maxOverlap = std::min(maxOverlap,
                                      std::min(seq[i - 1]->endConnector, seq[i]->startConnector));
        }
        const size_t joins = seq.size() - 1;
        // An equal overlap at every join that would hit target exactly, kept between the font's
        // minimum and the connectors' limit. For example, five glyphs with a total advance of 2100
        // and a target of 1500 give 600 / 4 = 150. If the connectors allowed only 120, the result
        // would be 1620 long.
        double overlap = joins ? (advanceSum - target) / joins : 0;
        overlap = std::clamp(overlap, minOverlap, std::max(minOverlap, maxOverlap));

        const double k = s.scale();
        MathBox box;
        double pos = 0;
        for (const MathGlyphPart *p : seq) {
            MathBox gb = glyphBox(p->glyph, s);
            // Marks the piece as part of an assembly, so it is painted as one shape with the other
            // pieces.
            gb.items.front().joined = true;
            const MathGlyphMetrics &m = m_font.metrics(p->glyph);
            if (vertical) {
                // Each piece is lifted by its ink bottom, so that its ink starts at pos. The box's
                // width is the widest piece's advance.
                box.place(std::move(gb), 0, pos * k - m.bottom * k);
                box.width = std::max(box.width, m.advance * k);
            } else {
                box.place(std::move(gb), pos * k, 0);
            }
            pos += p->fullAdvance - overlap;
        }
        // Adds back the overlap subtracted after the last piece, so pos is the assembly's full
        // length.
        pos += overlap;
        if (!vertical)
            box.width = pos * k;
        return box;
    }

    // A delimiter of at least `size` total height, centred on the axis.
    MathBox delimiter(char32_t cp, double size, const Style &s) const {
        // Code point 0 is an empty delimiter: blank space 120 units wide at text size, scaled for
        // the style.
        if (cp == 0) {
            MathBox b;
            b.width = 120 * s.scale();
            return b;
        }
        MathBox d = stretched(cp, size, true, s);
        MathBox out;
        // Moves the midpoint of height and depth onto the math axis. For example, height 1200,
        // depth 0 and axis 250 give a shift of -350, so the glyph spans -350 to 850 around 250.
        const double shift = axis(s) - (d.height - d.depth) / 2;
        out.width = d.width;
        out.place(std::move(d), 0, shift);
        out.isChar = false;
        return out;
    }

    // Centres a box on the axis the same way, keeping its width and italic correction.
    MathBox centreOnAxis(MathBox b, const Style &s) const {
        MathBox out;
        const double shift = axis(s) - (b.height - b.depth) / 2;
        out.width = b.width;
        out.italic = b.italic;
        out.place(std::move(b), 0, shift);
        return out;
    }

    // ---- lists ----------------------------------------------------------------
    void collect(const MathNode *begin, const MathNode *end, Style &style,
                 std::vector<Piece> &out) {
        for (const MathNode *it = begin; it != end; ++it) {
            const MathNode &n = *it;
            switch (n.kind) {
            case Kind::Space: {
                Piece p;
                p.atomic = false;
                // An explicit space is in ems at the current style. For example, 0.5 em in script
                // style at scale 0.7 becomes 350 units when the font has 1000 units per em.
                p.box.width = n.as<MathSpace>().em * em(style);
                out.push_back(std::move(p));
                continue;
            }
            case Kind::Style: {
                // The style holds for the rest of the group only.
                Style inner{n.as<MathStyleChange>().size, style.cramped};
                collect(n.body.data(), n.body.data() + n.body.size(), inner, out);
                continue;
            }
            case Kind::Color:
                if (!n.hasSup && !n.hasSub) {
                    // Colour is transparent to spacing: its atoms join this list.
                    const std::optional<QRgb> saved = m_color;
                    m_color = n.as<MathColor>().color.rgba();
                    collect(n.body.data(), n.body.data() + n.body.size(), style, out);
                    m_color = saved;
                    continue;
                }
                break;
            default:
                break;
            }
            // Every other node becomes one atomic piece with the node's atom class.
            Piece p;
            p.atom = n.atom;
            p.box = atom(n, style);
            out.push_back(std::move(p));
        }
    }

    MathBox list(const MathList &nodes, Style style) {
        return slice(nodes.data(), nodes.data() + nodes.size(), style);
    }

    // The reserve is one piece per node, but style and colour groups may add more.
    MathBox slice(const MathNode *begin, const MathNode *end, Style style) {
        std::vector<Piece> pieces;
        pieces.reserve(size_t(end - begin));
        collect(begin, end, style, pieces);
        return packPieces(pieces, style);
    }

    MathBox packPieces(std::vector<Piece> &pieces, const Style &style);

    // ---- atoms ----------------------------------------------------------------
    bool takesLimits(const MathNode &n, const Style &s) const {
        if (n.atom != MathAtom::Op)
            return false;
        return n.limits == 1 || (n.limits == -1 && s.display());
    }

    // The order of these tests matters. Symbol operators go to bigOperator(), which handles their
    // scripts itself, before the generic limit case. Braces bypass nucleus(), and a top accent
    // over one bare character takes its scripts on the character.
    MathBox atom(const MathNode &n, const Style &s) {
        // Big operators and braces carry their scripts as limits.
        if (n.atom == MathAtom::Op && n.kind == Kind::Symbol)
            return bigOperator(n, s);
        if (n.atom == MathAtom::Op && (n.hasSup || n.hasSub) && takesLimits(n, s))
            return limits(nucleus(n, s), n, s, 0);
        if (n.kind == Kind::Brace)
            return brace(n, s);

        if ((n.hasSup || n.hasSub) && accentedChar(n))
            return accent(n, s, true);
        MathBox base = nucleus(n, s);
        if (!n.hasSup && !n.hasSub) {
            // A bare symbol with no scripts takes its italic correction into its width. With
            // scripts, scripts() uses the correction instead, to place the superscript.
            if (base.isChar && n.kind == Kind::Symbol)
                base.width += base.italic; // italic correction before what follows
            return base;
        }
        return scripts(std::move(base), n, s, 0);
    }

    MathBox nucleus(const MathNode &n, const Style &s) {
        switch (n.kind) {
        case Kind::Symbol:
            return symbol(n.cp, s);
        case Kind::Group: {
            MathBox b = list(n.body, s);
            // An operator group is treated as compound for script placement, so scripts drop
            // relative to its top and bottom.
            if (n.atom == MathAtom::Op)
                b.isChar = false;
            return b;
        }
        case Kind::Text: {
            const auto &t = n.as<MathText>();
            return text(t.text, t.variant, s);
        }
        case Kind::Fraction:
            return fraction(n, s);
        case Kind::Radical:
            return radical(n, s);
        case Kind::Delimited:
            return delimited(n, s);
        case Kind::Middle:
            // A standalone middle delimiter is sized to one em at the current style.
            return delimiter(n.cp, 1000 * s.scale(), s);
        case Kind::BigDelim: {
            static const double sizes[] = {1.2, 1.8, 2.4, 3.0};
            // Sizes 1 to 4 pick 1.2 to 3.0 em, and values outside that range are clamped. For
            // example, size 2 gives 1.8 × 0.95 = 1.71 em, or 1710 units at 1000 per em in text
            // style.
            const int i = std::clamp<int>(n.as<MathBigDelim>().size, 1, 4) - 1;
            return delimiter(n.cp, sizes[i] * em(s) * 0.95, s);
        }
        case Kind::Accent:
            return accent(n, s);
        case Kind::Overline: {
            // The body is cramped. The rule goes a gap above the body's top. Extra ascender is
            // then added above the rule, and placing the body afterwards cannot shrink that
            // height.
            MathBox body = list(n.body, s.crampedStyle());
            const double gap = c(C::OverbarVerticalGap, s);
            const double t = c(C::OverbarRuleThickness, s);
            MathBox out;
            out.width = body.width;
            out.place(rule(0, body.height + gap, body.width, t), 0, 0);
            out.height += c(C::OverbarExtraAscender, s);
            out.place(std::move(body), 0, 0);
            return out;
        }
        case Kind::Underline: {
            MathBox body = list(n.body, s);
            const double gap = c(C::UnderbarVerticalGap, s);
            const double t = c(C::UnderbarRuleThickness, s);
            MathBox out;
            out.width = body.width;
            // The rule goes a gap below the body's depth, and extra descender is added beneath it.
            out.place(rule(0, -body.depth - gap - t, body.width, t), 0, 0);
            out.depth += c(C::UnderbarExtraDescender, s);
            out.place(std::move(body), 0, 0);
            return out;
        }
        case Kind::Stack:
            return stack(n, s);
        case Kind::XArrow:
            return xarrow(n, s);
        case Kind::Array:
            return array(*n.as<MathArrayPtr>(), s);
        case Kind::Color: {
            const std::optional<QRgb> saved = m_color;
            m_color = n.as<MathColor>().color.rgba();
            MathBox b = list(n.body, s);
            m_color = saved;
            return b;
        }
        case Kind::Phantom: {
            const auto &keep = n.as<MathPhantom>();
            MathBox b = list(n.body, s);
            // A phantom draws nothing. It keeps its height and depth, or its width, only when told
            // to.
            b.items.clear();
            if (!keep.keepHeight)
                b.height = b.depth = 0;
            if (!keep.keepWidth)
                b.width = 0;
            b.isChar = false;
            return b;
        }
        case Kind::Smash: {
            MathBox b = list(n.body, s);
            // A smash keeps its items and width but takes up no height or depth.
            b.height = b.depth = 0;
            b.isChar = false;
            return b;
        }
        case Kind::Lap: {
            MathBox b = list(n.body, s);
            const int8_t side = n.as<MathLap>().side;
            // A negative side laps to the left and zero centres the content. The result's width
            // stays 0, so the content overlaps its neighbours.
            const double dx = side < 0 ? -b.width : side == 0 ? -b.width / 2 : 0;
            MathBox out;
            out.place(std::move(b), dx, 0);
            return out;
        }
        case Kind::Rule: {
            const auto &r = n.as<MathRule>();
            // A rule's width and height are in ems, and it rises from the baseline.
            return rule(0, 0, r.width * em(s), r.height * em(s));
        }
        case Kind::Framed:
            return framed(n, s);
        case Kind::Not:
            return negation(n, s);
        case Kind::Dots:
            return dots(n.cp, s);
        case Kind::Cancel:
            return cancel(n, s);
        case Kind::Link:
            return link(n, s);
        // Spaces and style changes are handled in collect(), and braces in atom(), so none of them
        // reaches this switch.
        case Kind::Space:
        case Kind::Style:
        case Kind::Brace:
            return MathBox();
        }
        return MathBox();
    }

    // ---- scripts (rule 18) ----------------------------------------------------
    // `subShiftLeft` tucks the subscript under an operator's overhang.
    MathBox scripts(MathBox base, const MathNode &n, const Style &s, double subShiftLeft) {
        const Style supStyle = s.sup();
        const Style subStyle = s.sub();
        // The font's primes are drawn raised already: leading primes of a
        // superscript follow the nucleus at its own size.
        // On a taller compound nucleus they rise as superscripts instead.
        size_t primes = 0;
        // Leading prime characters (U+2032 to U+2034 and U+2057) count only on a single-glyph
        // base, and only while each is a bare symbol. For example, in f^{′′2} two primes follow f
        // at f's size, and only the 2 becomes a superscript.
        while (n.hasSup && base.isChar && primes < n.sup.size() &&
               n.sup[primes].kind == Kind::Symbol && !n.sup[primes].hasSup &&
               !n.sup[primes].hasSub &&
               ((n.sup[primes].cp >= 0x2032 && n.sup[primes].cp <= 0x2034) ||
                n.sup[primes].cp == 0x2057))
            ++primes;
        // A superscript made only of primes leaves no superscript.
        const bool hasSup = n.hasSup && primes < n.sup.size();
        MathBox sup, sub;
        if (hasSup)
            sup = slice(n.sup.data() + primes, n.sup.data() + n.sup.size(), supStyle);
        if (n.hasSub)
            sub = list(n.sub, subStyle);
        double subX = -1; // a subscript goes under the primes
        if (primes > 0) {
            // A subscript goes under the primes, at the base's own width rather than after them.
            subX = base.width;
            MathBox p = slice(n.sup.data(), n.sup.data() + primes, s);
            const double x = base.width + (base.isChar ? base.italic : 0);
            const double w = p.width;
            MathBox joined;
            joined.isChar = base.isChar;
            joined.place(std::move(base), 0, 0);
            joined.place(std::move(p), x, 0);
            joined.width = x + w;
            base = std::move(joined);
            // A base with only primes and nothing else gets no space after scripts.
            if (!hasSup && !n.hasSub)
                return base;
        }
        // A prime-joined base stays a single glyph, so the shifts below still use the rules for a
        // character.
        const bool isChar = base.isChar;
        double u = 0, v = 0;
        // The superscript rises to the largest of three limits: the standard shift (the cramped
        // one when cramped), the base's top less the drop (on compound bases only), and its own
        // depth above the bottom minimum. For example, a text shift of 363 becomes about 413 in
        // display style.
        if (hasSup) {
            // TeX raises superscripts further in display style (its sup1 over
            // sup2); the MATH table only knows the text-style shift.
            const double shiftUp = s.display() ? c(C::SuperscriptShiftUp, s) * kDisplaySupRatio
                                               : c(C::SuperscriptShiftUp, s);
            u = std::max({s.cramped ? c(C::SuperscriptShiftUpCramped, s) : shiftUp,
                          isChar ? 0.0 : base.height - c(C::SuperscriptBaselineDropMax, s),
                          sup.depth + c(C::SuperscriptBottomMin, s)});
        }
        // The subscript drops at least the standard shift. On a compound base, it also drops at
        // least the base's depth plus the minimum baseline drop.
        if (n.hasSub) {
            v = std::max(c(C::SubscriptShiftDown, s),
                         isChar ? 0.0 : base.depth + c(C::SubscriptBaselineDropMin, s));
            // A subscript alone must keep its top below SubscriptTopMax.
            if (!hasSup)
                v = std::max(v, sub.height - c(C::SubscriptTopMax, s));
        }
        // With both scripts, the subscript is first lowered until the gap between them reaches the
        // minimum. If the superscript's bottom is still below SuperscriptBottomMaxWithSubscript,
        // both are raised together. For example, u 400, superscript depth 50 and a maximum of 380
        // give a lift of 30: u becomes 430 and v shrinks by 30.
        if (hasSup && n.hasSub) {
            const double gap = (u - sup.depth) - (sub.height - v);
            const double minGap = c(C::SubSuperscriptGapMin, s);
            if (gap < minGap)
                v += minGap - gap;
            const double lift = c(C::SuperscriptBottomMaxWithSubscript, s) - (u - sup.depth);
            if (lift > 0) {
                u += lift;
                v -= lift;
            }
        }
        MathBox out;
        const double baseWidth = base.width;
        const double italic = isChar ? base.italic : 0;
        out.place(std::move(base), 0, 0);
        double width = baseWidth;
        if (hasSup) {
            // The superscript follows the italic correction of a single-glyph base. The subscript
            // starts subShiftLeft back from the base's width, under an operator's overhang.
            const double x = baseWidth + italic;
            const double w = sup.width;
            out.place(std::move(sup), x, u);
            width = std::max(width, x + w);
        }
        if (n.hasSub) {
            const double x = (subX >= 0 ? subX : baseWidth) - subShiftLeft;
            const double w = sub.width;
            out.place(std::move(sub), x, -v);
            width = std::max(width, x + w);
        }
        // SpaceAfterScript is added after both scripts, whichever reaches further right.
        out.width = width + c(C::SpaceAfterScript, s);
        return out;
    }

    // Limits above and below, centred, shifted by half the italic correction.
    MathBox limits(MathBox base, const MathNode &n, const Style &s, double italic) {
        MathBox sup, sub;
        if (n.hasSup)
            sup = list(n.sup, s.sup());
        if (n.hasSub)
            sub = list(n.sub, s.sub());
        const double width = std::max({base.width, n.hasSup ? sup.width + italic / 2 : 0.0,
                                       n.hasSub ? sub.width + italic / 2 : 0.0});
        MathBox out;
        const double baseHeight = base.height, baseDepth = base.depth;
        out.place(std::move(base), (width - base.width) / 2, 0);
        if (n.hasSup) {
            // The upper limit's baseline rises at least UpperLimitBaselineRiseMin above the base's
            // top, and its bottom stays at least UpperLimitGapMin clear of it. The lower limit
            // mirrors this below.
            const double y = baseHeight + std::max(c(C::UpperLimitBaselineRiseMin, s),
                                                   c(C::UpperLimitGapMin, s) + sup.depth);
            const double w = sup.width;
            out.place(std::move(sup), (width - w) / 2 + italic / 2, y);
        }
        if (n.hasSub) {
            const double y = baseDepth + std::max(c(C::LowerLimitBaselineDropMin, s),
                                                  c(C::LowerLimitGapMin, s) + sub.height);
            const double w = sub.width;
            out.place(std::move(sub), (width - w) / 2 - italic / 2, -y);
        }
        out.width = width;
        return out;
    }

    // In display style, the operator takes its first vertical variant at least
    // DisplayOperatorMinHeight tall, or its largest variant if none is. In other styles it keeps
    // its normal size. Either way, it is centred on the axis and treated as compound.
    MathBox bigOperator(const MathNode &n, const Style &s) {
        const uint32_t g0 = m_font.glyph(n.cp);
        MathBox glyph;
        if (g0 && s.display()) {
            uint32_t chosen = g0;
            for (const MathGlyphVariant &v : m_font.variants(g0, true)) {
                chosen = v.glyph;
                if (v.size >= m_font.constant(C::DisplayOperatorMinHeight))
                    break;
            }
            glyph = glyphBox(chosen, s);
        } else {
            glyph = symbol(n.cp, s);
        }
        // The italic correction is read before centring on the axis, for the limits' slant or the
        // subscript's tuck.
        const double italic = glyph.italic;
        MathBox op = centreOnAxis(std::move(glyph), s);
        op.isChar = false;
        if (takesLimits(n, s))
            return (n.hasSup || n.hasSub) ? limits(std::move(op), n, s, italic) : op;
        if (!n.hasSup && !n.hasSub)
            return op;
        // Scripts beside an integral: the upper one after the glyph, the lower
        // one tucked under its overhang; the glyph is a box, so they drop to
        // its top and bottom (rule 18a).
        op.isChar = false;
        return scripts(std::move(op), n, s, italic);
    }

    struct Ink {
        double left = 0, right = 0, top = 0, bottom = 0;
    };
    // The ink extent of the glyphs and rules of a box.
    Ink ink(const MathBox &b) const {
        Ink k{1e18, -1e18, -1e18, 1e18};
        for (const MathBoxItem &it : b.items) {
            if (it.type == MathBoxItem::Glyph) {
                const MathGlyphMetrics &m = m_font.metrics(it.glyph);
                k.left = std::min(k.left, it.x + m.left * it.scale);
                k.right = std::max(k.right, it.x + m.right * it.scale);
                k.top = std::max(k.top, it.y + m.top * it.scale);
                k.bottom = std::min(k.bottom, it.y + m.bottom * it.scale);
            } else if (it.type == MathBoxItem::Rule) {
                k.left = std::min(k.left, it.x);
                k.right = std::max(k.right, it.x + it.w);
                k.top = std::max(k.top, it.y + it.h);
                k.bottom = std::min(k.bottom, it.y);
            }
        }
        if (k.left > k.right)
            return Ink{0, b.width, b.height, -b.depth};
        return k;
    }

    MathBox brace(const MathNode &n, const Style &s) {
        MathBox body = list(n.body, s);
        // A horizontal brace is stretched to the body's width. It sits 0.1 em from the body,
        // measured from the brace's ink rather than its box, so the visible gap is the same for
        // any brace glyph.
        MathBox br = stretched(n.cp, body.width, false, s);
        const Ink k = ink(br);
        const double gap = 0.1 * em(s);
        const double bodyW = body.width, brW = br.width;
        const double bodyH = body.height, bodyD = body.depth;
        const double width = std::max(bodyW, brW);
        MathBox out;
        out.place(std::move(body), (width - bodyW) / 2, 0);
        const double y = n.as<MathBrace>().over ? bodyH + gap - k.bottom : -(bodyD + gap) - k.top;
        out.place(std::move(br), (width - brW) / 2, y);
        out.width = width;
        if (!n.hasSup && !n.hasSub)
            return out;
        // Labels of a brace sit on its far side, like limits.
        return limits(std::move(out), n, s, 0);
    }

    // ---- fractions (rule 15) --------------------------------------------------
    MathBox fraction(const MathNode &n, const Style &outer) {
        const auto &f = n.as<MathFraction>();
        Style s = outer;
        if (f.style >= 0)
            s = Style{MathStyleSize(f.style), outer.cramped};
        const bool display = s.display();
        const Style numStyle = f.continued ? Style{MathStyleSize::Display, false} : s.numerator();
        const Style denStyle = f.continued ? Style{MathStyleSize::Display, true} : s.denominator();
        MathBox num = list(n.body, numStyle);
        MathBox den = list(f.denominator, denStyle);
        if (f.continued) {
            // \cfrac: continued fractions keep a strut in every numerator.
            num.height = std::max(num.height, 0.84 * em(s));
            den.height = std::max(den.height, 0.84 * em(s));
        }
        const double a = axis(s);
        double u, v;
        if (f.rule) {
            const double t = c(C::FractionRuleThickness, s);
            u = display ? c(C::FractionNumeratorDisplayStyleShiftUp, s)
                        : c(C::FractionNumeratorShiftUp, s);
            v = display ? c(C::FractionDenominatorDisplayStyleShiftDown, s)
                        : c(C::FractionDenominatorShiftDown, s);
            const double numGap =
                display ? c(C::FractionNumDisplayStyleGapMin, s) : c(C::FractionNumeratorGapMin, s);
            const double denGap = display ? c(C::FractionDenomDisplayStyleGapMin, s)
                                          : c(C::FractionDenominatorGapMin, s);
            // The gaps are measured from the rule's edges, which lie t/2 either side of the axis.
            // For example, u 700, numerator depth 100, axis 250 and t 40 leave 600 − 270 = 330
            // above the rule. Only a gap short of the minimum moves a part.
            const double gapAbove = (u - num.depth) - (a + t / 2);
            if (gapAbove < numGap)
                u += numGap - gapAbove;
            const double gapBelow = (a - t / 2) - (den.height - v);
            if (gapBelow < denGap)
                v += denGap - gapBelow;
        } else {
            u = display ? c(C::StackTopDisplayStyleShiftUp, s) : c(C::StackTopShiftUp, s);
            v = display ? c(C::StackBottomDisplayStyleShiftDown, s) : c(C::StackBottomShiftDown, s);
            const double minGap = display ? c(C::StackDisplayStyleGapMin, s) : c(C::StackGapMin, s);
            // Without a rule, a shortfall is split evenly between the two parts. For example, a
            // gap of 100 against a minimum of 300 moves each part 100 further out.
            const double gap = (u - num.depth) - (den.height - v);
            if (gap < minGap) {
                u += (minGap - gap) / 2;
                v += (minGap - gap) / 2;
            }
        }
        // The padding uses the outer style's scale, not that of a fixed inner style.
        const double pad = 120 * outer.scale(); // the null delimiters around a fraction
        const double inner = std::max(num.width, den.width);
        MathBox frac;
        const double numW = num.width, denW = den.width;
        auto xFor = [&](double w) {
            // A continued fraction may align its parts left (align < 0) or right (align > 0)
            // within the wider part's width. Every other fraction centres them.
            if (f.continued && f.align < 0)
                return pad;
            if (f.continued && f.align > 0)
                return pad + inner - w;
            return pad + (inner - w) / 2;
        };
        frac.place(std::move(num), xFor(numW), u);
        frac.place(std::move(den), xFor(denW), -v);
        if (f.rule) {
            const double t = c(C::FractionRuleThickness, s);
            frac.place(rule(pad, a - t / 2, inner, t), 0, 0);
        }
        frac.width = inner + 2 * pad;
        if (!f.left && !f.right)
            return frac;
        // \binom and friends: delimiters of a fixed size per style.
        const double size = display ? 2.39 * em(s) : 1.2 * em(s);
        MathBox out;
        MathBox l = delimiter(f.left, size, s);
        MathBox r = delimiter(f.right, size, s);
        const double lw = l.width, fw = frac.width - 2 * pad, rw = r.width;
        out.place(std::move(l), 0, 0);
        out.place(std::move(frac), lw - pad, 0);
        out.place(std::move(r), lw + fw, 0);
        out.width = lw + fw + rw;
        return out;
    }

    // ---- radicals (rule 11) ---------------------------------------------------
    MathBox radical(const MathNode &n, const Style &s) {
        MathBox body = list(n.body, s.crampedStyle());
        const double t = c(C::RadicalRuleThickness, s);
        double gap =
            s.display() ? c(C::RadicalDisplayStyleVerticalGap, s) : c(C::RadicalVerticalGap, s);
        const double target = body.height + body.depth + gap + t;
        MathBox surd = stretched(0x221A, target, true, s);
        const double total = surd.height + surd.depth;
        // For example, a target of 1000 and a surd of 1200 add 100 to the gap.
        if (total > target)
            gap += (total - target) / 2;
        // The surd's top meets the top of the rule, and the rule's bottom sits gap above the body.
        const double surdShift = body.height + gap + t - surd.height;
        const double surdW = surd.width;
        const double surdBottom = surdShift - surd.depth;

        MathBox index;
        double indexX = 0, surdX = 0;
        const MathList &indexList = n.as<MathRadical>().index;
        const bool hasIndex = !indexList.empty();
        // The index is set in scriptscript style. A negative kern after it tucks the surd under
        // it. If that would put the surd left of 0, everything moves right: for example, kerns of
        // 278 and −556 with an index 200 wide give surdX −78, so the index moves to 356 and the
        // surd to 0.
        if (hasIndex) {
            index = list(indexList, Style{MathStyleSize::ScriptScript, false});
            const double before = c(C::RadicalKernBeforeDegree, s);
            const double after = c(C::RadicalKernAfterDegree, s);
            indexX = before;
            surdX = before + index.width + after;
            if (surdX < 0) {
                indexX -= surdX;
                surdX = 0;
            }
        }
        MathBox out;
        out.place(std::move(surd), surdX, surdShift);
        const double bodyW = body.width;
        out.place(std::move(body), surdX + surdW, 0);
        out.place(rule(surdX + surdW, surdBottom + total - t, bodyW, t), 0, 0);
        out.height = std::max(out.height, surdBottom + total + c(C::RadicalExtraAscender, s));
        if (hasIndex) {
            // The raise percentage is read unscaled and taken of the surd's full height. For
            // example, 60 with a total of 1200 puts the index's ink bottom 720 above the surd's
            // bottom.
            const double raise = c(C::RadicalDegreeBottomRaisePercent, Style{}) / 100.0 * total;
            out.place(std::move(index), indexX, surdBottom + raise + index.depth);
        }
        out.width = surdX + surdW + bodyW;
        return out;
    }

    // ---- delimiters (rule 19) -------------------------------------------------
    double delimiterSize(double height, double depth, const Style &s) const {
        const double a = axis(s);
        const double delta = std::max(height - a, depth + a);
        return std::max(delta * 2 * 0.901, 2 * delta - 0.5 * em(s));
    }

    MathBox delimited(const MathNode &n, const Style &s) {
        // \middle splits the body into parts laid out on their own.
        std::vector<MathBox> parts;
        std::vector<char32_t> middles;
        const MathNode *begin = n.body.data();
        const MathNode *end = begin + n.body.size();
        const MathNode *from = begin;
        // The body is split at each middle delimiter, and each part is laid out on its own, so
        // spacing does not run across a split. The loop runs once more at end, to close the last
        // part.
        for (const MathNode *it = begin;; ++it) {
            if (it == end || it->kind == Kind::Middle) {
                parts.push_back(slice(from, it, s));
                if (it == end)
                    break;
                middles.push_back(it->cp);
                from = it + 1;
            }
        }
        double h = 0, d = 0;
        for (const MathBox &p : parts) {
            h = std::max(h, p.height);
            d = std::max(d, p.depth);
        }
        // Every delimiter, the middle ones included, has the size that fits the tallest and
        // deepest part.
        const double size = delimiterSize(h, d, s);
        MathBox out;
        auto append = [&](MathBox b) {
            const double x = out.width;
            const double w = b.width;
            out.place(std::move(b), x, 0);
            out.width = x + w;
        };
        const auto &delims = n.as<MathDelimited>();
        append(delimiter(delims.left, size, s));
        for (size_t i = 0; i < parts.size(); ++i) {
            append(std::move(parts[i]));
            if (i < middles.size())
                append(delimiter(middles[i], size, s));
        }
        append(delimiter(delims.right, size, s));
        return out;
    }

    // ---- accents --------------------------------------------------------------
    // The single character under an accent that scripts attach to (TeX's
    // rule 12), or null.
    static const MathNode *accentedChar(const MathNode &n) {
        if (n.kind != Kind::Accent || n.as<MathAccent>().under || n.body.size() != 1)
            return nullptr;
        const MathNode &c = n.body.front();
        return c.kind == Kind::Symbol && !c.hasSup && !c.hasSub ? &c : nullptr;
    }

    // With `withScripts`, the node's scripts go on the accented character
    // itself, as on the bare character, and the accent stays where it was.
    MathBox accent(const MathNode &n, const Style &s, bool withScripts = false) {
        const auto &shape = n.as<MathAccent>();
        const MathNode *single = withScripts ? accentedChar(n) : nullptr;
        // The base is cramped, as TeX sets the accentee.
        MathBox base =
            single ? symbol(single->cp, s.crampedStyle()) : list(n.body, s.crampedStyle());
        const uint32_t g = m_font.glyph(n.cp);
        MathBox acc;
        // Stretchy accents reach at least the base's width, and wide ones take the widest variant
        // that is not wider. Others use the plain glyph, or fallback text when the font has none.
        if (shape.stretchy)
            acc = stretched(n.cp, base.width, false, s);
        else if (shape.wide)
            acc = stretched(n.cp, base.width, false, s, true);
        else
            acc = g ? glyphBox(g, s) : symbol(n.cp, s);
        // Centre of the accent's ink.
        double inkLeft = 1e9, inkRight = -1e9, inkTop = -1e9, inkBottom = 1e9;
        for (const MathBoxItem &it : acc.items) {
            if (it.type != MathBoxItem::Glyph)
                continue;
            const MathGlyphMetrics &m = m_font.metrics(it.glyph);
            inkLeft = std::min(inkLeft, it.x + m.left * it.scale);
            inkRight = std::max(inkRight, it.x + m.right * it.scale);
            inkTop = std::max(inkTop, it.y + m.top * it.scale);
            inkBottom = std::min(inkBottom, it.y + m.bottom * it.scale);
        }
        // An accent with no glyph ink, such as fallback text, uses its box instead.
        if (inkLeft > inkRight) {
            inkLeft = 0;
            inkRight = acc.width;
            inkTop = acc.height;
            inkBottom = 0;
        }
        // A single-glyph base gives its own top accent attachment point, for normal accents only.
        // Every other case centres on the base.
        const double attach = (base.isChar && base.topAccent >= 0 && !shape.wide && !shape.stretchy)
                                  ? base.topAccent
                                  : base.width / 2;
        const double dx = attach - (inkLeft + inkRight) / 2;
        MathBox out;
        const double baseH = base.height, baseD = base.depth;
        const bool wasChar = base.isChar && !single;
        const double italic = base.italic;
        // Scripts attach to the character itself. The accent is still placed from the height and
        // depth measured before the scripts were added.
        if (single)
            base = scripts(std::move(base), n, s.crampedStyle(), 0);
        const double baseW = base.width;
        out.place(std::move(base), 0, 0);
        if (shape.under) {
            // An under accent's ink top sits 0.08 em below the base's depth.
            const double gap = 0.08 * em(s);
            out.place(std::move(acc), dx, -baseD - gap - inkTop);
        } else {
            // An accent sits over a base of AccentBaseHeight, and only a taller base raises it.
            // For example, a base 683 high with an accent base height of 450 raises the accent
            // 233. A shorter base raises it by 0.
            const double shift = baseH - std::min(baseH, c(C::AccentBaseHeight, s));
            out.place(std::move(acc), dx, shift);
        }
        out.width = baseW;
        // The italic correction passes on only when the base was a bare character without scripts.
        out.italic = wasChar ? italic : 0;
        (void)inkBottom;
        return out;
    }

    // ---- stacks and arrows ----------------------------------------------------
    MathBox stack(const MathNode &n, const Style &s) {
        const auto &stack = n.as<MathStack>();
        MathBox base = list(n.body, s);
        MathBox other = list(stack.other, stack.over ? s.sup() : s.sub());
        const double width = std::max(base.width, other.width);
        MathBox out;
        const double bw = base.width, ow = other.width;
        const double bh = base.height, bd = base.depth;
        out.place(std::move(base), (width - bw) / 2, 0);
        if (stack.over) {
            // A stacked script over the base needs only half the gap that a limit needs.
            const double y = bh + std::max(c(C::UpperLimitBaselineRiseMin, s),
                                           c(C::UpperLimitGapMin, s) * 0.5 + other.depth);
            out.place(std::move(other), (width - ow) / 2, y);
        } else {
            const double y = bd + std::max(c(C::LowerLimitGapMin, s) * 0.5 + other.height,
                                           c(C::SubscriptShiftDown, s));
            out.place(std::move(other), (width - ow) / 2, -y);
        }
        out.width = width;
        return out;
    }

    // The arrow stretches to hold the wider label plus half an em, or to the requested minimum
    // width in ems, whichever is larger.
    MathBox xarrow(const MathNode &n, const Style &s) {
        MathBox above = list(n.body, s.sup());
        const MathList &belowList = n.as<MathXArrow>().below;
        MathBox below = list(belowList, s.sub());
        const double pad = 0.5 * em(s);
        const double target =
            std::max({above.width + pad, below.width + pad, n.as<MathXArrow>().minWidth * em(s)});
        MathBox arrow;
        // '=' is drawn as two rules 0.22 em apart, centred on the axis, rather than as a glyph.
        if (n.cp == '=') {
            const double t = c(C::FractionRuleThickness, s);
            const double a = axis(s);
            arrow.place(rule(0, a + 0.11 * em(s) - t / 2, target, t), 0, 0);
            arrow.place(rule(0, a - 0.11 * em(s) - t / 2, target, t), 0, 0);
            arrow.width = target;
        } else {
            arrow = stretched(n.cp, target, false, s);
        }
        const double width = std::max(arrow.width, std::max(above.width, below.width));
        const double aw = arrow.width, ah = arrow.height, ad = arrow.depth;
        const double gap = 0.12 * em(s);
        MathBox out;
        out.place(std::move(arrow), (width - aw) / 2, 0);
        const double abw = above.width, blw = below.width;
        out.place(std::move(above), (width - abw) / 2, ah + gap + above.depth);
        // The upper label is always placed, even if empty. The lower one is placed only if the
        // node has one.
        if (!belowList.empty())
            out.place(std::move(below), (width - blw) / 2, -(ad + gap + below.height));
        out.width = width;
        // Thin room on both sides, as the label hangs over the arrow.
        MathBox padded;
        padded.place(std::move(out), 0.1 * em(s), 0);
        padded.width = width + 0.2 * em(s);
        return padded;
    }

    // ---- boxes ----------------------------------------------------------------
    MathBox framed(const MathNode &n, const Style &s) {
        // The background item goes in first, so it is painted below the frame and the body. The
        // frame's rules take the frame colour if that colour has any opacity, and the current
        // colour if not.
        const auto &colors = n.as<MathFrame>();
        MathBox body = list(n.body, s);
        const double pad = 0.3 * em(s);
        const double t = 0.04 * em(s);
        const bool frame = colors.frame.isValid();
        // Without a valid frame colour, nothing is drawn round the box, and the box loses the
        // frame's thickness on each side.
        const double edge = frame ? t : 0;
        const double w = body.width + 2 * pad + 2 * edge;
        const double top = body.height + pad + edge;
        const double bottom = -(body.depth + pad + edge);
        MathBox out;
        if (colors.background.isValid()) {
            MathBoxItem bg = newItem(MathBoxItem::Background);
            bg.hasColor = true;
            bg.color = colors.background.rgba();
            bg.x = 0;
            bg.y = bottom;
            bg.w = w;
            bg.h = top - bottom;
            out.items.push_back(std::move(bg));
        }
        if (frame) {
            const std::optional<QRgb> saved = m_color;
            if (colors.frame.alpha() != 0)
                m_color = colors.frame.rgba();
            out.place(rule(0, bottom, w, t), 0, 0);
            out.place(rule(0, top - t, w, t), 0, 0);
            out.place(rule(0, bottom, t, top - bottom), 0, 0);
            out.place(rule(w - t, bottom, t, top - bottom), 0, 0);
            m_color = saved;
        }
        out.place(std::move(body), pad + edge, 0);
        out.width = w;
        out.height = std::max(out.height, top);
        out.depth = std::max(out.depth, -bottom);
        return out;
    }

    // U+0338 is the long solidus that overlays a character. Its ink is centred on the result's
    // width and on the axis, whatever its box says. The result is at least as wide as the slash's
    // ink.
    MathBox negation(const MathNode &n, const Style &s) {
        MathBox body = list(n.body, s);
        MathBox slash = symbol(0x338, s);
        const MathGlyphMetrics &m = m_font.metrics(m_font.glyph(0x338));
        const double inkW = (m.right - m.left) * s.scale();
        const double width = std::max(body.width, inkW);
        const double bw = body.width;
        MathBox out;
        out.place(std::move(body), (width - bw) / 2, 0);
        // Centre the slash's ink on the box and on the axis.
        const double dx = width / 2 - (m.left + m.right) / 2 * s.scale();
        const double dy = axis(s) - (m.top + m.bottom) / 2 * s.scale();
        out.place(std::move(slash), dx, dy);
        out.width = width;
        return out;
    }

    // Dots built as TeX's macros build them from periods, so that they have
    // its widths and heights: \ldots and \cdots three dots with thin spaces,
    // \vdots and \ddots tall enough to open up the rows around them.
    MathBox dots(char32_t cp, const Style &s) const {
        // mu is an eighteenth of an em. For example, at 1000 units per em, 3 mu is about 167.
        const double e = em(s);
        const double mu = e / 18;
        MathBox out;
        auto dot = [&](char32_t which, double x, double y) {
            MathBox d = symbol(which, s);
            const double w = d.width;
            out.place(std::move(d), x, y);
            return x + w;
        };
        switch (cp) {
        // Three dots at 0, 0.4 and 0.8 em. The height is raised 0.6 em over the top dot, as TeX's
        // kern adds.
        case 0x22EE: { // \vdots: 4pt apart under a 6pt kern
            const double x = 0;
            dot('.', x, 0);
            dot('.', x, 0.4 * e);
            out.width = dot('.', x, 0.8 * e);
            out.height += 0.6 * e;
            break;
        }
        // Three dots falling 0.3 em each from 0.7 em, with 2 mu between them and mu at each end.
        // After the first dot, another 0.7 em is added to the height.
        case 0x22F1: { // \ddots: falling from 7pt with a 7pt kern above
            double x = mu;
            x = dot('.', x, 0.7 * e) + 2 * mu;
            out.height += 0.7 * e;
            x = dot('.', x, 0.4 * e) + 2 * mu;
            out.width = dot('.', x, 0.1 * e) + mu;
            break;
        }
        // \cdots uses the centred dot operator, and every other code point gets baseline periods.
        // Two thin spaces separate the three dots, except in script styles.
        default: { // \ldots, \cdots: punctuation, thin-spaced outside scripts
            const char32_t which = cp == 0x22EF ? 0x22C5 : '.';
            const double thin = s.script() ? 0 : 3 * mu;
            double x = 0;
            for (int i = 0; i < 3; ++i)
                x = dot(which, x, 0) + (i < 2 ? thin : 0);
            out.width = x;
            break;
        }
        }
        return out;
    }

    // Up and down strokes run corner to corner, reaching 0.15 em past the body's top and bottom.
    // Height and depth grow to take them in. The across stroke is a rule on the axis, as thick as
    // a fraction bar.
    MathBox cancel(const MathNode &n, const Style &s) {
        const auto &strokes = n.as<MathCancel>();
        MathBox body = list(n.body, s);
        const double w = body.width, h = body.height, d = body.depth;
        MathBox out;
        out.place(std::move(body), 0, 0);
        auto line = [&](double x0, double y0, double x1, double y1) {
            MathBoxItem it = newItem(MathBoxItem::Line);
            it.x = x0;
            it.y = y0;
            it.w = x1 - x0;
            it.h = y1 - y0;
            // The stroke's thickness follows the style's size through scale.
            it.scale = float(s.scale());
            out.items.push_back(std::move(it));
        };
        // The strokes reach past the ink, so that they read as crossing it out.
        const double pad = 0.15 * em(s);
        if (strokes.up)
            line(0, -d - pad, w, h + pad);
        if (strokes.down)
            line(0, h + pad, w, -d - pad);
        if (strokes.up || strokes.down) {
            out.height = std::max(out.height, h + pad);
            out.depth = std::max(out.depth, d + pad);
        }
        if (strokes.across) {
            const double t = c(C::FractionRuleThickness, s);
            out.place(rule(0, axis(s) - t / 2, w, t), 0, 0);
        }
        out.width = w;
        return out;
    }

    // Link text: underlined, with its area recorded for the view to open.
    MathBox link(const MathNode &n, const Style &s) {
        MathBox body = list(n.body, s);
        const double t = c(C::UnderbarRuleThickness, s);
        const double w = body.width;
        MathBox out;
        out.place(std::move(body), 0, 0);
        const double under = -std::max(out.depth, 0.1 * em(s)) - t;
        out.place(rule(0, under, w, t), 0, 0);
        out.width = w;
        MathBoxItem area = newItem(MathBoxItem::Link);
        area.y = -out.depth;
        area.w = w;
        area.h = out.height + out.depth;
        area.text = n.as<MathLink>().url;
        out.items.push_back(std::move(area));
        return out;
    }

    // ---- arrays ---------------------------------------------------------------
    // A rule of the array, solid or as dashes along its length.
    MathBox arrayRule(double x, double y, double w, double h, bool dashed, const Style &s) const {
        if (!dashed)
            return rule(x, y, w, h);
        const bool across = w >= h;
        const double length = across ? w : h;
        // Dashes at both ends, the gaps evened out between them.
        const double dash = std::min(0.2 * em(s), length);
        const int count = std::max(1, int(std::lround((length + 0.15 * em(s)) / (0.35 * em(s)))));
        const double period = count > 1 ? (length - dash) / (count - 1) : 0;
        MathBox out;
        for (int i = 0; i < count; ++i) {
            const double at = i * period;
            out.place(across ? rule(x + at, y, dash, h) : rule(x, y + length - at - dash, w, dash),
                      0, 0);
        }
        out.width = x + w;
        return out;
    }

    // `baselines`, when given, receives each row's baseline in the result.
    MathBox array(const MathArray &arr, const Style &s, std::vector<double> *baselines = nullptr) {
        // Cells default to text style. A cellStyle of −2 inherits the outer style, and values from
        // 0 up choose a size.
        Style cell{MathStyleSize::Text, false};
        if (arr.cellStyle == -2)
            cell = s;
        else if (arr.cellStyle >= 0)
            cell = Style{MathStyleSize(arr.cellStyle), false};
        // Script-size matrices stay script-size inside scripts.
        if (cell.size < s.size && arr.cellStyle != int(MathStyleSize::Display))
            cell.size = s.size;
        if (s.script() && arr.cellStyle == int(MathStyleSize::Display))
            cell.size = s.size;
        const double cellEm = em(cell);
        size_t cols = 0;
        for (const auto &row : arr.rows)
            cols = std::max(cols, row.size());
        std::vector<std::vector<MathBox>> boxes;
        boxes.reserve(arr.rows.size());
        std::vector<double> colW(cols, 0), rowH, rowD;
        for (const auto &row : arr.rows) {
            std::vector<MathBox> line;
            line.reserve(row.size());
            // Every row is at least a strut of 1.2 em times the stretch factor, split 70/30 above
            // and below the baseline. For example, stretch 1 at 1000 units per em gives 840 and
            // 360.
            double h = 0.7 * 1.2 * arr.stretch * cellEm, d = 0.3 * 1.2 * arr.stretch * cellEm;
            for (size_t c = 0; c < row.size(); ++c) {
                MathBox b = list(row[c], cell);
                colW[c] = std::max(colW[c], b.width);
                h = std::max(h, b.height);
                d = std::max(d, b.depth);
                line.push_back(std::move(b));
            }
            rowH.push_back(h);
            rowD.push_back(d);
            boxes.push_back(std::move(line));
        }
        // Paired columns alternate right and left. An empty alignment centres every column, and a
        // short one repeats its last letter.
        auto alignOf = [&](size_t c) -> QChar {
            if (arr.pairs)
                return c % 2 == 0 ? u'r' : u'l';
            if (arr.align.isEmpty())
                return u'c';
            return c < size_t(arr.align.size()) ? arr.align.at(int(c)) : arr.align.back();
        };
        const double ruleT = 0.04 * em(s);
        const double ruleGap = 0.2 * em(s);
        static const MathRules kNoRules;
        auto rulesAt = [](const std::vector<MathRules> &lines, size_t i) -> const MathRules & {
            return i < lines.size() ? lines[i] : kNoRules;
        };
        // n rules take n thicknesses and n − 1 gaps. For example, two rules take 2 × 0.04 + 0.2
        // em.
        auto ruleSpace = [&](size_t count) {
            return count > 0 ? double(count) * ruleT + double(count - 1) * ruleGap : 0.0;
        };
        struct RulePos {
            double at;
            bool dashed;
        };
        // Horizontal positions.
        const double sep = arr.colSep * em(s);
        std::vector<double> colX(cols, 0);
        std::vector<RulePos> ruleX; // each vertical rule
        double x = 0;
        // Each pass puts the vertical rules that go before column c, with c == cols putting those
        // after the last column. It then adds the column separation on each side, unless the outer
        // sides are trimmed.
        for (size_t c = 0; c <= cols; ++c) {
            const MathRules &nv = rulesAt(arr.vlines, c);
            for (size_t i = 0; i < nv.size(); ++i)
                ruleX.push_back({x + double(i) * (ruleT + ruleGap), nv[i]});
            x += ruleSpace(nv.size());
            if (c == cols)
                break;
            const bool first = c == 0, last = c + 1 == cols;
            if (!(first && arr.trimOuterSep))
                x += sep;
            colX[c] = x;
            x += colW[c];
            if (!(last && arr.trimOuterSep))
                x += sep;
            // In paired layouts, the extra pair separation comes only after every second column,
            // that is between pairs. Otherwise it goes between every two columns.
            if (!last) {
                if (arr.pairs)
                    x += c % 2 == 1 ? arr.pairSep * em(s) : 0;
                else
                    x += arr.pairSep * em(s);
            }
        }
        const double width = x;
        // Vertical positions, from the top down.
        std::vector<double> baseline(boxes.size());
        std::vector<RulePos> hlineY;
        // y grows downward from the top. Half of each row gap goes above a row's horizontal rules
        // and half below. The gap is the jot plus any extra space requested for that row.
        double y = 0;
        auto addHlines = [&](size_t r) {
            const MathRules &nh = rulesAt(arr.hlines, r);
            for (size_t i = 0; i < nh.size(); ++i)
                hlineY.push_back({y + double(i) * (ruleT + ruleGap), nh[i]});
            y += ruleSpace(nh.size());
        };
        const double jot = arr.jot * em(s);
        for (size_t r = 0; r < boxes.size(); ++r) {
            const double gap =
                r == 0 ? 0 : jot + (r - 1 < arr.rowGaps.size() ? arr.rowGaps[r - 1] * em(s) : 0);
            y += gap / 2;
            addHlines(r);
            y += gap / 2 + rowH[r];
            baseline[r] = y;
            y += rowD[r];
        }
        addHlines(boxes.size());
        const double total = y;
        // The table's middle is set on the axis. Each item then goes at top − baseline, back in
        // y-up coordinates.
        const double top = total / 2 + axis(s);
        MathBox out;
        for (size_t r = 0; r < boxes.size(); ++r) {
            for (size_t c = 0; c < boxes[r].size(); ++c) {
                MathBox &b = boxes[r][c];
                const QChar a = alignOf(c);
                const double bw = b.width;
                const double dx = a == u'l' ? 0 : a == u'r' ? colW[c] - bw : (colW[c] - bw) / 2;
                out.place(std::move(b), colX[c] + dx, top - baseline[r]);
            }
        }
        // Vertical rules span the whole height, horizontal rules the whole width.
        for (const RulePos &rx : ruleX)
            out.place(arrayRule(rx.at, top - total, ruleT, total, rx.dashed, s), 0, 0);
        for (const RulePos &hy : hlineY)
            out.place(arrayRule(0, top - hy.at - ruleT, width, ruleT, hy.dashed, s), 0, 0);
        // Baselines are handed back in the result's y-up coordinates, for placing row tags.
        if (baselines)
            for (double b : baseline)
                baselines->push_back(top - b);
        out.width = width;
        out.height = std::max(out.height, top);
        out.depth = std::max(out.depth, total - top);
        if (!arr.left && !arr.right)
            return out;
        // Delimiters are sized as in rule 19, to cover the whole array around the axis.
        const double size = delimiterSize(out.height, out.depth, s);
        MathBox l = delimiter(arr.left, size, s);
        MathBox r = delimiter(arr.right, size, s);
        MathBox framed;
        const double lw = l.width;
        framed.place(std::move(l), 0, 0);
        framed.place(std::move(out), lw, 0);
        // The width is set before the right delimiter is placed, and place() never changes the
        // width.
        framed.width = lw + width + r.width;
        framed.place(std::move(r), lw + width, 0);
        return framed;
    }

    const MathFont &m_font;
    std::optional<QRgb> m_color;
    int m_nextNumber = 1;
};

// Reclassifies binary atoms as TeX's rules 5 and 6 do, then lays the pieces out left to right with
// TeX's spacing between atoms. Explicit spaces are ignored when finding the atom before. A Bin
// becomes Ord at the start of a list, after Bin, Op, Rel, Open or Punct, before Rel, Close or
// Punct, and at the end. For example, the minus in "-x" becomes Ord.
MathBox Layout::packPieces(std::vector<Piece> &pieces, const Style &style) {
    int prev = -1;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].atomic)
            continue;
        MathAtom &a = pieces[i].atom;
        if (a == MathAtom::Bin) {
            if (prev < 0) {
                a = MathAtom::Ord;
            } else {
                const MathAtom p = pieces[prev].atom;
                if (p == MathAtom::Bin || p == MathAtom::Op || p == MathAtom::Rel ||
                    p == MathAtom::Open || p == MathAtom::Punct)
                    a = MathAtom::Ord;
            }
        }
        if ((a == MathAtom::Rel || a == MathAtom::Close || a == MathAtom::Punct) && prev >= 0 &&
            pieces[prev].atom == MathAtom::Bin)
            pieces[prev].atom = MathAtom::Ord;
        prev = int(i);
    }
    if (prev >= 0 && pieces[prev].atom == MathAtom::Bin)
        pieces[prev].atom = MathAtom::Ord;
    MathBox box;
    // A list of one glyph keeps what scripts and accents need to know.
    if (pieces.size() == 1 && pieces[0].atomic) {
        // Its italic correction is already in its width.
        box.isChar = pieces[0].box.isChar;
        box.topAccent = pieces[0].box.topAccent;
    }
    // Codes 1 to 3 add 3, 4 or 5 mu. Codes 4 to 6 add the same, but only when the list's own style
    // is not a script style. A style change inside the list does not affect the spacing.
    const double mu = em(style) / 18;
    prev = -1;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece &p = pieces[i];
        if (p.atomic) {
            if (prev >= 0) {
                // Spacing goes in before the atom, after any explicit spaces between it and the
                // atom before it. Both kinds of space therefore add up.
                const int code = kSpacing[int(pieces[prev].atom)][int(p.atom)];
                if (code >= 1 && code <= 3)
                    box.width += (code + 2) * mu;
                else if (code >= 4 && !style.script())
                    box.width += (code - 1) * mu;
            }
            prev = int(i);
        }
        const double x = box.width;
        const double w = p.box.width;
        box.place(std::move(p.box), x, 0);
        box.width = x + w;
    }
    return box;
}

} // namespace

// A fresh Layout for each formula, so colour and numbering never carry over from the formula
// before.
MathBox MathLayout::layout(const MathFormulaTree &tree, bool display, const Options &options) {
    Layout layout;
    return layout.formula(tree, display, options);
}
