import QtQuick
import QtQuick.Controls
import Verbisle.Controllers

// A menu entry with an icon-font ligature before its text; red when it destroys.
MenuItem {
    id: entry
    property string iconName
    property bool danger: false
    implicitHeight: 48
    contentItem: Row {
        spacing: 12
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: 20 // also when it shows none, so the texts line up
            text: entry.iconName
            font.family: "Verbisle Icons"
            font.pixelSize: 20
            color: entry.danger ? Theme.error : Theme.onSurfaceVariant
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 320)
            elide: Text.ElideRight
            textFormat: Text.PlainText // may hold a name the user gave
            text: entry.text
            color: entry.danger ? Theme.error : Theme.onSurface
        }
    }
}
