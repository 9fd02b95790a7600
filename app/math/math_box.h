#pragma once

#include "math_node.h"

#include <QRgb>
#include <QString>

#include <algorithm>
#include <vector>

// One drawn piece of a laid-out formula. Coordinates are font units (1000 per
// em of the base size) with y pointing up from the baseline.
struct MathBoxItem {
    enum Type : uint8_t {
        Glyph,      // glyph at origin (x, y)
        Rule,       // filled rectangle from (x, y) w wide and h high, upwards
        Text,       // text in the fallback font at origin (x, y)
        Background, // filled rectangle painted below everything else
        Line,       // stroke from (x, y) to (x + w, y + h), a rule's thickness at `scale`
        Link,       // not drawn: the area (x, y) w × h upwards opens the address `text`
    };
    Type type = Glyph;
    bool hasColor = false;
    bool joined = false; // a piece of an assembly: painted as one shape with the others
    MathFontVariant variant = MathFontVariant::Normal;
    QRgb color = 0;
    uint32_t glyph = 0;
    float scale = 1; // glyph or text size relative to the base size
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    QString text;
};

struct MathBox {
    double width = 0;
    double height = 0;     // above the baseline
    double depth = 0;      // below the baseline
    double italic = 0;     // italic correction of a single glyph
    double topAccent = -1; // attachment of a single glyph, < 0 for the centre
    bool isChar = false;   // a single glyph, for script placement
    std::vector<MathBoxItem> items;
    int equationNumbers = 0; // automatic numbers the formula used
    bool tagged = false;     // has tags or numbers, so a line width matters to it

    // Adds `b` with its origin at (dx, dy) and grows height and depth to fit.
    void place(const MathBox &b, double dx, double dy) {
        // Grow geometrically: an exact reserve here would copy on every append.
        const size_t needed = items.size() + b.items.size();
        if (needed > items.capacity())
            items.reserve(std::max(needed, 2 * items.capacity()));
        for (MathBoxItem it : b.items) {
            it.x += dx;
            it.y += dy;
            items.push_back(std::move(it));
        }
        height = std::max(height, b.height + dy);
        depth = std::max(depth, b.depth - dy);
    }
    void place(MathBox &&b, double dx, double dy) {
        if (items.empty()) {
            items = std::move(b.items);
            for (MathBoxItem &it : items) {
                it.x += dx;
                it.y += dy;
            }
            height = std::max(height, b.height + dy);
            depth = std::max(depth, b.depth - dy);
            return;
        }
        place(static_cast<const MathBox &>(b), dx, dy);
    }
};
