import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Widgets
import Verbisle.Chat

// One record: avatar, sender, typing badge while it streams, the content, and
// on hover (when the chat is idle) a bar with copy and delete.
Rectangle {
    id: item
    required property int index
    required property string role
    required property string content
    required property string sender
    required property string senderKey
    required property bool isUser
    required property bool showsTyping
    required property bool isError
    required property string errorDetail
    property ChatPageState pageState
    readonly property bool hovered: pageState && pageState.hoveredMessageIndex === index
    readonly property bool busy: pageState ? pageState.busy : false

    signal copied()

    implicitHeight: column.implicitHeight + 16
    color: Theme.surface

    HoverHandler {
        onHoveredChanged: {
            if (!item.pageState)
                return
            if (hovered)
                item.pageState.hoveredMessageIndex = item.index
            else if (item.pageState.hoveredMessageIndex === item.index)
                item.pageState.hoveredMessageIndex = -1
        }
    }

    RowLayout {
        id: column
        x: 16
        y: 8
        width: item.width - 32
        spacing: 8

        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            width: 24
            height: 24
            radius: 4
            color: item.isUser ? "#BBDEFB" : "#C8E6C9"
            Text {
                anchors.centerIn: parent
                text: item.isUser ? "person" : "smart_toy"
                font.family: "Verbisle Icons"
                font.pixelSize: 16
                color: item.isUser ? "#1565C0" : "#2E7D32"
            }
        }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            // Lines longer than this are hard to read: wide windows leave room at the right.
            Layout.maximumWidth: 760
            spacing: 4

            RowLayout {
                spacing: 8
                Label {
                    objectName: "sender"
                    text: item.senderKey !== "" ? qsTr(item.senderKey) : item.sender
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.bold: true
                    color: Theme.onSurface
                }
                // Made only while the reply streams: a chat holds many messages.
                Loader {
                    active: item.showsTyping
                    sourceComponent: Component {
                        Rectangle {
                            objectName: "typingBadge"
                            radius: 10
                            color: "#E3F2FD"
                            implicitWidth: typingRow.implicitWidth + 12
                            implicitHeight: typingRow.implicitHeight + 4
                            RowLayout {
                                id: typingRow
                                anchors.centerIn: parent
                                spacing: 4
                                BusyIndicator {
                                    implicitWidth: 12
                                    implicitHeight: 12
                                    padding: 0
                                    MaterialStyle.Material.accent: "#42A5F5"
                                }
                                Label {
                                    text: qsTr("aichatpage.typing")
                                    font.pixelSize: 12
                                    color: "#1976D2"
                                }
                            }
                        }
                    }
                }
            }

            MessageContent {
                id: messageContent
                objectName: "messageContent"
                Layout.fillWidth: true
                markdown: item.content
                streaming: item.showsTyping
                // Only the part the list shows is drawn.
                readonly property Flickable list: item.ListView.view
                readonly property real topInList: item.y + column.y + body.y + y
                shownTop: list ? list.contentY - topInList : -Infinity
                shownBottom: list ? shownTop + list.height : Infinity
            }

            // Why a reply failed: the summary in the user's language, the reason as it came.
            Rectangle {
                objectName: "failureBox"
                visible: item.isError && !item.isUser
                Layout.fillWidth: true
                Layout.topMargin: 4
                implicitHeight: failureColumn.implicitHeight + 16
                radius: 6
                color: Theme.errorContainer
                ColumnLayout {
                    id: failureColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.margins: 10
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("aichatpage.reply_failed")
                        font.bold: true
                        wrapMode: Text.Wrap
                        color: Theme.onErrorContainer
                    }
                    Label {
                        objectName: "failureDetail"
                        Layout.fillWidth: true
                        visible: item.errorDetail !== ""
                        text: item.errorDetail
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.onErrorContainer
                    }
                }
            }

            Rectangle {
                objectName: "progressStrip"
                visible: item.showsTyping
                Layout.topMargin: 8
                width: 100
                height: 2
                radius: 2
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#64B5F6" }
                    GradientStop { position: 1; color: "#BBDEFB" }
                }
            }

            // The bar, or a space as high, so items keep their place on hover;
            // neither while the chat streams.
            Item {
                Layout.topMargin: 8
                implicitHeight: 28
                implicitWidth: actionBar.implicitWidth
                visible: !(item.hovered && item.busy)
                Rectangle {
                    id: actionBar
                    objectName: "actionBar"
                    visible: item.hovered && !item.busy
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
                                if (item.pageState.copyMessageContent(item.index))
                                    item.copied()
                            }
                        }
                        IconButton {
                            objectName: "deleteButton"
                            implicitWidth: 26
                            implicitHeight: 26
                            iconName: "delete_outline"
                            iconSize: 16
                            iconColor: "#E57373"
                            tip: qsTr("aichatpage.chatbox.delete")
                            onClicked: item.pageState.deleteMessagePair(item.index)
                        }
                    }
                }
            }
        }
    }
}
