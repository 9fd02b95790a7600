/*
 * Builds the catalogue of named colour schemes and turns a scheme into the role colours of its
 * light or dark theme. fromSeed derives five tonal palettes from one seed colour. generate picks a
 * tone table by mode and contrast, reads each role from a palette at that tone, then applies the
 * scheme's hand-set overrides. The catalogue is built once, on first use, into a function-local
 * static, so the pointers that find returns stay valid for the rest of the program.
 */
#include "color_scheme.h"

#include <algorithm>
#include <cmath>

namespace {

using Role = ThemeColors::Role;

// Tones of each role, light and dark; the usual Material tone choices, and a
// high-contrast set that pushes text and accents further from their grounds.
struct Tones {
    // Each field is the tone that generate passes to TonalPalette::tone for its roles; the four
    // tables below fill these fields by position, so reordering them reassigns every table.
    double accent, onAccent, container, onContainer, inversePrimary;
    double background, onBackground, surface, onSurface, surfaceVariant, onSurfaceVariant;
    // Entry i becomes role SurfaceContainerLowest + i, so this order must follow the enum's order
    // of the five container roles.
    double containers[5]; // lowest, low, container, high, highest
    double inverseSurface, onInverseSurface, outline, outlineVariant;
};

// Read positionally: in kLight the accent is tone 40, text on it 100, its container 90 and text on
// the container 10.
constexpr Tones kLight = {40, 100, 90, 10, 80, 98, 10, 98, 10, 90, 30, {100, 96, 94, 92, 90},
                          20, 95,  50, 80};
constexpr Tones kDark = {80, 20, 30, 90, 40, 6, 90, 6, 90, 30, 80, {4, 10, 12, 17, 22},
                         90, 20, 60, 30};
// Against kLight, the high-contrast set moves the accent from 40 to 20 and the text on the
// background from 10 to 0.
constexpr Tones kLightHigh = {20, 100, 35, 100, 80, 98, 0, 98, 0, 90, 10, {100, 96, 94, 92, 90},
                              15, 100, 25, 40};
constexpr Tones kDarkHigh = {90, 0, 75, 0, 30, 6, 100, 6, 100, 30, 95, {4, 10, 12, 17, 22},
                             95, 0, 85, 70};

// One error palette (hue 37.5, chroma 70, by the constructor's use in fromSeed) serves every
// scheme.
const TonalPalette kErrorPalette(37.5, 70.0);

// A scheme from explicit palettes, with standard contrast and no overrides.
ColorScheme fixed(const QString &name, TonalPalette primary, TonalPalette secondary,
                  TonalPalette tertiary, TonalPalette neutral, TonalPalette neutralVariant) {
    ColorScheme scheme;
    scheme.name = name;
    scheme.primary = primary;
    scheme.secondary = secondary;
    scheme.tertiary = tertiary;
    scheme.neutral = neutral;
    scheme.neutralVariant = neutralVariant;
    return scheme;
}

QList<ColorScheme> buildCatalogue() {
    // A null secondary or tertiary seed becomes an invalid QColor, which fromSeed treats as absent
    // and replaces with a palette built from the main seed's hue.
    const auto seed = [](const char *name, const char *color, const char *secondary = nullptr,
                         const char *tertiary = nullptr) {
        return ColorScheme::fromSeed(QString::fromLatin1(name), QColor(color),
                                     secondary ? QColor(secondary) : QColor(),
                                     tertiary ? QColor(tertiary) : QColor());
    };
    // This order is the order the settings offer; find returns the first scheme with a name, so
    // every name must be unique.
    QList<ColorScheme> list = {
        seed("material", "#6200EE", "#03DAC6"),
        seed("materialHc", "#4A00B0", "#00796B"),
        seed("blue", "#1565C0", "#0277BD"),
        seed("indigo", "#303F9F", "#5C6BC0"),
        seed("hippieBlue", "#4F8FA8", "#7AA9BC"),
        seed("aquaBlue", "#35A0CB", "#2BB5B0"),
        seed("brandBlue", "#1B4F9C", "#3A6BB5"),
        seed("deepBlue", "#0D47A1", "#1976D2"),
        seed("sakura", "#E8839B", "#C1909E"),
        seed("mandyRed", "#CD5758", "#9E6A6A"),
        seed("red", "#C62828", "#A65A4E"),
        seed("redWine", "#9B1B30", "#722F37"),
        seed("purpleBrown", "#5D2A6E", "#6B4A3A"),
        seed("green", "#2E7D32", "#558B2F"),
        seed("money", "#264E36", "#6A8E4E"),
        seed("jungle", "#29AB87", "#3E7A5E"),
        seed("greyLaw", "#455A64", "#607D8B"),
        seed("wasabi", "#788A25", "#8A9A5B"),
        seed("gold", "#C89B2D", "#A88B52"),
        seed("mango", "#F08A2C", "#C98A4B"),
        seed("amber", "#FFB300", "#C8913A"),
        seed("vesuviusBurn", "#B14A0B", "#8C5A3C"),
        seed("deepPurple", "#512DA8", "#7E57C2"),
        seed("ebonyClay", "#26283B", "#4D5670"),
        seed("barossa", "#5E1140", "#7A4B63"),
        seed("shark", "#25292E", "#4A5560"),
        seed("bigStone", "#1A2C46", "#3E5573"),
        seed("damask", "#C56B47", "#A37E5E"),
        seed("bahamaBlue", "#026395", "#3C7FA3"),
        seed("mallardGreen", "#3A5A40", "#6A7F5B"),
        seed("espresso", "#5E3A28", "#8A6A55"),
        seed("outerSpace", "#2D383A", "#51686B"),
        seed("blueWhale", "#042E4C", "#2A5D7E"),
        seed("sanJuanBlue", "#375778", "#5B7A94"),
        seed("rosewood", "#65000B", "#8E4A4F"),
        seed("blumineBlue", "#18587A", "#3D7B95"),
        seed("plumoDash", "#6E4A73", "#8A6A82"),
        seed("materialBaseline", "#6750A4", "#625B71", "#7D5260"),
        seed("verdunHemlock", "#485C1F", "#5E5D3B"),
        seed("dellGenoa", "#3B6E2C", "#15736B"),
        seed("redM3", "#F44336"),
        seed("pinkM3", "#E91E63"),
        seed("purpleM3", "#9C27B0"),
        seed("indigoM3", "#3F51B5"),
        seed("blueM3", "#2196F3"),
        seed("cyanM3", "#00BCD4"),
        seed("tealM3", "#009688"),
        seed("greenM3", "#4CAF50"),
        seed("limeM3", "#CDDC39"),
        seed("yellowM3", "#FFEB3B"),
        seed("orangeM3", "#FF9800"),
        seed("deepOrangeM3", "#FF5722"),
    };
    // Chooses the scheme by position: index 1 is "materialHc", so inserting an entry above it
    // moves high contrast onto another scheme.
    list[1].contrast = ColorScheme::Contrast::High;

    // Colourless schemes: every palette grey. Black and white also pins its
    // accent and ground to pure black and white.
    const TonalPalette grey(0, 0);
    ColorScheme blackWhite = fixed(QStringLiteral("blackWhite"), grey, grey, grey, grey, grey);
    const QColor black(0, 0, 0), white(255, 255, 255);
    // Each pair is a role and its light colour; the dark override swaps black and white, so
    // Primary is black in light mode and white in dark mode. SurfaceTint needs its own entry
    // because generate copies Primary into it before applying any override.
    for (const auto &[role, light] : {std::pair{Role::Primary, black},
                                      {Role::OnPrimary, white},
                                      {Role::Background, white},
                                      {Role::OnBackground, black},
                                      {Role::Surface, white},
                                      {Role::OnSurface, black},
                                      {Role::SurfaceTint, black}}) {
        blackWhite.lightOverrides.append({role, light});
        blackWhite.darkOverrides.append({role, light == black ? white : black});
    }
    list.append(blackWhite);
    list.append(fixed(QStringLiteral("greys"), grey, grey, grey, grey, grey));
    // Warm browns on paper.
    list.append(fixed(QStringLiteral("sepia"), TonalPalette(62, 34), TonalPalette(72, 20),
                      TonalPalette(40, 24), TonalPalette(80, 10), TonalPalette(78, 16)));
    // Appended last, as the catalogue promises; schemes() leaves it out of the offered list.
    list.append(seed("custom", "#5C6BC0"));
    return list;
}

} // namespace

// Worked example: a seed with chroma 10 is raised to chroma 16. Its support is min(16, 16 × 0.5 +
// 4) = 12. The tertiary palette has chroma 18, the neutral palette 16 / 12 ≈ 1.33 and the neutral
// variant ≈ 2.67. A seed with chroma 60 gives support 16, neutral 4 and neutral variant 8.
ColorScheme ColorScheme::fromSeed(const QString &name, const QColor &seed,
                                  const QColor &secondarySeed, const QColor &tertiarySeed) {
    const TonalPalette key = TonalPalette::fromColor(seed);
    // Keep the seed's own colourfulness, so that the dark and greyish seeds
    // (shark, outerSpace) stay muted, but never so little that accents vanish.
    const double chroma = std::max(key.chroma(), 16.0);
    // Reaches its cap of 16 once the chroma is 24 or more.
    const double support = std::min(16.0, chroma * 0.5 + 4.0);
    ColorScheme scheme;
    scheme.name = name;
    scheme.primary = TonalPalette(key.hue(), chroma);
    scheme.secondary = secondarySeed.isValid() ? TonalPalette::fromColor(secondarySeed)
                                               : TonalPalette(key.hue(), support);
    scheme.tertiary = tertiarySeed.isValid()
                          ? TonalPalette::fromColor(tertiarySeed)
                          : TonalPalette(std::fmod(key.hue() + 60.0, 360.0), support * 1.5);
    scheme.neutral = TonalPalette(key.hue(), std::min(4.0, chroma / 12.0));
    scheme.neutralVariant = TonalPalette(key.hue(), std::min(8.0, chroma / 6.0));
    return scheme;
}

ThemeColors ColorScheme::generate(bool dark) const {
    const bool high = contrast == Contrast::High;
    const Tones &t = dark ? (high ? kDarkHigh : kDark) : (high ? kLightHigh : kLight);
    ThemeColors colors;
    // Relies on each accent's four roles being consecutive in the enum (Primary, OnPrimary,
    // PrimaryContainer, OnPrimaryContainer; likewise Secondary, Tertiary and Error), which is what
    // makes role + 1 to role + 3 land on them.
    const auto accent = [&](const TonalPalette &palette, Role role) {
        colors.setColor(role, palette.tone(t.accent));
        colors.setColor(Role(role + 1), palette.tone(t.onAccent));
        colors.setColor(Role(role + 2), palette.tone(t.container));
        colors.setColor(Role(role + 3), palette.tone(t.onContainer));
    };
    accent(primary, Role::Primary);
    accent(secondary, Role::Secondary);
    accent(tertiary, Role::Tertiary);
    accent(kErrorPalette, Role::Error);
    colors.setColor(Role::InversePrimary, primary.tone(t.inversePrimary));
    colors.setColor(Role::Background, neutral.tone(t.background));
    colors.setColor(Role::OnBackground, neutral.tone(t.onBackground));
    colors.setColor(Role::Surface, neutral.tone(t.surface));
    colors.setColor(Role::OnSurface, neutral.tone(t.onSurface));
    colors.setColor(Role::SurfaceVariant, neutralVariant.tone(t.surfaceVariant));
    colors.setColor(Role::OnSurfaceVariant, neutralVariant.tone(t.onSurfaceVariant));
    for (int i = 0; i < 5; ++i)
        colors.setColor(Role(Role::SurfaceContainerLowest + i), neutral.tone(t.containers[i]));
    colors.setColor(Role::InverseSurface, neutral.tone(t.inverseSurface));
    colors.setColor(Role::OnInverseSurface, neutral.tone(t.onInverseSurface));
    colors.setColor(Role::Outline, neutralVariant.tone(t.outline));
    colors.setColor(Role::OutlineVariant, neutralVariant.tone(t.outlineVariant));
    colors.setColor(Role::Shadow, QColor(0, 0, 0));
    colors.setColor(Role::Scrim, QColor(0, 0, 0));
    // Copied from the generated primary, before the overrides, so an override of Primary alone
    // does not reach the tint.
    colors.setColor(Role::SurfaceTint, colors.color(Role::Primary));
    // Applied last, so a hand-set colour always replaces the generated one for its role.
    for (const auto &[role, color] : dark ? darkOverrides : lightOverrides)
        colors.setColor(role, color);
    return colors;
}

const QList<ColorScheme> &ColorScheme::catalogue() {
    // A function-local static is initialised once, even with concurrent first calls, and lives
    // until the program exits.
    static const QList<ColorScheme> list = buildCatalogue();
    return list;
}

const ColorScheme *ColorScheme::find(const QString &name) {
    const QList<ColorScheme> &list = catalogue();
    const auto it = std::find_if(list.cbegin(), list.cend(),
                                 [&](const ColorScheme &s) { return s.name == name; });
    // A linear search that returns the first match, or nullptr; the pointer refers into the static
    // catalogue.
    return it == list.cend() ? nullptr : &*it;
}
