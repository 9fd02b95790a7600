import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers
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

        // Why a reply failed: made only for a failed reply.
        RowPart {
            Layout.fillWidth: true
            Layout.topMargin: 4
            active: foot.isError && !foot.isUser
            visible: active
            url: Qt.resolvedUrl("ReplyFailure.qml")
            properties: ({ foot: foot })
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
            // Made only for a reply with versions.
            RowPart {
                active: foot.versionCount > 1
                visible: active
                url: Qt.resolvedUrl("ReplyVersions.qml")
                properties: ({ foot: foot })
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
        // keep their place on hover. Made on the first hover: most messages
        // are never hovered.
        Item {
            Layout.topMargin: 8
            implicitHeight: 28
            implicitWidth: actionBar.implicitWidth
            RowPart {
                id: actionBar
                readonly property bool wanted: foot.hovered && !foot.busy
                property bool made: false
                active: wanted || made
                visible: wanted
                onLoaded: made = true
                url: Qt.resolvedUrl("MessageActions.qml")
                properties: ({ foot: foot })
            }
        }
    }
}
