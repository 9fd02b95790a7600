import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M

M.Switch {
    id: control

    // The track and the knob; the knob's shadow and the feedback around it
    // are plain shapes. (Nothing here has an id: that would make the style's
    // own indicator be made first.)
    indicator: Item {
        implicitWidth: 38
        implicitHeight: 32
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2

        Rectangle {
            width: parent.width
            height: 14
            radius: height / 2
            y: (parent.height - height) / 2
            color: !control.enabled ? control.Material.switchDisabledTrackColor
                 : control.checked ? control.Material.switchCheckedTrackColor
                 : control.Material.switchUncheckedTrackColor
        }
        RaisedBackground {
            x: Math.max(0, Math.min(parent.width - width, control.visualPosition * parent.width - width / 2))
            y: (parent.height - height) / 2
            width: 20
            height: 20
            radius: width / 2
            elevation: 1
            color: !control.enabled ? control.Material.switchDisabledHandleColor
                 : control.checked ? control.Material.switchCheckedHandleColor
                 : control.Material.switchUncheckedHandleColor
            StateLayer {
                z: -1
                anchors.centerIn: parent
                width: 28
                height: 28
                radius: width / 2
                active: control.enabled && (control.hovered || control.visualFocus)
                pressed: control.down
            }
            Behavior on x {
                enabled: !control.pressed
                SmoothedAnimation { duration: 300 }
            }
        }
    }
}
