import QtQuick
import QtQuick.Controls
import Verbisle

// Bottom notifications, one at a time, each for two seconds.
Item {
    id: toast
    objectName: "settingsToast"
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: 64
    z: 100

    readonly property alias currentText: queue.currentText
    readonly property alias showing: queue.showing

    function show(text) { queue.show(text, 2000) }
    function showAfter(delayMs, text) { queue.showAfter(delayMs, text, 2000) }

    NotificationQueue { id: queue }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(toast.width - 32, message.implicitWidth + 40)
        height: message.implicitHeight + 24
        radius: 4
        color: Theme.isDarkMode ? Theme.onSurface : "#323232"
        opacity: queue.showing ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Label {
            id: message
            anchors.centerIn: parent
            width: Math.min(implicitWidth, toast.width - 72)
            text: queue.currentText
            textFormat: Text.PlainText
            color: Theme.isDarkMode ? Theme.surface : "white"
            wrapMode: Text.Wrap
        }
    }
}
