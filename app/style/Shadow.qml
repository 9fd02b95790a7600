pragma ComponentBehavior: Bound
import QtQuick

// Elevation drawn as a few translucent rounded rectangles that spread out and
// sink below the item: no layer and no shader, so that every renderer draws
// it, and draws it alike.
Item {
    id: shadow
    // Material's elevation scale: 0 (flat) to 24 (dialogs).
    property int elevation: 0
    property real radius: 0

    readonly property real reach: elevation * 0.6
    readonly property int steps: elevation <= 0 ? 0 : Math.min(6, Math.ceil(reach / 2))

    Repeater {
        model: shadow.steps
        Rectangle {
            required property int index
            readonly property real grow: shadow.reach * (index + 1) / shadow.steps
            x: -grow
            y: -grow + shadow.elevation * 0.3
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            radius: shadow.radius + grow
            antialiasing: true
            color: Qt.rgba(0, 0, 0, 0.14 / shadow.steps)
        }
    }
}
