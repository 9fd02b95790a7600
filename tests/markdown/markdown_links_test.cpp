#include "code_theme.h"
#include "markdown_block_model.h"
#include "markdown_config.h"
#include "markdown_links.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>
#include <cmath>

using MarkdownLinks::ImageSource;

TEST(MarkdownLinks, OnlyWebAndMailLinksAreSafe) {
    const std::pair<const char *, bool> cases[] = {
        {"https://example.com/a?b=1", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"vscode://open", false},
        {"example.com", false},
        {"/relative/path", false},
        {"http://", false},
        {"mailto:", false},
        {"", false},
        {"https://exa mple.com", false},
    };
    for (const auto &[href, safe] : cases)
        EXPECT_EQ(MarkdownLinks::isSafeLink(href), safe) << href;
}

TEST(MarkdownLinks, OpeningHandsOnlySafeLinksToTheOpener) {
    QList<QUrl> opened;
    // The opener is set through a free function, not on the model, so it is cleared before the
    // test ends; the lambda refers to the local list.
    MarkdownLinks::setUrlOpener([&opened](const QUrl &url) { opened << url; });
    MarkdownBlockModel model;
    // openLink returns true only for the accepted link, and only that URL reaches the opener.
    EXPECT_TRUE(model.openLink("https://example.com/x"));
    EXPECT_FALSE(model.openLink("file:///etc/passwd"));
    EXPECT_FALSE(model.openLink("javascript:alert(1)"));
    MarkdownLinks::setUrlOpener({});
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/x")});
}

TEST(MarkdownLinks, FileImagesStayInsideTheImagesFolder) {
    // QTemporaryDir deletes the whole tree when it goes out of scope, symlinks included.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir base(root.path());
    ASSERT_TRUE(base.mkpath("images/sub"));
    const QString images = base.filePath("images");
    // The files are left empty; only their paths matter here.
    for (const char *name : {"images/pic.png", "images/sub/deep.png", "outside.png"}) {
        QFile file(base.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // out.png points outside images, alias.png points to a file inside it, and up points back to
    // the root above images.
    ASSERT_TRUE(QFile::link(base.filePath("outside.png"), base.filePath("images/out.png")));
    ASSERT_TRUE(QFile::link(base.filePath("images/pic.png"), base.filePath("images/alias.png")));
    ASSERT_TRUE(QFile::link(root.path(), base.filePath("images/up")));

    // Builds the expected result for a path under images: a File source with a local-file URL.
    auto file = [&](const char *relative) {
        return ImageSource{ImageSource::Kind::File,
                           QUrl::fromLocalFile(QDir(images).filePath(relative))};
    };
    const std::pair<const char *, ImageSource> cases[] = {
        {"file://pic.png", file("pic.png")},
        {"file://sub/deep.png", file("sub/deep.png")},
        {"file://alias.png", file("pic.png")},
        {"file://missing.png", file("missing.png")},
        {"file://../outside.png", {}},
        {"file://sub/../../outside.png", {}},
        {"file:///etc/passwd", {}},
        {"file://out.png", {}},
        {"file://up/outside.png", {}},
        {"file://", {}},
        {"FILE:///etc/passwd", {}},
        {"https://example.com/a.png",
         {ImageSource::Kind::Network, QUrl("https://example.com/a.png")}},
        {"pic.png", {}},
        {"data:image/png;base64,AAAA", {}},
    };
    for (const auto &[src, expected] : cases)
        EXPECT_EQ(MarkdownLinks::resolveImageSource(src, images), expected) << src;
    // With no images folder, even a name that resolves above gives an empty source.
    EXPECT_EQ(MarkdownLinks::resolveImageSource("file://pic.png", QString()), ImageSource());
}

TEST(MarkdownConfig, DefaultsAndLookup) {
    const MarkdownConfig defaults;
    EXPECT_EQ(defaults.p().textStyle, TextStyle{.fontSize = 16});
    // Each row holds a level, its font size, and its divider's space, or none; only levels 1 to 3
    // have a divider.
    const std::tuple<int, double, std::optional<double>> headings[] = {
        {1, 32, 4.8}, {2, 24, 3.6}, {3, 20, 2.4}, {4, 16, {}}, {5, 16, {}}, {6, 16, {}}};
    for (const auto &[level, size, divider] : headings) {
        const HeadingConfig &h = defaults.heading(level);
        EXPECT_EQ(h.tag(), QStringLiteral("h%1").arg(level));
        EXPECT_EQ(h.style, (TextStyle{.fontSize = size, .fontWeight = 700, .lineHeight = 1.25}));
        // Reduces the optional divider to its space, or nullopt when there is none, so both cases
        // compare in one line.
        EXPECT_EQ(h.divider ? std::optional<double>(h.divider->space) : std::nullopt, divider);
        EXPECT_EQ(h.padding, (EdgeInsets{0, 8, 0, 4}));
    }
    EXPECT_EQ(defaults.h1().divider->color, 0xFFD7DDE3);
    // copy returns a divider with the given colour in place of its own.
    EXPECT_EQ(defaults.h1().divider->copy(0xFF000000).color, 0xFF000000);
    EXPECT_EQ(defaults.code().style, TextStyle{.backgroundColor = 0xCCEFF1F3});
    EXPECT_EQ(defaults.a().style, (TextStyle{.color = 0xFF0969DA, .decoration = Underline}));
    EXPECT_EQ(defaults.hr().height, 2.0);
    EXPECT_EQ(defaults.hr().color, 0xFFD0D7DE);
    EXPECT_EQ(defaults.blockquote().sideColor, 0xFFD0D7DE);
    EXPECT_EQ(defaults.blockquote().textColor, 0xFF57606A);
    EXPECT_EQ(defaults.blockquote().padding, (EdgeInsets{16, 2, 0, 2}));
    EXPECT_EQ(defaults.blockquote().margin, EdgeInsets::vertical(8));
    EXPECT_EQ(defaults.li().marker, 32);
    EXPECT_EQ(defaults.li().spacing, 4);
    EXPECT_EQ(defaults.table().headPadding, (EdgeInsets{8, 4, 8, 4}));
    EXPECT_EQ(defaults.table().bodyPadding, (EdgeInsets{8, 4, 8, 4}));
    EXPECT_EQ(defaults.pre().padding, EdgeInsets::all(16));
    EXPECT_EQ(defaults.pre().background, 0xFFEFF1F3);
    EXPECT_EQ(defaults.pre().radius, 8);
    EXPECT_EQ(defaults.pre().textStyle, TextStyle{.fontSize = 16});
    EXPECT_FALSE(defaults.pre().wrapper);
    // The wrapper is off in a default config and on in the chat config.
    EXPECT_TRUE(MarkdownConfig::chat().pre().wrapper);
    EXPECT_EQ(MarkdownConfig::chat().pre().language, "bash");

    // A later configuration of a tag replaces an earlier one; one of the
    // wrong kind under a tag falls back to the defaults.
    class Odd : public WidgetConfig {
    public:
        // Claims the "hr" tag without being the hr config type, to exercise the fallback checked
        // below.
        QString tag() const override { return QStringLiteral("hr"); }
    };
    // Both configs carry the "p" tag; the later one in the list wins, so the size is 12, not 10.
    auto first = std::make_shared<PConfig>();
    first->textStyle.fontSize = 10;
    auto second = std::make_shared<PConfig>();
    second->textStyle.fontSize = 12;
    const MarkdownConfig custom({first, second, std::make_shared<Odd>()});
    EXPECT_EQ(custom.p().textStyle.fontSize, 12);
    // The Odd entry under "hr" is ignored, and the default height 2.0 stays.
    EXPECT_EQ(custom.hr().height, 2.0);
}

TEST(CodeTheme, ThemeAndFrames) {
    const auto &theme = CodeTheme::light();
    EXPECT_EQ(theme.value("keyword").color, 0xFF7928A1);
    // Different class names can share a colour: selector-tag matches keyword.
    EXPECT_EQ(theme.value("selector-tag").color, 0xFF7928A1);
    EXPECT_EQ(theme.value("string").color, 0xFF008000);
    EXPECT_EQ(theme.value("comment").color, 0xFF696969);
    EXPECT_EQ(theme.value("number").color, 0xFFAA5D00);
    EXPECT_EQ(theme.value("title").color, 0xFF007FAA);
    EXPECT_EQ(theme.value("regexp").color, 0xFFD91E18);
    EXPECT_EQ(theme.value("root"), (TextStyle{.color = 0xFF545454, .backgroundColor = 0xFFFEFEFE}));
    EXPECT_EQ(theme.value("emphasis"), TextStyle{.italic = true});
    EXPECT_EQ(theme.value("strong"), TextStyle{.fontWeight = 700});
    // Classes without an entry are simply absent from the map.
    EXPECT_FALSE(theme.contains("symbol-operator"));

    const QColor surface(0xE0, 0xE0, 0xE0);
    const QColor variant(0x40, 0x40, 0x40);
    // In dark mode the four frame colours here are fixed values, none taken from surface or
    // variant.
    const CodeTheme::FrameColors dark = CodeTheme::frameColors(true, surface, variant);
    EXPECT_EQ(dark.frame, QColor::fromRgba(0xFF1E1E1E));
    EXPECT_EQ(dark.border, QColor::fromRgba(0xFF404040));
    EXPECT_EQ(dark.header, QColor::fromRgba(0xFF2D2D2D));
    EXPECT_EQ(dark.label, QColor::fromRgba(0xFFD4D4D4));
    const CodeTheme::FrameColors light = CodeTheme::frameColors(false, surface, variant);
    // In light mode the frame is half transparent, there is no border, and the header is the
    // surface colour passed in.
    EXPECT_NEAR(light.frame.alphaF(), 0.5, 0.01);
    EXPECT_FALSE(light.border);
    EXPECT_EQ(light.header, surface);
    // The code body is set at size 14, below the paragraph's 16.
    EXPECT_EQ(CodeTheme::bodyStyle(variant).fontSize, 14);
}

namespace {
// WCAG contrast ratio of two opaque colours.
double contrast(QRgb a, QRgb b) {
    // Relative luminance: each channel is linearised from sRGB (below 0.03928 divided by 12.92,
    // above it a 2.4 power curve) and weighted 0.2126, 0.7152, 0.0722.
    auto luminance = [](QRgb rgb) {
        auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
               0.0722 * channel(qBlue(rgb));
    };
    // minmax puts the lighter colour on top of the ratio whatever the argument order. Black on
    // white gives (1 + 0.05) / (0 + 0.05) = 21.
    const auto [dark, light] = std::minmax({luminance(a), luminance(b)});
    return (light + 0.05) / (dark + 0.05);
}
} // namespace

TEST(CodeTheme, DarkPaletteCoversEveryClassAndReadsOnTheDarkFrame) {
    // Default QColors are enough, because the dark frame does not take its colour from them.
    const QRgb frame = CodeTheme::frameColors(true, {}, {}).frame.rgba();
    const auto &light = CodeTheme::light();
    const auto &dark = CodeTheme::dark();
    // Both palettes must name the same classes, so no class loses its style when the theme
    // switches.
    EXPECT_EQ(QSet<QString>(light.keyBegin(), light.keyEnd()),
              QSet<QString>(dark.keyBegin(), dark.keyEnd()));
    for (auto it = dark.cbegin(); it != dark.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // Dark entries set no background of their own and, when they set a colour, must reach
        // 4.5:1 against the frame. Italic and weight must match the light entry, so only colour
        // changes between themes.
        EXPECT_FALSE(it->backgroundColor);
        if (it->color) {
            EXPECT_GE(contrast(*it->color, frame), 4.5);
        }
        EXPECT_EQ(it->italic, light.value(it.key()).italic);
        EXPECT_EQ(it->fontWeight, light.value(it.key()).fontWeight);
    }
}
