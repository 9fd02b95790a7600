import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers

// The selected chat's title, centred, and the time of its last change.
Rectangle {
    id: root
    property string title
    property string updatedText
    implicitHeight: 48
    color: Theme.surface

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8
        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }
        Label {
            objectName: "chatTitle"
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.bold: true
            color: Theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            // A title made from a first message may hold line breaks: its first line shows.
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        Label {
            objectName: "lastUpdated"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: root.updatedText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideLeft
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }
}
