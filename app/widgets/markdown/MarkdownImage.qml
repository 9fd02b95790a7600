import QtQuick
import Verbisle.Markdown

// An image of a message. A tap opens it in the viewer, or follows the link
// around it; an image that cannot load shows a red broken-image mark and its
// alternative text. While images from the internet are off, a remote image
// shows an image mark and its alternative text until a tap loads it.
Item {
    id: root

    property var span
    property MarkdownContext context
    readonly property real fontScale: context ? context.fontScale : 1
    readonly property bool failed: !span || span.broken || image.status === Image.Error
    // Read once per image: the setting applies to images shown from then on.
    property bool loadAllowed: !span || !span.remote || MarkdownSupport.remoteImagesAllowed()
    readonly property bool held: !failed && !loadAllowed
    readonly property alias image: image

    implicitWidth: failed || held ? mark.implicitWidth : image.width
    implicitHeight: failed || held ? mark.implicitHeight : Math.max(image.height, 1)

    Image {
        id: image
        visible: !root.failed && !root.held
        source: root.span && !root.span.broken && root.loadAllowed ? root.span.url : ""
        asynchronous: true
        cache: true
        fillMode: Image.PreserveAspectFit
        width: Math.min(implicitWidth, root.width)
        height: implicitWidth > 0 ? implicitHeight * width / implicitWidth : 0
    }

    Row {
        id: mark
        objectName: root.held ? "heldImage" : "brokenImage"
        visible: root.failed || root.held

        Text {
            font.family: "Verbisle Icons"
            font.pixelSize: 16 * 1.2 * root.fontScale
            color: root.held ? (root.context ? root.context.textColor : "black") : "red"
            text: root.held ? "image" : "broken_image"
        }
        Text {
            objectName: "altText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.span && root.span.alt !== "" ? root.span.alt
                  : root.held ? qsTr("markdown.image.load") : ""
            textFormat: Text.PlainText
            visible: text !== ""
            color: root.context ? root.context.textColor : "black"
            font.pixelSize: 16 * root.fontScale
        }
    }

    MouseArea {
        objectName: "imageTap"
        width: root.implicitWidth
        height: root.implicitHeight
        enabled: root.held || !root.failed || (root.span && root.span.href !== "")
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (root.held)
                root.loadAllowed = true
            else if (root.span.href !== "")
                MarkdownSupport.openLink(root.span.href)
            else if (root.context)
                root.context.openImage(image.source)
        }
    }
}
