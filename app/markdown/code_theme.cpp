/*
 * Builds the light and dark code-highlighting themes as maps from highlight class name to text
 * style, plus the colours around and inside a code block. themed() gives every class in a group
 * that group's colour from a six-colour palette, and adds italic and bold entries that carry no
 * colour. light() and dark() each add their own "root" entry and build their map only once, on the
 * first call, then return the same map.
 */
#include "code_theme.h"

namespace CodeTheme {

namespace {

// The class groups both themes colour alike, one colour per group.
struct Palette {
    QRgb comment, variable, number, string, title, keyword;
};

// The group lists share no class name; a name listed twice would keep the later colour, since
// insert replaces.
QHash<QString, TextStyle> themed(const Palette &p) {
    QHash<QString, TextStyle> t;
    auto colour = [&t](QRgb rgb, std::initializer_list<const char *> names) {
        for (const char *name : names)
            t.insert(QString::fromLatin1(name), TextStyle{.color = rgb});
    };
    colour(p.comment, {"comment", "quote"});
    colour(p.variable, {"variable", "template-variable", "tag", "name", "selector-id",
                        "selector-class", "regexp", "deletion"});
    colour(p.number, {"number", "built_in", "builtin-name", "literal", "type", "params", "meta",
                      "link", "attribute"});
    colour(p.string, {"string", "symbol", "bullet", "addition"});
    colour(p.title, {"title", "section"});
    colour(p.keyword, {"keyword", "selector-tag"});
    // These two set no colour, so both themes share them as they are.
    t.insert(QStringLiteral("emphasis"), TextStyle{.italic = true});
    t.insert(QStringLiteral("strong"), TextStyle{.fontWeight = 700});
    return t;
}

} // namespace

const QHash<QString, TextStyle> &light() {
    // A function-local static is built on the first call only, and C++ makes that first
    // initialisation thread-safe.
    static const QHash<QString, TextStyle> theme = [] {
        QHash<QString, TextStyle> t =
            themed({0xFF696969, 0xFFD91E18, 0xFFAA5D00, 0xFF008000, 0xFF007FAA, 0xFF7928A1});
        t.insert(QStringLiteral("root"),
                 TextStyle{.color = 0xFF545454, .backgroundColor = 0xFFFEFEFE});
        return t;
    }();
    return theme;
}

const QHash<QString, TextStyle> &dark() {
    static const QHash<QString, TextStyle> theme = [] {
        QHash<QString, TextStyle> t =
            themed({0xFF8FA882, 0xFFF48771, 0xFFE5A05B, 0xFF98C379, 0xFF61AFEF, 0xFFC99AF0});
        // Unlike the light root, this sets only a text colour and no background.
        t.insert(QStringLiteral("root"), TextStyle{.color = 0xFFD4D4D4});
        return t;
    }();
    return theme;
}

FrameColors frameColors(bool dark, const QColor &surfaceContainerHighest,
                        const QColor &onSurfaceVariant) {
    if (dark)
        return {QColor::fromRgba(0xFF1E1E1E), QColor::fromRgba(0xFF404040),
                QColor::fromRgba(0xFF2D2D2D), QColor::fromRgba(0xFFD4D4D4)};
    QColor frame = surfaceContainerHighest;
    // The frame keeps the container's colour at half its alpha: an opaque container gives alpha
    // 0.5, one at 0.6 gives 0.3.
    frame.setAlphaF(frame.alphaF() * 0.5f);
    // Light mode has no border, and its header uses the container at full opacity.
    return {frame, std::nullopt, surfaceContainerHighest, onSurfaceVariant};
}

TextStyle bodyStyle(const QColor &label) {
    return TextStyle{.color = label.rgba(),
                     .fontSize = 14,
                     .lineHeight = 1.5,
                     .fontFamily = QStringLiteral("monospace")};
}

} // namespace CodeTheme
