import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers

// Shown in the user profile section while the account page is not available.
Item {
    objectName: "userProfilePlaceholder"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        Label {
            text: qsTr("settings.userpage.title")
            font.pixelSize: 24
            font.bold: true
            color: Theme.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12
            SettingsIcon {
                Layout.alignment: Qt.AlignHCenter
                text: "account_circle"
                size: 72
                color: Theme.secondary
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("settings.userpage.not_logged_in")
                font.pixelSize: 16
                color: Theme.secondary
            }
            Item { Layout.fillHeight: true }
        }
    }
}
