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
        model: {
            const rings = []
            for (let i = 1; i <= shadow.steps; ++i) {
                const grow = shadow.reach * i / shadow.steps
                rings.push({ grow: grow, drop: shadow.elevation * 0.3, radius: shadow.radius + grow,
                             alpha: 0.14 / shadow.steps })
            }
            return rings
        }
        Rectangle {
            required property var modelData
            x: -modelData.grow
            y: -modelData.grow + modelData.drop
            width: parent.width + 2 * modelData.grow
            height: parent.height + 2 * modelData.grow
            radius: modelData.radius
            antialiasing: true
            color: Qt.rgba(0, 0, 0, modelData.alpha)
        }
    }
}
