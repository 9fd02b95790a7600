import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers

// Shown until the first configuration check has ended.
Rectangle {
    id: root
    property string statusText
    color: Theme.surface

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "image://bundled/icons/Icon-mac-128.png"
            sourceSize.width: 100
            sourceSize.height: 100
            Layout.preferredWidth: 100
            Layout.preferredHeight: 100
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Verbisle"
            font.pixelSize: 32
            font.bold: true
            color: Theme.primary
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("aichatpage.tagline")
            font.pixelSize: 16
            color: Theme.onSurface
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: root.visible
        }
        Label {
            objectName: "loadingStatus"
            Layout.alignment: Qt.AlignHCenter
            text: root.statusText
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: Theme.onSurfaceVariant
        }
    }
}
