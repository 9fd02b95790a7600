import QtQuick
import Verbisle.Controllers
import Verbisle.Widgets

// A picture of a message as a small tile: a click opens it in the system's
// viewer; a removable one (not sent yet) has a button that drops it.
Rectangle {
    id: thumb
    required property string source
    property bool removable: false
    property int size: 72
    signal removeRequested()

    implicitWidth: size
    implicitHeight: size
    radius: 6
    color: Theme.surfaceContainerHighest
    border.color: hover.hovered ? Theme.primary : Theme.outlineVariant
    clip: true

    Image {
        id: picture
        anchors.fill: parent
        anchors.margins: 1
        source: thumb.source
        // Decoded at the tile's size, whatever the picture's.
        sourceSize.width: thumb.size * 2
        sourceSize.height: thumb.size * 2
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    // A picture that cannot be read shows as such, not as an empty tile.
    Text {
        anchors.centerIn: parent
        visible: picture.status === Image.Error
        text: "broken_image"
        font.family: "Verbisle Icons"
        font.pixelSize: 28
        color: Theme.onSurfaceVariant
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: Qt.openUrlExternally(thumb.source)
    }
    IconButton {
        objectName: "removeAttachment"
        visible: thumb.removable
        anchors.top: parent.top
        anchors.right: parent.right
        implicitWidth: 22
        implicitHeight: 22
        iconName: "close"
        iconSize: 14
        iconColor: "white"
        tip: qsTr("aichatpage.images.remove")
        background: Rectangle {
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.55)
        }
        onClicked: thumb.removeRequested()
    }
}
