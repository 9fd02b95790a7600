import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M

M.Button {
    id: control

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: control.Material.buttonHeight
        radius: 2
        color: !control.enabled ? control.Material.buttonDisabledColor
             : control.highlighted ? (control.checked ? control.Material.highlightedCheckedButtonColor
                                                      : control.Material.highlightedButtonColor)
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
