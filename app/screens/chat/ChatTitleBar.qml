import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Widgets
import Verbisle.Chat

// The selected chat's title, centred, the time of its last change, and the
// chat's system instruction behind a button on the left.
Rectangle {
    id: root
    property string title
    property string updatedText
    property ChatPageState pageState
    readonly property bool ownPrompt: pageState ? pageState.chatHasOwnSystemPrompt : false

    function editSystemPrompt() {
        promptHolder.get().edit()
    }
    implicitHeight: 48
    color: Theme.surface

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8
        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            implicitHeight: promptButton.implicitHeight
            IconButton {
                id: promptButton
                objectName: "systemPromptButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.pageState ? root.pageState.chatSelected : false
                implicitWidth: 36
                implicitHeight: 36
                iconName: "tune"
                iconSize: 20
                iconColor: root.ownPrompt ? Theme.primary : Theme.onSurfaceVariant
                // Not over the popup it opened.
                tip: promptHolder.popup && promptHolder.popup.opened ? "" : qsTr("aichatpage.system_prompt.title")
                onClicked: root.editSystemPrompt()
            }
        }
        Label {
            objectName: "chatTitle"
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.bold: true
            color: Theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            // A title made from a first message may hold line breaks: its first line shows.
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        Label {
            objectName: "lastUpdated"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: root.updatedText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideLeft
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }

    // Made on first use: most chats keep the default instruction.
    OnDemand {
        id: promptHolder
        url: Qt.resolvedUrl("ChatPromptPopup.qml")
        initialProperties: ({ bar: root, pageState: root.pageState })
    }
}
