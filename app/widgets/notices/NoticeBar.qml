import QtQuick
import QtQuick.Controls
import Verbisle.Controllers
import Verbisle.Notices

// The app's one notice bar, drawn above every page and dialog. While it shows,
// the window's page gives up `reservedHeight` at the bottom, so a notice never
// covers text. A click closes it early; a notice with an action has a button
// for it.
Item {
    id: bar
    objectName: "noticeBar"
    parent: Overlay.overlay
    z: 1000
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    height: card.height + 16
    visible: Notices.showing

    readonly property real reservedHeight: Notices.showing ? height : 0
    readonly property color textColor: Notices.isError ? Theme.onErrorContainer : Theme.surface

    Rectangle {
        id: card
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: Math.min(bar.width - 32, Math.max(titleLabel.implicitWidth,
                                                 messageLabel.implicitWidth)
                                        + actionButton.room + 32)
        height: Math.max(column.implicitHeight, actionButton.room > 0 ? actionButton.implicitHeight : 0) + 20
        radius: 8
        color: Notices.isError ? Theme.errorContainer : Theme.onSurface

        MouseArea {
            anchors.fill: parent
            onClicked: Notices.dismiss()
        }

        Column {
            id: column
            anchors.left: parent.left
            anchors.right: actionButton.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 2
            Label {
                id: titleLabel
                objectName: "noticeTitle"
                width: parent.width
                visible: text.length > 0
                text: Notices.title
                textFormat: Text.PlainText
                font.bold: true
                wrapMode: Text.Wrap
                color: bar.textColor
            }
            Label {
                id: messageLabel
                objectName: "noticeMessage"
                width: parent.width
                visible: text.length > 0
                text: Notices.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 6
                elide: Text.ElideRight
                color: bar.textColor
            }
        }

        Button {
            id: actionButton
            objectName: "noticeAction"
            // What it takes from the text's width, its margin included.
            readonly property real room: visible ? implicitWidth + anchors.rightMargin : 0
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: Notices.actionLabel.length > 0
            flat: true
            text: Notices.actionLabel
            onClicked: Notices.runAction()
            contentItem: Label {
                text: actionButton.text
                font.bold: true
                color: Theme.primaryContainer
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
