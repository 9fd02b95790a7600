import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import QtQuick.Layouts
import Verbisle.Controllers

// The first row of a message: avatar, sender, and the typing badge while it
// streams. The message's blocks follow as rows of their own.
Item {
    id: head
    required property int messageIndex
    required property string sender
    required property string senderKey
    required property bool isUser
    required property bool showsTyping
    property bool hovered: false

    // The space above the sender, and the space between it and the blocks.
    implicitHeight: 8 + senderRow.implicitHeight + 4

    Rectangle {
        x: 16
        y: 10
        width: 24
        height: 24
        radius: 4
        color: head.isUser ? "#BBDEFB" : "#C8E6C9"
        Text {
            anchors.centerIn: parent
            text: head.isUser ? "person" : "smart_toy"
            font.family: "Verbisle Icons"
            font.pixelSize: 16
            color: head.isUser ? "#1565C0" : "#2E7D32"
        }
    }

    RowLayout {
        id: senderRow
        x: 48
        y: 8
        spacing: 8
        Label {
            objectName: "sender"
            text: head.senderKey !== "" ? qsTr(head.senderKey) : head.sender
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.bold: true
            color: Theme.onSurface
        }
        // Made only while the reply streams: a chat holds many messages.
        Loader {
            active: head.showsTyping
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
}
