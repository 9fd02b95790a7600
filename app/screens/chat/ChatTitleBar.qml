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
        promptField.text = root.pageState.chatSystemPrompt
        promptPopup.open()
        promptField.forceActiveFocus()
    }
    function saveSystemPrompt() {
        root.pageState.setChatSystemPrompt(promptField.text)
        promptPopup.close()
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
                tip: promptPopup.opened ? "" : qsTr("aichatpage.system_prompt.title")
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

    Popup {
        id: promptPopup
        objectName: "systemPromptPopup"
        x: 16
        y: root.height
        width: Math.min(560, root.width - 32)
        padding: 16
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Drawn flat: the software renderer leaves raised backgrounds unpainted.
        background: Rectangle {
            color: Theme.surfaceContainerHighest
            radius: 8
            border.color: Theme.outlineVariant
        }
        contentItem: ColumnLayout {
            spacing: 8
            Label {
                text: qsTr("aichatpage.system_prompt.title")
                font.bold: true
                color: Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("aichatpage.system_prompt.subtitle")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: 120
                TextArea {
                    id: promptField
                    objectName: "chatSystemPromptField"
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    Keys.onPressed: event => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                && (event.modifiers & Qt.ControlModifier)) {
                            root.saveSystemPrompt()
                            event.accepted = true
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "systemPromptDefaultButton"
                    flat: true
                    enabled: root.ownPrompt
                    text: qsTr("aichatpage.system_prompt.use_default")
                    onClicked: {
                        root.pageState.useDefaultSystemPrompt()
                        promptPopup.close()
                    }
                }
                Item { Layout.fillWidth: true }
                Button {
                    flat: true
                    text: qsTr("common.actions.cancel")
                    onClicked: promptPopup.close()
                }
                Button {
                    objectName: "systemPromptSaveButton"
                    highlighted: true
                    text: qsTr("common.actions.confirm")
                    onClicked: root.saveSystemPrompt()
                }
            }
        }
    }
}
