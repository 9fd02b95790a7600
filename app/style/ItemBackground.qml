import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material

// The background of a list row or a menu entry: the highlight and the feedback.
Rectangle {
    id: background
    required property T.AbstractButton control
    required property bool highlighted
    // Menu entries (also a combo box's rows) are sized as menus want them.
    property bool menuEntry: false

    implicitWidth: menuEntry ? 200 : 0
    implicitHeight: menuEntry ? control.Material.menuItemHeight : control.Material.delegateHeight
    color: highlighted ? control.Material.listHighlightColor : "transparent"

    StateLayer {
        anchors.fill: parent
        active: background.control.enabled
                && (background.control.hovered || background.control.visualFocus)
        pressed: background.control.down
    }
}
