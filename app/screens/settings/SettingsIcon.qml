import QtQuick
import QtQuick.Controls

// A glyph of the Material Icons font, named by its ligature.
Label {
    property int size: 24
    font.family: "Verbisle Icons"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
