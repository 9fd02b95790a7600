import QtQuick
import Verbisle

// An image of a message. A tap opens it in the viewer, or follows the link
// around it; an image that cannot load shows a red broken-image mark and its
// alternative text.
Item {
    id: root

    property var span
    property QtObject context
    readonly property real fontScale: context ? context.fontScale : 1
    readonly property bool failed: !span || span.broken || image.status === Image.Error
    readonly property alias image: image

    implicitWidth: failed ? errorMark.implicitWidth : image.width
    implicitHeight: failed ? errorMark.implicitHeight : Math.max(image.height, 1)

    Image {
        id: image
        visible: !root.failed
        source: root.span && !root.span.broken ? root.span.url : ""
        asynchronous: true
        cache: true
        fillMode: Image.PreserveAspectFit
        width: Math.min(implicitWidth, root.width)
        height: implicitWidth > 0 ? implicitHeight * width / implicitWidth : 0
    }

    Row {
        id: errorMark
        objectName: "brokenImage"
        visible: root.failed

        Text {
            font.family: "Verbisle Icons"
            font.pixelSize: 16 * 1.2 * root.fontScale
            color: "red"
            text: "broken_image"
        }
        Text {
            objectName: "altText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.span ? root.span.alt : ""
            visible: text !== ""
            color: root.context ? root.context.textColor : "black"
            font.pixelSize: 16 * root.fontScale
        }
    }

    MouseArea {
        objectName: "imageTap"
        width: root.implicitWidth
        height: root.implicitHeight
        enabled: !root.failed || (root.span && root.span.href !== "")
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (root.span.href !== "")
                MarkdownSupport.openLink(root.span.href)
            else if (root.context)
                root.context.openImage(image.source)
        }
    }
}
