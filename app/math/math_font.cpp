#include "math_font.h"

#include <QFile>

#include <hb-ot.h>
#include <hb.h>

namespace {
// The font is compiled into the library; see the CMake resource rule.
constexpr auto kFontResource = ":/verbisle/math/latinmodern-math.otf";
} // namespace

const MathFont &MathFont::instance() {
    static const MathFont font;
    return font;
}

MathFont::MathFont() {
    QFile file(QString::fromLatin1(kFontResource));
    if (file.open(QIODevice::ReadOnly))
        m_data = file.readAll();
    Q_ASSERT_X(!m_data.isEmpty(), "MathFont", "math font resource missing");

    hb_blob_t *blob = hb_blob_create(m_data.constData(), static_cast<unsigned>(m_data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t *face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    m_upem = hb_face_get_upem(face);
    m_font = hb_font_create(face);
    hb_face_destroy(face);
    hb_font_make_immutable(m_font);

    for (int c = 0; c < ConstantCount; ++c)
        m_constants[c] = hb_ot_math_get_constant(m_font, static_cast<hb_ot_math_constant_t>(c));
    m_minOverlapV = hb_ot_math_get_min_connector_overlap(m_font, HB_DIRECTION_BTT);
    m_minOverlapH = hb_ot_math_get_min_connector_overlap(m_font, HB_DIRECTION_LTR);

    // Extents of CFF glyphs are costly to compute, and layout asks for them
    // all the time: read them all once.
    const unsigned count = hb_face_get_glyph_count(hb_font_get_face(m_font));
    m_metrics.resize(count);
    for (unsigned g = 0; g < count; ++g) {
        MathGlyphMetrics &m = m_metrics[g];
        hb_glyph_extents_t e{};
        hb_font_get_glyph_extents(m_font, g, &e);
        m.advance = hb_font_get_glyph_h_advance(m_font, g);
        m.left = e.x_bearing;
        m.right = e.x_bearing + e.width;
        m.top = e.y_bearing;
        m.bottom = e.y_bearing + e.height;
        m.italic = hb_ot_math_get_glyph_italics_correction(m_font, g);
        m.topAccent = hb_ot_math_get_glyph_top_accent_attachment(m_font, g);
    }
}

MathFont::~MathFont() {
    hb_font_destroy(m_font);
}

uint32_t MathFont::glyph(char32_t cp) const {
    hb_codepoint_t g = 0;
    if (!hb_font_get_nominal_glyph(m_font, cp, &g))
        return 0;
    return g;
}

const MathGlyphMetrics &MathFont::metrics(uint32_t glyph) const {
    static const MathGlyphMetrics none;
    return glyph < m_metrics.size() ? m_metrics[glyph] : none;
}

std::vector<MathGlyphVariant> MathFont::variants(uint32_t glyph, bool vertical) const {
    const hb_direction_t dir = vertical ? HB_DIRECTION_BTT : HB_DIRECTION_LTR;
    hb_ot_math_glyph_variant_t buf[32];
    unsigned n = 32;
    hb_ot_math_get_glyph_variants(m_font, glyph, dir, 0, &n, buf);
    std::vector<MathGlyphVariant> out;
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i)
        out.push_back({buf[i].glyph, static_cast<double>(buf[i].advance)});
    return out;
}

std::vector<MathGlyphPart> MathFont::assembly(uint32_t glyph, bool vertical) const {
    const hb_direction_t dir = vertical ? HB_DIRECTION_BTT : HB_DIRECTION_LTR;
    hb_ot_math_glyph_part_t buf[16];
    unsigned n = 16;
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
