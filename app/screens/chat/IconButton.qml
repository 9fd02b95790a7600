import QtQuick
import QtQuick.Controls
import Verbisle

// A flat round button showing one Material Icons ligature, with a tooltip.
ToolButton {
    id: control
    property string iconName
    property string tip
    property color iconColor: Theme.onSurfaceVariant
    property int iconSize: 20

    implicitWidth: 36
    implicitHeight: 36
    padding: 0
    contentItem: Text {
        text: control.iconName
        font.family: "Verbisle Icons"
        font.pixelSize: control.iconSize
        color: control.iconColor
        opacity: control.enabled ? 1 : 0.38
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500
    ToolTip.text: tip
}
