#pragma once

#include "theme_colors.h"
#include "tonal_palette.h"

#include <QList>
#include <QString>

#include <utility>

// A named colour scheme: five tonal palettes from which its light and dark
// themes are generated, plus the few hand-set colours some schemes need.
class ColorScheme {
public:
    enum class Contrast { Standard, High };

    QString name;
    TonalPalette primary;
    TonalPalette secondary;
    TonalPalette tertiary;
    TonalPalette neutral;
    TonalPalette neutralVariant;
    Contrast contrast = Contrast::Standard;
    QList<std::pair<ThemeColors::Role, QColor>> lightOverrides;
    QList<std::pair<ThemeColors::Role, QColor>> darkOverrides;

    // A scheme grown from one seed colour; optional seeds give the secondary
    // and tertiary palettes their own hues.
    static ColorScheme fromSeed(const QString &name, const QColor &seed,
                                const QColor &secondarySeed = {}, const QColor &tertiarySeed = {});

    ThemeColors generate(bool dark) const;

    // Every scheme, in the order the settings offer them; "custom" is last.
    static const QList<ColorScheme> &catalogue();
    // nullptr when no scheme has that name.
    static const ColorScheme *find(const QString &name);

    static constexpr auto kDefaultScheme = "greenM3";
    static constexpr auto kInitialScheme = "material";
    static constexpr auto kCustomScheme = "custom";
};
