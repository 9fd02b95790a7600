#pragma once

#include "text_style.h"

#include <QHash>

// Colours of code: the token styles by highlight class name, and the frame
// around a code block in light and dark mode.
namespace CodeTheme {

// Class name → style of the light theme; classes without an entry stay plain.
const QHash<QString, TextStyle> &light();
// The same classes for dark mode: colours only, each readable on the dark frame.
const QHash<QString, TextStyle> &dark();

struct FrameColors {
    QColor frame;
    std::optional<QColor> border; // frame outline and header underline
    QColor header;
    QColor label; // language name, copy icon and unclassified code
    bool operator==(const FrameColors &) const = default;
};

// Dark mode uses fixed colours; light mode takes the scheme's highest surface
// container (the frame at half opacity) and its on-surface-variant colour.
FrameColors frameColors(bool dark, const QColor &surfaceContainerHighest,
                        const QColor &onSurfaceVariant);

// Style that unclassified code shows in, inside the frame.
TextStyle bodyStyle(const QColor &label);

} // namespace CodeTheme
