/*
 * Tests the theme controller and the catalogue of colour schemes behind it.
 * ColorScheme::catalogue() lists named schemes, and each can generate a light or dark ThemeColors
 * set. ThemeController starts as light "material" and moves to the stored "dark_mode" and
 * "theme_scheme" only once loadThemeSettings runs. toggleTheme and setScheme write their choice
 * back through AppSetting and emit change signals, while loading leaves the settings file byte for
 * byte as it was. Further tests check that each scheme's colour pairs have readable contrast and
 * that TonalPalette hits the requested lightness and hue.
 */
#include "theme_controller.h"

#include "app_setting.h"
#include "color_scheme.h"
#include "temp_home.h"
#include "tonal_palette.h"

#include <QSignalSpy>

#include <cmath>

using Role = ThemeColors::Role;

class ThemeControllerTest : public TempHomeTest {};

// The expected list holds 56 names, with "custom" last, so expected.mid(0, 55) below is every name
// except "custom". Both lists are compared element by element, so order matters as much as
// membership.
TEST_F(ThemeControllerTest, CatalogueNamesAndOrder) {
    const QStringList expected = {"material",      "materialHc",
                                  "blue",          "indigo",
                                  "hippieBlue",    "aquaBlue",
                                  "brandBlue",     "deepBlue",
                                  "sakura",        "mandyRed",
                                  "red",           "redWine",
                                  "purpleBrown",   "green",
                                  "money",         "jungle",
                                  "greyLaw",       "wasabi",
                                  "gold",          "mango",
                                  "amber",         "vesuviusBurn",
                                  "deepPurple",    "ebonyClay",
                                  "barossa",       "shark",
                                  "bigStone",      "damask",
                                  "bahamaBlue",    "mallardGreen",
                                  "espresso",      "outerSpace",
                                  "blueWhale",     "sanJuanBlue",
                                  "rosewood",      "blumineBlue",
                                  "plumoDash",     "materialBaseline",
                                  "verdunHemlock", "dellGenoa",
                                  "redM3",         "pinkM3",
                                  "purpleM3",      "indigoM3",
                                  "blueM3",        "cyanM3",
                                  "tealM3",        "greenM3",
                                  "limeM3",        "yellowM3",
                                  "orangeM3",      "deepOrangeM3",
                                  "blackWhite",    "greys",
                                  "sepia",         "custom"};
    QStringList names;
    for (const ColorScheme &scheme : ColorScheme::catalogue())
        names << scheme.name;
    EXPECT_EQ(names, expected);
    // Offered for choice: all but "custom", in the same order.
    EXPECT_EQ(ThemeController::schemes(), expected.mid(0, 55));
}

// Stored settings are not read on construction: even with dark mode and "sakura" on disk, a fresh
// controller is light "material".
TEST_F(ThemeControllerTest, StartsLightWithMaterialUntilLoaded) {
    writeSettingsFile(R"({"dark_mode": true, "theme_scheme": "sakura"})");
    ThemeController controller{nullptr};
    EXPECT_FALSE(controller.isDarkMode());
    EXPECT_EQ(controller.themeMode(), ThemeController::ThemeMode::Light);
    EXPECT_EQ(controller.currentScheme(), "material");
    // Colours are compared against a freshly generated set, which requires that generating the
    // same scheme and mode always gives equal results.
    EXPECT_EQ(controller.currentColors(), ColorScheme::find("material")->generate(false));
}

TEST_F(ThemeControllerTest, LoadsStoredChoiceWithoutRewritingIt) {
    struct Case {
        const char *settings;
        bool dark;
        const char *scheme;
    };
    // "{}" gives light "greenM3", the default after loading. The dark flag also accepts the string
    // "TRUE". Names are matched case-sensitively, so "Sakura" falls back to the default, as does
    // the number 7.
    const Case cases[] = {
        {"{}", false, "greenM3"},
        {R"({"dark_mode": true, "theme_scheme": "sakura"})", true, "sakura"},
        {R"({"dark_mode": "TRUE", "theme_scheme": "blackWhite"})", true, "blackWhite"},
        // Unknown names, as the remote configuration might write, select the default.
        {R"({"theme_scheme": "neonPink"})", false, "greenM3"},
        {R"({"theme_scheme": "Sakura"})", false, "greenM3"},
        {R"({"theme_scheme": 7})", false, "greenM3"},
        // In the catalogue, though never offered.
        {R"({"theme_scheme": "custom"})", false, "custom"},
    };
    for (const Case &c : cases) {
        writeSettingsFile(c.settings);
        // Read before the controller exists, so the final check proves that loading wrote back
        // neither defaults nor normalised values.
        const QByteArray before = readSettingsFile();
        ThemeController controller{nullptr};
        QSignalSpy themeSpy(&controller, &ThemeController::themeChanged);
        controller.loadThemeSettings();
        EXPECT_EQ(controller.isDarkMode(), c.dark) << c.settings;
        EXPECT_EQ(controller.themeMode(),
                  c.dark ? ThemeController::ThemeMode::Dark : ThemeController::ThemeMode::Light)
            << c.settings;
        EXPECT_EQ(controller.currentScheme(), c.scheme) << c.settings;
        EXPECT_EQ(controller.currentColors(), ColorScheme::find(c.scheme)->generate(c.dark))
            << c.settings;
        // Every case ends on a scheme other than the initial "material", and loading must announce
        // that with exactly one themeChanged.
        EXPECT_EQ(themeSpy.count(), 1) << c.settings;
        EXPECT_EQ(readSettingsFile(), before) << c.settings;
    }
}

// Toggles twice from the loaded light default. The second toggle must store false rather than
// remove the key: isConfigExist proves the key is present, and the default of true passed to the
// getter proves the stored value is false.
TEST_F(ThemeControllerTest, ToggleTwiceReturnsToLightAndStoresEachStep) {
    ThemeController controller{nullptr};
    controller.loadThemeSettings();
    const ThemeColors light = controller.currentColors();
    QSignalSpy modeSpy(&controller, &ThemeController::themeModeChanged);
    QSignalSpy themeSpy(&controller, &ThemeController::themeChanged);

    controller.toggleTheme();
    EXPECT_TRUE(controller.isDarkMode());
    EXPECT_EQ(controller.themeMode(), ThemeController::ThemeMode::Dark);
    EXPECT_TRUE(AppSetting::getUserBoolConfig("dark_mode", false));
    // In dark mode, the current set is the same one darkColors() exposes.
    EXPECT_EQ(controller.currentColors(), controller.darkColors());
    EXPECT_FALSE(controller.currentColors() == light);

    controller.toggleTheme();
    EXPECT_FALSE(controller.isDarkMode());
    EXPECT_EQ(controller.themeMode(), ThemeController::ThemeMode::Light);
    EXPECT_TRUE(AppSetting::isConfigExist("dark_mode"));
    EXPECT_FALSE(AppSetting::getUserBoolConfig("dark_mode", true));
    // Toggling back must give exactly the light set captured before, not just a similar one.
    EXPECT_EQ(controller.currentColors(), light);
    // Each toggle emits one themeModeChanged and one themeChanged.
    EXPECT_EQ(modeSpy.count(), 2);
    EXPECT_EQ(themeSpy.count(), 2);
}

// Choosing a scheme while dark must regenerate from the new scheme's dark variant, neither keeping
// the old colours nor dropping to light.
TEST_F(ThemeControllerTest, SchemeChosenInDarkModeRegeneratesTheDarkTheme) {
    writeSettingsFile(R"({"dark_mode": true})");
    ThemeController controller{nullptr};
    controller.loadThemeSettings();
    const ThemeColors before = controller.currentColors();
    QSignalSpy schemeSpy(&controller, &ThemeController::currentSchemeChanged);
    QSignalSpy themeSpy(&controller, &ThemeController::themeChanged);

    EXPECT_TRUE(controller.setScheme("deepPurple"));
    EXPECT_EQ(controller.currentScheme(), "deepPurple");
    EXPECT_EQ(AppSetting::getUserStringConfig("theme_scheme", ""), "deepPurple");
    EXPECT_EQ(controller.currentColors(), ColorScheme::find("deepPurple")->generate(true));
    EXPECT_FALSE(controller.currentColors() == before);
    // primary() and the darkTheme() map are read from the current colours, so they must follow the
    // change. darkTheme() names roles by keys such as "surface".
    EXPECT_EQ(controller.primary(), controller.currentColors().color(Role::Primary));
    EXPECT_EQ(controller.darkTheme().value("surface").value<QColor>(),
              controller.currentColors().color(Role::Surface));
    EXPECT_EQ(schemeSpy.count(), 1);
    EXPECT_EQ(themeSpy.count(), 1);

    // A name outside the catalogue changes and stores nothing.
    const QByteArray stored = readSettingsFile();
    EXPECT_FALSE(controller.setScheme("neonPink"));
    EXPECT_EQ(controller.currentScheme(), "deepPurple");
    EXPECT_EQ(readSettingsFile(), stored);
    // The rejected name returns false and emits no further themeChanged.
    EXPECT_EQ(themeSpy.count(), 1);
}

// Text and icons on a role's "on" colour stay readable in every scheme and mode.
TEST_F(ThemeControllerTest, EverySchemeKeepsItsTextReadable) {
    // Each pair is a background role and the role drawn on it, and every pair must reach a
    // contrast ratio of at least 4.5. SurfaceContainerHighest has no "on" role of its own, so it
    // is checked against OnSurface.
    const std::pair<Role, Role> pairs[] = {
        {Role::Primary, Role::OnPrimary},
        {Role::PrimaryContainer, Role::OnPrimaryContainer},
        {Role::Secondary, Role::OnSecondary},
        {Role::SecondaryContainer, Role::OnSecondaryContainer},
        {Role::Tertiary, Role::OnTertiary},
        {Role::TertiaryContainer, Role::OnTertiaryContainer},
        {Role::Error, Role::OnError},
        {Role::ErrorContainer, Role::OnErrorContainer},
        {Role::Background, Role::OnBackground},
        {Role::Surface, Role::OnSurface},
        {Role::SurfaceVariant, Role::OnSurfaceVariant},
        {Role::SurfaceContainerHighest, Role::OnSurface},
        {Role::InverseSurface, Role::OnInverseSurface},
    };
    QList<ThemeColors> seen;
    for (const ColorScheme &scheme : ColorScheme::catalogue()) {
        const ThemeColors light = scheme.generate(false);
        const ThemeColors dark = scheme.generate(true);
        // Both modes are checked through pointers, so the failure message can tell light from dark
        // by comparing addresses.
        for (const ThemeColors *colors : {&light, &dark}) {
            for (const auto &[ground, ink] : pairs) {
                EXPECT_GE(TonalPalette::contrast(colors->color(ground), colors->color(ink)), 4.5)
                    << scheme.name.toStdString() << (colors == &dark ? " dark " : " light ")
                    << ThemeColors::roleName(ground).toStdString();
            }
        }
        // The dark surface must be darker than the light one. This catches a scheme whose two
        // modes are swapped or identical.
        EXPECT_LT(TonalPalette::luminance(dark.color(Role::Surface)),
                  TonalPalette::luminance(light.color(Role::Surface)))
            << scheme.name.toStdString();
        // No two schemes are the same colours under different names.
        EXPECT_FALSE(seen.contains(light)) << scheme.name.toStdString();
        // Only light sets are kept, so two schemes that differ only in their dark colours would
        // pass.
        seen << light;
    }
}

TEST_F(ThemeControllerTest, TonalPaletteHoldsToneAndHue) {
    // The seeds vary in hue and chroma and include a near-grey.
    for (const QColor seed : {QColor("#4CAF50"), QColor("#FFEB3B"), QColor("#0D47A1"),
                              QColor("#E91E63"), QColor("#25292E")}) {
        const TonalPalette palette = TonalPalette::fromColor(seed);
        for (double tone : {10.0, 20.0, 40.0, 50.0, 80.0, 90.0, 98.0}) {
            const QColor color = palette.tone(tone);
            const TonalPalette::Lab lab = TonalPalette::toLab(color);
            // Each tone must come back within 0.6 of its Lab lightness; tone 40 must land between
            // 39.4 and 40.6.
            EXPECT_NEAR(lab.l, tone, 0.6) << seed.name().toStdString() << " tone " << tone;
            // Hue is checked only when the chroma, hypot(a, b), exceeds 8, because near-grey
            // colours have an unstable hue angle. atan2 gives -180 to 180, shifted here to 0 to
            // 360. remainder folds the difference into -180 to 180, so hues of 359 and 1 count as
            // 2 degrees apart.
            if (std::hypot(lab.a, lab.b) > 8) {
                double hue = std::atan2(lab.b, lab.a) * 180 / M_PI;
                hue += hue < 0 ? 360 : 0;
                const double diff = std::fabs(std::remainder(hue - palette.hue(), 360.0));
                EXPECT_LT(diff, 4.0) << seed.name().toStdString() << " tone " << tone;
            }
        }
        // The extremes are exact black and white whatever the seed.
        EXPECT_EQ(palette.tone(0), QColor(0, 0, 0));
        EXPECT_EQ(palette.tone(100), QColor(255, 255, 255));
    }
}
