/*
 * Combines styles whose properties may each be unset, and turns a style into a QML-ready map.
 * merged() lets the later style win one property at a time. toVariant() writes only the properties
 * that are set, converts colours to QColor, and splits the decoration value into two booleans.
 */
#include "text_style.h"

TextStyle TextStyle::merged(const TextStyle &other) const {
    TextStyle out = *this;
    // A property that `other` leaves unset keeps this style's value. A set one replaces it whole,
    // so a decoration of Underline over LineThrough gives Underline alone.
    auto take = [](auto &mine, const auto &theirs) {
        if (theirs)
            mine = theirs;
    };
    take(out.color, other.color);
    take(out.backgroundColor, other.backgroundColor);
    take(out.fontSize, other.fontSize);
    take(out.fontWeight, other.fontWeight);
    take(out.italic, other.italic);
    take(out.decoration, other.decoration);
    take(out.lineHeight, other.lineHeight);
    take(out.fontFamily, other.fontFamily);
    return out;
}

QVariantMap TextStyle::toVariant() const {
    QVariantMap map;
    if (color)
        map.insert(QStringLiteral("color"), QColor::fromRgba(*color));
    if (backgroundColor)
        map.insert(QStringLiteral("backgroundColor"), QColor::fromRgba(*backgroundColor));
    if (fontSize)
        map.insert(QStringLiteral("fontSize"), *fontSize);
    if (fontWeight)
        map.insert(QStringLiteral("fontWeight"), *fontWeight);
    if (italic)
        map.insert(QStringLiteral("italic"), *italic);
    // Both keys are written whenever a decoration is set, even as false. For example, Underline
    // gives underline true and lineThrough false.
    if (decoration) {
        map.insert(QStringLiteral("underline"), bool(*decoration & Underline));
        map.insert(QStringLiteral("lineThrough"), bool(*decoration & LineThrough));
    }
    if (lineHeight)
        map.insert(QStringLiteral("lineHeight"), *lineHeight);
    if (fontFamily)
        map.insert(QStringLiteral("fontFamily"), *fontFamily);
    return map;
}
