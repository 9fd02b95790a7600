import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Widgets
import Verbisle.Chat

// The last row of a message: why a reply failed, the progress strip while it
// streams, a reply's versions and what it cost, and on hover (when the chat is
// idle) a bar with its actions; a question is edited here.
Item {
    id: foot
    required property int messageIndex
    required property bool isUser
    required property bool showsTyping
    required property bool isError
    required property string errorDetail
    required property bool stopped
    required property string content
    required property real inputTokens
    required property real outputTokens
    required property real durationSeconds
    required property int versionCount
    required property int versionShown
    required property list<string> imageUrls
    property ChatPageState pageState
    readonly property bool lastMessage: pageState !== null
                                        && messageIndex === pageState.messages.count - 1
    property bool editing: false
    ListView.onReused: editing = false

    signal copied()
    // Sending this edit would replace later questions too: the user is asked first.
    signal editNeedsConfirmation(int messageIndex, string text)

    // An edit of the last question is sent at once.
    function sendEdit(text) {
        if (text.trim() === "")
            return
        editing = false
        if (pageState.editReplacesLaterQuestions(messageIndex))
            editNeedsConfirmation(messageIndex, text)
        else
            pageState.editMessage(messageIndex, text)
    }
    // Lines longer than this are hard to read: wide windows leave room at the right.
    property real bodyWidth: width
    property bool hovered: false
    readonly property bool busy: pageState ? pageState.busy : false

    implicitHeight: 4 + column.implicitHeight + 8

    ColumnLayout {
        id: column
        x: 48
        y: 4
        width: foot.bodyWidth
        spacing: 4

        // The pictures sent with a question, after its text.
        Flow {
            objectName: "messageImages"
            visible: foot.imageUrls.length > 0
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8
            Repeater {
                model: foot.imageUrls
                ImageThumbnail {
                    required property string modelData
                    required property int index
                    objectName: "sentImage" + index
                    source: modelData
                    size: 120
                }
            }
        }

        // Why a reply failed: the summary in the user's language, the reason as it came.
        Rectangle {
            objectName: "failureBox"
            visible: foot.isError && !foot.isUser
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
                    visible: foot.errorDetail !== ""
                    text: foot.errorDetail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onErrorContainer
                }
                // The last question again, in place of this failure.
                Button {
                    objectName: "retryButton"
                    visible: foot.lastMessage && !foot.busy
                    flat: true
                    leftPadding: 8
                    rightPadding: 8
                    text: qsTr("aichatpage.retry")
                    font.bold: true
                    MaterialStyle.Material.foreground: Theme.onErrorContainer
                    onClicked: foot.pageState.retryLastMessage()
                }
            }
        }

        Label {
            objectName: "stoppedMark"
            visible: foot.stopped && !foot.isUser
            text: qsTr("aichatpage.reply_stopped")
            font.pixelSize: 12
            font.italic: true
            color: Theme.onSurfaceVariant
        }

        // The question being edited, in its place; sending it asks again from here.
        // Made only while editing: a chat holds many messages.
        RowPart {
            Layout.fillWidth: true
            active: foot.editing
            visible: active
            url: Qt.resolvedUrl("QuestionEditor.qml")
            properties: ({ foot: foot })
        }

        // A regenerated reply's versions, and the tokens and time it took.
        RowLayout {
            objectName: "replyInfo"
            visible: !foot.isUser && !foot.showsTyping && (foot.versionCount > 1 || usageText.text !== "")
            spacing: 8
            Row {
                id: versionSwitch
                visible: foot.versionCount > 1
                IconButton {
                    objectName: "previousVersionButton"
                    implicitWidth: 24
                    implicitHeight: 24
                    iconName: "chevron_left"
                    iconSize: 18
                    enabled: !foot.busy && foot.versionShown > 0
                    tip: qsTr("aichatpage.version.previous")
                    onClicked: foot.pageState.showReplyVersion(foot.messageIndex, foot.versionShown - 1)
                }
                Label {
                    objectName: "versionLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: (foot.versionShown + 1) + "/" + foot.versionCount
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
                IconButton {
                    objectName: "nextVersionButton"
                    implicitWidth: 24
                    implicitHeight: 24
                    iconName: "chevron_right"
                    iconSize: 18
                    enabled: !foot.busy && foot.versionShown < foot.versionCount - 1
                    tip: qsTr("aichatpage.version.next")
                    onClicked: foot.pageState.showReplyVersion(foot.messageIndex, foot.versionShown + 1)
                }
            }
            Label {
                id: usageText
                objectName: "usageText"
                visible: text !== ""
                text: {
                    const parts = []
                    if (foot.inputTokens >= 0 || foot.outputTokens >= 0) {
                        const count = n => n >= 0 ? n.toLocaleString(Qt.locale(), "f", 0) : "–"
                        parts.push(qsTr("aichatpage.usage.tokens").arg(count(foot.inputTokens))
                                   .arg(count(foot.outputTokens)))
                    }
                    if (foot.durationSeconds >= 0)
                        parts.push(qsTr("aichatpage.usage.seconds")
                                   .arg(foot.durationSeconds.toLocaleString(Qt.locale(), "f", 1)))
                    return parts.join(" · ")
                }
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
        }

        Rectangle {
            objectName: "progressStrip"
            visible: foot.showsTyping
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

        // The bar (not while the chat streams), or a space as high, so rows
        // keep their place on hover.
        Item {
            Layout.topMargin: 8
            implicitHeight: 28
            implicitWidth: actionBar.implicitWidth
            Rectangle {
                id: actionBar
                objectName: "actionBar"
                visible: foot.hovered && !foot.busy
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
                            if (foot.pageState.copyMessageContent(foot.messageIndex))
                                foot.copied()
                        }
                    }
                    IconButton {
                        objectName: "editButton"
                        visible: foot.isUser
                        implicitWidth: 26
                        implicitHeight: 26
                        iconName: "edit"
                        iconSize: 16
                        tip: qsTr("aichatpage.edit.button")
                        onClicked: foot.editing = true
                    }
                    IconButton {
                        objectName: "regenerateButton"
                        visible: !foot.isUser && !foot.isError && foot.lastMessage
                        implicitWidth: 26
                        implicitHeight: 26
                        iconName: "refresh"
                        iconSize: 16
                        tip: qsTr("aichatpage.regenerate")
                        onClicked: foot.pageState.regenerateLastReply()
                    }
                    IconButton {
                        objectName: "deleteButton"
                        implicitWidth: 26
                        implicitHeight: 26
                        iconName: "delete_outline"
                        iconSize: 16
                        iconColor: "#E57373"
                        tip: qsTr("aichatpage.chatbox.delete")
                        onClicked: foot.pageState.deleteMessagePair(foot.messageIndex)
                    }
                }
            }
        }
    }
}
