import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Verbisle.Controllers

// A flat round button showing one icon-font ligature, with a tooltip. Built
// on the bare button template: a page has many of these, and the styled tool
// button costs several times as much to make.
T.AbstractButton {
    id: control
    property string iconName
    property string tip
    property color iconColor: Theme.onSurfaceVariant
    property int iconSize: 20

    implicitWidth: 36
    implicitHeight: 36
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus

    contentItem: Text {
        text: control.iconName
        font.family: "Verbisle Icons"
        font.pixelSize: control.iconSize
        color: control.iconColor
        opacity: control.enabled ? 1 : 0.38
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    // The state layer: stronger while pressed, a ring for keyboard focus.
    background: Rectangle {
        radius: Math.min(width, height) / 2
        color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b,
                       control.pressed ? 0.12 : control.hovered && control.enabled ? 0.08 : 0)
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.primary
    }
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500
    ToolTip.text: tip
}
