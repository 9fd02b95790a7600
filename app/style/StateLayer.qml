import QtQuick
import QtQuick.Controls.Material

// The press and hover feedback drawn over a control: a plain tint, stronger
// while pressed, in place of an animated ripple that the software renderer
// leaves behind on screen.
Rectangle {
    property bool active
    property bool pressed

    visible: active || pressed
    antialiasing: radius > 0
    color: {
        const tint = Material.rippleColor
        return Qt.rgba(tint.r, tint.g, tint.b, pressed ? Math.min(1, 2 * tint.a) : tint.a)
    }
}
