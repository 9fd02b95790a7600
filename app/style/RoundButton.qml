import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M

M.RoundButton {
    id: control

    background: Rectangle {
        implicitWidth: control.Material.buttonHeight
        implicitHeight: control.Material.buttonHeight
        radius: control.radius
        color: !control.enabled ? control.Material.buttonDisabledColor
             : control.checked || control.highlighted ? control.Material.highlightedButtonColor
             : control.Material.buttonColor

        Shadow {
            z: -1
            anchors.fill: parent
            radius: parent.radius
            visible: control.enabled && control.Material.buttonColor.a > 0
            elevation: control.Material.elevation
        }
        StateLayer {
            anchors.fill: parent
            radius: parent.radius
            active: control.enabled && (control.hovered || control.visualFocus)
            pressed: control.down
        }
    }
}
