#include "code_theme.h"

namespace CodeTheme {

const QHash<QString, TextStyle> &light() {
    static const QHash<QString, TextStyle> theme = [] {
        QHash<QString, TextStyle> t;
        auto colour = [&t](QRgb rgb, std::initializer_list<const char *> names) {
            for (const char *name : names)
                t.insert(QString::fromLatin1(name), TextStyle{.color = rgb});
        };
        colour(0xFF696969, {"comment", "quote"});
        colour(0xFFD91E18, {"variable", "template-variable", "tag", "name", "selector-id",
                            "selector-class", "regexp", "deletion"});
        colour(0xFFAA5D00, {"number", "built_in", "builtin-name", "literal", "type", "params",
                            "meta", "link", "attribute"});
        colour(0xFF008000, {"string", "symbol", "bullet", "addition"});
        colour(0xFF007FAA, {"title", "section"});
        colour(0xFF7928A1, {"keyword", "selector-tag"});
        t.insert(QStringLiteral("root"),
                 TextStyle{.color = 0xFF545454, .backgroundColor = 0xFFFEFEFE});
        t.insert(QStringLiteral("emphasis"), TextStyle{.italic = true});
        t.insert(QStringLiteral("strong"), TextStyle{.fontWeight = 700});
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
    frame.setAlphaF(frame.alphaF() * 0.5f);
    return {frame, std::nullopt, surfaceContainerHighest, onSurfaceVariant};
}

TextStyle bodyStyle(const QColor &label) {
    return TextStyle{.color = label.rgba(),
                     .fontSize = 14,
                     .lineHeight = 1.5,
                     .fontFamily = QStringLiteral("monospace")};
}

} // namespace CodeTheme
