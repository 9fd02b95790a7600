import QtQuick

// A surface lifted by `elevation`, its shadow drawn beneath it.
Rectangle {
    id: surface
    property int elevation: 0

    Shadow {
        z: -1
        anchors.fill: parent
        elevation: surface.elevation
        radius: surface.radius
    }
}
