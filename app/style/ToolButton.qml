import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M

M.ToolButton {
    id: control

    // A round tint behind an icon, the whole button behind text.
    background: StateLayer {
        readonly property bool round: control.contentItem.width <= control.contentItem.height
        implicitWidth: control.Material.touchTarget
        implicitHeight: control.Material.touchTarget
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        width: round ? parent.height / 2 : parent.width
        height: round ? parent.height / 2 : parent.height
        radius: round ? width / 2 : 0
        active: control.enabled && (control.hovered || control.visualFocus)
        pressed: control.down
    }
}
