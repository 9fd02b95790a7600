import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Chat

// The selected chat's own system instruction, edited under the title bar:
// Ctrl+Enter or the button saves it, Escape leaves it as it was.
Popup {
    id: promptPopup
    objectName: "systemPromptPopup"
    // The title bar it opens under, and the page whose chat it edits.
    required property Item bar
    required property ChatPageState pageState
    readonly property bool ownPrompt: pageState.chatHasOwnSystemPrompt

    function edit() {
        promptField.text = pageState.chatSystemPrompt
        open()
        promptField.forceActiveFocus()
    }
    function save() {
        pageState.setChatSystemPrompt(promptField.text)
        close()
    }

    x: 16
    y: bar.height
    width: Math.min(560, bar.width - 32)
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
                        promptPopup.save()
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
                enabled: promptPopup.ownPrompt
                text: qsTr("aichatpage.system_prompt.use_default")
                onClicked: {
                    promptPopup.pageState.useDefaultSystemPrompt()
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
                onClicked: promptPopup.save()
            }
        }
    }
}
