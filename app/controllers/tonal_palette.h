#pragma once

#include <QColor>

// Colours of one hue and colourfulness at any tone, where tone is the CIE
// lightness L* (0 black, 100 white). Colours outside sRGB lose colourfulness,
// never lightness or hue, so equal tones stay equally light across palettes.
class TonalPalette {
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma)
        : m_hue(hue)
        , m_chroma(chroma) {}

    // The palette of a colour's own hue and colourfulness.
    static TonalPalette fromColor(const QColor &color);

    QColor tone(double tone) const;
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

    // CIE L*a*b* (D65) helpers, also used to check generated colours.
    struct Lab {
        double l = 0, a = 0, b = 0;
    };
    static Lab toLab(const QColor &color);
    // Relative luminance of WCAG; contrast ratio of two colours from it.
    static double luminance(const QColor &color);
    static double contrast(const QColor &a, const QColor &b);

private:
    double m_hue = 0;
    double m_chroma = 0;
};
