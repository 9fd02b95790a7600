import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import QtQuick.Layouts
import Verbisle.Controllers

// Why a reply failed: the summary in the user's language, the reason as it
// came, and a retry on the last message.
Rectangle {
    id: failure
    objectName: "failureBox"
    required property MessageFoot foot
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
            visible: failure.foot.errorDetail !== ""
            text: failure.foot.errorDetail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onErrorContainer
        }
        // The last question again, in place of this failure.
        Button {
            objectName: "retryButton"
            visible: failure.foot.lastMessage && !failure.foot.busy
            flat: true
            leftPadding: 8
            rightPadding: 8
            text: qsTr("aichatpage.retry")
            font.bold: true
            MaterialStyle.Material.foreground: Theme.onErrorContainer
            onClicked: failure.foot.pageState.retryLastMessage()
        }
    }
}
