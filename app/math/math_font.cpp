/*
 * Loads the embedded OpenType math font through HarfBuzz once per process and answers glyph,
 * metric, MATH-table and shaping queries on it. The constructor reads every MATH constant and both
 * connector overlaps up front. It also sizes a per-glyph metrics cache that metrics() fills on
 * first request. It takes the script letters and their metrics from a second font, rescaled to the
 * math font's units. Glyph numbers with kRoundhandGlyph set stand for those letters: glyph() hands
 * them out, metrics() looks them up in a short list, and variants() and assembly() return nothing
 * for them.
 */
#include "math_font.h"

#include "common_util.h"

#include <hb-ot.h>
#include <hb.h>

namespace {
// The fonts are compiled into the library; see the CMake resource rules.
constexpr auto kFontResource = ":/verbisle/math/latinmodern-math.otf";
constexpr auto kRoundhandResource = ":/verbisle/math/stix-math.otf";

// The code points of the script letters, some of them outside the block.
char32_t scriptLetter(int index) {
    // Some script capitals and lowercase letters are not in the mathematical alphanumeric block.
    // Their place there is empty, and the letter lives among the letterlike symbols. Each pair
    // maps the empty place to the letter's real code point.
    static const std::pair<char32_t, char32_t> letterlike[] = {
        {0x1D49D, 0x212C}, {0x1D4A0, 0x2130}, {0x1D4A1, 0x2131}, {0x1D4A3, 0x210B},
        {0x1D4A4, 0x2110}, {0x1D4A7, 0x2112}, {0x1D4A8, 0x2133}, {0x1D4AD, 0x211B},
        {0x1D4BA, 0x212F}, {0x1D4BC, 0x210A}, {0x1D4C4, 0x2134}};
    // Indices 0–25 give the capitals and 26–51 the lowercase letters in block order. For example,
    // index 1 gives 0x1D49D, which the table replaces by 0x212C.
    const char32_t cp = 0x1D49C + char32_t(index);
    for (const auto &[block, moved] : letterlike)
        if (cp == block)
            return moved;
    return cp;
}

// HarfBuzz extents have y pointing up and a negative height, so bottom lies below top. For
// example, y_bearing 700 and height -720 give top 700 and bottom -20. A glyph without extents
// keeps the zeroed values.
MathGlyphMetrics glyphMetrics(hb_font_t *font, hb_codepoint_t g) {
    MathGlyphMetrics m;
    hb_glyph_extents_t e{};
    hb_font_get_glyph_extents(font, g, &e);
    m.advance = hb_font_get_glyph_h_advance(font, g);
    m.left = e.x_bearing;
    m.right = e.x_bearing + e.width;
    m.top = e.y_bearing;
    m.bottom = e.y_bearing + e.height;
    m.italic = hb_ot_math_get_glyph_italics_correction(font, g);
    m.topAccent = hb_ot_math_get_glyph_top_accent_attachment(font, g);
    return m;
}

// The blob is created read-only over the QByteArray's bytes, so those bytes must outlive the font;
// this is why the constructor keeps each font's data in a member. The blob and face references are
// released here, and the font keeps what it needs.
hb_font_t *fontFrom(const QByteArray &data) {
    hb_blob_t *blob = hb_blob_create(data.constData(), static_cast<unsigned>(data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t *face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    hb_font_t *font = hb_font_create(face);
    hb_face_destroy(face);
    hb_font_make_immutable(font);
    return font;
}
} // namespace

const MathFont &MathFont::instance() {
    static const MathFont font;
    return font;
}

// The math font is read first, because its units per em set the scale for the script letters read
// after it.
MathFont::MathFont() {
    // Stored uncompressed (see the CMake resource rules): read in place.
    m_data = CommonUtil::embeddedFile(QString::fromLatin1(kFontResource));
    Q_ASSERT_X(!m_data.isEmpty(), "MathFont", "math font resource missing");
    m_font = fontFrom(m_data);
    m_upem = hb_face_get_upem(hb_font_get_face(m_font));

    // Casting each index to hb_ot_math_constant_t relies on Constant listing the MATH constants in
    // HarfBuzz's order, with ConstantCount last.
    for (int c = 0; c < ConstantCount; ++c)
        m_constants[c] = hb_ot_math_get_constant(m_font, static_cast<hb_ot_math_constant_t>(c));
    // A vertical assembly is built bottom to top and a horizontal one left to right. Each
    // direction has its own minimum overlap between connectors.
    m_minOverlapV = hb_ot_math_get_min_connector_overlap(m_font, HB_DIRECTION_BTT);
    m_minOverlapH = hb_ot_math_get_min_connector_overlap(m_font, HB_DIRECTION_LTR);

    // Extents of CFF glyphs are costly to compute, and layout asks for them
    // all the time: each is read once, when first asked for (formulas use a
    // few hundred of the font's thousands of glyphs).
    const unsigned count = hb_face_get_glyph_count(hb_font_get_face(m_font));
    // Neither the entries nor the flags are ever resized after this, so references that metrics()
    // returns stay valid for the life of the process.
    m_metrics.resize(count);
    // Each flag starts out false, which means the glyph's metrics have not been read yet.
    m_metricsRead = std::make_unique<std::atomic<bool>[]>(count);

    // Only the 52 letters of the script font are used: no need for its other
    // glyphs' metrics. Its units are scaled to the math font's.
    m_roundhandData = CommonUtil::embeddedFile(QString::fromLatin1(kRoundhandResource));
    Q_ASSERT_X(!m_roundhandData.isEmpty(), "MathFont", "script font resource missing");
    hb_font_t *roundhand = fontFrom(m_roundhandData);
    // With the math font at 1000 units per em and a script font at 2000, for example, the scale is
    // 0.5 and every length is halved.
    const double scale = m_upem / hb_face_get_upem(hb_font_get_face(roundhand));
    for (int i = 0; i < 52; ++i) {
        hb_codepoint_t g = 0;
        // A letter the script font lacks keeps 0 in m_roundhand, so glyph() reports it as missing,
        // like any other absent code point.
        if (!hb_font_get_nominal_glyph(roundhand, scriptLetter(i), &g))
            continue;
        MathGlyphMetrics m = glyphMetrics(roundhand, g);
        for (double *v : {&m.advance, &m.left, &m.right, &m.top, &m.bottom, &m.italic})
            *v *= scale;
        // A missing or non-positive attachment becomes the middle of the already scaled advance.
        m.topAccent = m.topAccent > 0 ? m.topAccent * scale : m.advance / 2;
        // The high bit marks the glyph as a script letter. The same tagged number is the key in
        // m_roundhandMetrics.
        m_roundhand[i] = g | kRoundhandGlyph;
        m_roundhandMetrics.emplace_back(m_roundhand[i], m);
    }
    // Only the script font's data and the numbers read from it are kept; the HarfBuzz font itself
    // is not needed after this.
    hb_font_destroy(roundhand);
}

MathFont::~MathFont() {
    hb_font_destroy(m_font);
}

uint32_t MathFont::glyph(char32_t cp) const {
    // Code points from kRoundhandFirst through kRoundhandFirst + 51 are answered from the table
    // and never reach the math font.
    if (cp >= kRoundhandFirst && cp < kRoundhandFirst + 52)
        return m_roundhand[cp - kRoundhandFirst];
    hb_codepoint_t g = 0;
    if (!hb_font_get_nominal_glyph(m_font, cp, &g))
        return 0;
    return g;
}

const MathGlyphMetrics &MathFont::metrics(uint32_t glyph) const {
    static const MathGlyphMetrics none;
    // A tagged glyph is found by a linear search over at most 52 entries. Tagged and out-of-range
    // glyphs that are unknown get a shared all-zero metrics record.
    if (glyph & kRoundhandGlyph) {
        for (const auto &[g, m] : m_roundhandMetrics)
            if (g == glyph)
                return m;
        return none;
    }
    if (glyph >= m_metrics.size())
        return none;
    // The costly read happens outside the lock. Two threads may both read the same glyph, but only
    // the first to take the lock stores the entry. The release store pairs with the acquire load,
    // so a thread that sees the flag set also sees the entry.
    if (!m_metricsRead[glyph].load(std::memory_order_acquire)) {
        const MathGlyphMetrics read = glyphMetrics(m_font, glyph);
        const std::lock_guard lock(m_metricsLock);
        if (!m_metricsRead[glyph].load(std::memory_order_relaxed)) {
            m_metrics[glyph] = read;
            m_metricsRead[glyph].store(true, std::memory_order_release);
        }
    }
    return m_metrics[glyph];
}

std::vector<MathGlyphVariant> MathFont::variants(uint32_t glyph, bool vertical) const {
    if (glyph & kRoundhandGlyph)
        return {};
    const hb_direction_t dir = vertical ? HB_DIRECTION_BTT : HB_DIRECTION_LTR;
    hb_ot_math_glyph_variant_t buf[32];
    unsigned n = 32;
    // At most 32 variants are read. HarfBuzz sets n to the number it wrote, in the font's order.
    hb_ot_math_get_glyph_variants(m_font, glyph, dir, 0, &n, buf);
    std::vector<MathGlyphVariant> out;
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        out.push_back({buf[i].glyph, static_cast<double>(buf[i].advance)});
    return out;
}

std::vector<MathGlyphPart> MathFont::assembly(uint32_t glyph, bool vertical) const {
    if (glyph & kRoundhandGlyph)
        return {};
    const hb_direction_t dir = vertical ? HB_DIRECTION_BTT : HB_DIRECTION_LTR;
    hb_ot_math_glyph_part_t buf[16];
    unsigned n = 16;
    // At most 16 parts are read. The italic correction of the assembly is not asked for.
    hb_ot_math_get_glyph_assembly(m_font, glyph, dir, 0, &n, buf, nullptr);
    std::vector<MathGlyphPart> out;
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        out.push_back({buf[i].glyph, static_cast<double>(buf[i].start_connector_length),
                       static_cast<double>(buf[i].end_connector_length),
                       static_cast<double>(buf[i].full_advance),
                       (buf[i].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0});
    return out;
}

// Shapes the text as left-to-right Latin in English, in the font's own units. Each glyph's x is
// the pen position plus its offset, and the pen moves on by each advance. Vertical offsets are not
// kept.
std::vector<MathShapedGlyph> MathFont::shape(const QString &text) const {
    hb_buffer_t *buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(text.utf16()),
                        static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
    hb_buffer_set_language(buffer, hb_language_from_string("en", -1));
    hb_shape(m_font, buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    std::vector<MathShapedGlyph> out;
    out.reserve(n);
    double x = 0;
    for (unsigned i = 0; i < n; ++i) {
        out.push_back({info[i].codepoint, x + pos[i].x_offset, double(pos[i].x_advance)});
        x += pos[i].x_advance;
    }
    hb_buffer_destroy(buffer);
    return out;
}
