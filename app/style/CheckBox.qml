import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import QtQuick.Controls.Material.impl

M.CheckBox {
    id: control

    indicator: CheckIndicator {
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        control: control

        StateLayer {
            z: -1
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: 28
            height: 28
            radius: width / 2
            active: control.enabled && (control.hovered || control.visualFocus)
            pressed: control.down
        }
    }
}
