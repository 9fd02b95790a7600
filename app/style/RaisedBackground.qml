import QtQuick
import QtQuick.Controls.Material

// A surface lifted by `elevation`, its shadow drawn beneath it. A dark
// theme's shadow hardly shows, so there the surface has a faint outline.
Rectangle {
    id: surface
    property int elevation: 0

    border.width: elevation > 0 && Material.theme === Material.Dark ? 1 : 0
    border.color: Material.dividerColor

    Shadow {
        z: -1
        anchors.fill: parent
        elevation: surface.elevation
        radius: surface.radius
    }
}
