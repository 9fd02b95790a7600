import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M

M.TabButton {
    id: control

    background: StateLayer {
        implicitHeight: control.Material.touchTarget
        active: control.enabled && (control.hovered || control.visualFocus)
        pressed: control.down
    }
}
