import QtQuick
import Verbisle.Controllers
import Verbisle.Widgets

// A message's actions, shown on hover: copy, edit a question, regenerate the
// last reply, delete the exchange.
Rectangle {
    id: bar
    objectName: "actionBar"
    required property MessageFoot foot
    implicitWidth: actions.implicitWidth + 4
    height: 28
    radius: 4
    color: Theme.surfaceContainerHighest
    border.color: Qt.rgba(0, 0, 0, 0.1)
    Row {
        id: actions
        anchors.centerIn: parent
        spacing: 8
        IconButton {
            objectName: "copyButton"
            implicitWidth: 26
            implicitHeight: 26
            iconName: "content_copy"
            iconSize: 16
            tip: qsTr("aichatpage.chatbox.copymessage")
            onClicked: {
                if (bar.foot.pageState.copyMessageContent(bar.foot.messageIndex))
                    bar.foot.copied()
            }
        }
        IconButton {
            objectName: "editButton"
            visible: bar.foot.isUser
            implicitWidth: 26
            implicitHeight: 26
            iconName: "edit"
            iconSize: 16
            tip: qsTr("aichatpage.edit.button")
            onClicked: bar.foot.editing = true
        }
        IconButton {
            objectName: "regenerateButton"
            visible: !bar.foot.isUser && !bar.foot.isError && bar.foot.lastMessage
            implicitWidth: 26
            implicitHeight: 26
            iconName: "refresh"
            iconSize: 16
            tip: qsTr("aichatpage.regenerate")
            onClicked: bar.foot.pageState.regenerateLastReply()
        }
        IconButton {
            objectName: "deleteButton"
            implicitWidth: 26
            implicitHeight: 26
            iconName: "delete_outline"
            iconSize: 16
            iconColor: "#E57373"
            tip: qsTr("aichatpage.chatbox.delete")
            onClicked: bar.foot.pageState.deleteMessagePair(bar.foot.messageIndex)
        }
    }
}
