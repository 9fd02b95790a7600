#pragma once

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <optional>

// Flags of TextStyle::decoration. A style holds one decoration value: merging
// replaces it as a whole, it never combines underline and line-through.
enum TextDecoration : int { NoDecoration = 0, Underline = 1, LineThrough = 2 };

// A text style whose properties may each be unset; an unset property is
// inherited from the surrounding text.
struct TextStyle {
    std::optional<QRgb> color{};
    std::optional<QRgb> backgroundColor{};
    std::optional<double> fontSize{};
    std::optional<int> fontWeight{};
    std::optional<bool> italic{};
    std::optional<int> decoration{};
    std::optional<double> lineHeight{};
    std::optional<QString> fontFamily{};

    // This style with every property that `other` sets replaced by other's value.
    TextStyle merged(const TextStyle &other) const;
    TextStyle merged(const std::optional<TextStyle> &other) const {
        return other ? merged(*other) : *this;
    }
    bool isEmpty() const { return *this == TextStyle(); }
    // Only the properties that are set; colours as QColor for QML.
    QVariantMap toVariant() const;

    bool operator==(const TextStyle &) const = default;
};
