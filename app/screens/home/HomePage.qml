import QtQuick
import QtQuick.Controls

// The home page; its menu column and the chat page arrive with the screens.
Page {
    objectName: "homePage"

    Label {
        anchors.centerIn: parent
        text: "Verbisle"
        font.pixelSize: 28
        opacity: 0.6
    }
}
