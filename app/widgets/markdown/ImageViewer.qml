import QtQuick
import QtQuick.Controls

// An image over the whole window: drag to move, pinch or wheel to zoom; the
// close button or a tap anywhere closes it.
Popup {
    id: viewer

    property url source

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.3)
    }

    contentItem: Item {
        Flickable {
            id: flick
            anchors.fill: parent
            contentWidth: Math.max(width, image.width * image.scale)
            contentHeight: Math.max(height, image.height * image.scale)
            clip: true

            Image {
                id: image
                objectName: "viewerImage"
                source: viewer.source
                asynchronous: true
                fillMode: Image.PreserveAspectFit
                width: Math.min(implicitWidth, flick.width)
                height: implicitWidth > 0 ? implicitHeight * width / implicitWidth : 0
                transformOrigin: Item.TopLeft
                x: (flick.contentWidth - width * scale) / 2
                y: (flick.contentHeight - height * scale) / 2
            }

            PinchHandler {
                target: image
                minimumScale: 0.5
                maximumScale: 8
                xAxis.enabled: false
                yAxis.enabled: false
            }
            WheelHandler {
                target: image
                property: "scale"
                orientation: Qt.Vertical
                acceptedModifiers: Qt.NoModifier
            }
            TapHandler {
                objectName: "viewerTap"
                onTapped: viewer.close()
            }
        }

        RoundButton {
            id: closeButton
            objectName: "viewerClose"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            width: 40
            height: 40
            padding: 1
            background: Rectangle {
                radius: width / 2
                color: Qt.rgba(1, 1, 1, 0.2)
            }
            contentItem: Text {
                text: "close"
                font.family: "Verbisle Icons"
                font.pixelSize: 24
                color: "grey"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: viewer.close()
        }
    }
}
