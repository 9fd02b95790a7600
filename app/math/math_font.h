#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct hb_font_t;

// Glyph metrics in font units (1000 per em for the math font), y pointing up.
struct MathGlyphMetrics {
    double advance = 0;
    double left = 0; // ink box
    double right = 0;
    double top = 0;
    double bottom = 0;
    double italic = 0;
    double topAccent = 0; // horizontal attachment point of a top accent
};

struct MathGlyphVariant {
    uint32_t glyph = 0;
    double size = 0; // advance along the stretch direction
};

struct MathGlyphPart {
    uint32_t glyph = 0;
    double startConnector = 0;
    double endConnector = 0;
    double fullAdvance = 0;
    bool extender = false;
};

struct MathShapedGlyph {
    uint32_t glyph = 0;
    double x = 0;
    double advance = 0;
};

// The embedded OpenType math font: glyph lookup, the MATH table and shaping.
// One instance per process, immutable after construction, so it may be used
// from any thread.
class MathFont {
public:
    enum Constant {
        ScriptPercentScaleDown,
        ScriptScriptPercentScaleDown,
        DelimitedSubFormulaMinHeight,
        DisplayOperatorMinHeight,
        MathLeading,
        AxisHeight,
        AccentBaseHeight,
        FlattenedAccentBaseHeight,
        SubscriptShiftDown,
        SubscriptTopMax,
        SubscriptBaselineDropMin,
        SuperscriptShiftUp,
        SuperscriptShiftUpCramped,
        SuperscriptBottomMin,
        SuperscriptBaselineDropMax,
        SubSuperscriptGapMin,
        SuperscriptBottomMaxWithSubscript,
        SpaceAfterScript,
        UpperLimitGapMin,
        UpperLimitBaselineRiseMin,
        LowerLimitGapMin,
        LowerLimitBaselineDropMin,
        StackTopShiftUp,
        StackTopDisplayStyleShiftUp,
        StackBottomShiftDown,
        StackBottomDisplayStyleShiftDown,
        StackGapMin,
        StackDisplayStyleGapMin,
        StretchStackTopShiftUp,
        StretchStackBottomShiftDown,
        StretchStackGapAboveMin,
        StretchStackGapBelowMin,
        FractionNumeratorShiftUp,
        FractionNumeratorDisplayStyleShiftUp,
        FractionDenominatorShiftDown,
        FractionDenominatorDisplayStyleShiftDown,
        FractionNumeratorGapMin,
        FractionNumDisplayStyleGapMin,
        FractionRuleThickness,
        FractionDenominatorGapMin,
        FractionDenomDisplayStyleGapMin,
        SkewedFractionHorizontalGap,
        SkewedFractionVerticalGap,
        OverbarVerticalGap,
        OverbarRuleThickness,
        OverbarExtraAscender,
        UnderbarVerticalGap,
        UnderbarRuleThickness,
        UnderbarExtraDescender,
        RadicalVerticalGap,
        RadicalDisplayStyleVerticalGap,
        RadicalRuleThickness,
        RadicalExtraAscender,
        RadicalKernBeforeDegree,
        RadicalKernAfterDegree,
        RadicalDegreeBottomRaisePercent,
        ConstantCount
    };

    static const MathFont &instance();

    // \mathscr's letters: A–Z then a–z from kRoundhandFirst (private use code
    // points) map to glyphs of a second, formal script font. Their glyph
    // numbers carry kRoundhandGlyph; only glyph(), metrics() and
    // roundhandData() know them.
    static constexpr char32_t kRoundhandFirst = 0xF0000;
    static constexpr uint32_t kRoundhandGlyph = 0x80000000u;
    const QByteArray &roundhandData() const { return m_roundhandData; }

    const QByteArray &data() const { return m_data; }
    double unitsPerEm() const { return m_upem; }
    double constant(Constant c) const { return m_constants[c]; }
    double minConnectorOverlap(bool vertical) const {
        return vertical ? m_minOverlapV : m_minOverlapH;
    }

    // 0 when the font has no glyph for the code point.
    uint32_t glyph(char32_t cp) const;
    const MathGlyphMetrics &metrics(uint32_t glyph) const;
    std::vector<MathGlyphVariant> variants(uint32_t glyph, bool vertical) const;
    // Parts from bottom to top (vertical) or left to right; empty when none.
    std::vector<MathGlyphPart> assembly(uint32_t glyph, bool vertical) const;
    // Kerning and ligatures of a run of text set in this font.
    std::vector<MathShapedGlyph> shape(const QString &text) const;

    MathFont(const MathFont &) = delete;
    MathFont &operator=(const MathFont &) = delete;

private:
    MathFont();
    ~MathFont();

    QByteArray m_data;
    hb_font_t *m_font = nullptr;
    double m_upem = 1000;
    double m_constants[ConstantCount] = {};
    double m_minOverlapV = 0;
    double m_minOverlapH = 0;
    // Read on first use, from any thread: a glyph's entry is written once,
    // under the lock, before its flag says it is there.
    mutable std::vector<MathGlyphMetrics> m_metrics;
    mutable std::unique_ptr<std::atomic<bool>[]> m_metricsRead;
    mutable std::mutex m_metricsLock;
    QByteArray m_roundhandData;
    uint32_t m_roundhand[52] = {}; // glyph per letter, kRoundhandGlyph set; 0 if none
    std::vector<std::pair<uint32_t, MathGlyphMetrics>> m_roundhandMetrics;
};
