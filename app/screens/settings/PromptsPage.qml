pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Notices
import Verbisle.Settings

// The prompt library: a list on the left, the editor of the selected or new prompt on the right.
Item {
    id: page
    objectName: "promptsPage"
    readonly property alias pageState: promptsState
    readonly property alias deleteDialog: deleteDialog
    // Empty: the user's prompt folder.
    property alias folder: promptsState.folder

    PromptsPageState {
        id: promptsState
        i18n: I18n
        onNotify: key => Notices.show("", qsTr(key))
        onDeleteConfirmationRequested: index => {
            deleteDialog.promptIndex = index
            deleteDialog.message = promptsState.deleteConfirmMessage(index)
            deleteDialog.open()
        }
    }
    Component.onCompleted: promptsState.initPrompts()

    BusyIndicator {
        anchors.centerIn: parent
        running: promptsState.loading
        visible: running
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24
        visible: !promptsState.loading

        ColumnLayout {
            Layout.preferredWidth: 200
            Layout.maximumWidth: 200
            Layout.fillHeight: true
            spacing: 8

            Label {
                text: qsTr("settings.prompts.list_title")
                font.pixelSize: 16
                font.bold: true
                color: Theme.primary
            }
            ListView {
                id: list
                objectName: "promptList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: promptsState.prompts
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string promptTitle
                    required property bool isDefault
                    readonly property bool selected: index === promptsState.selectedIndex
                    width: ListView.view.width
                    topPadding: 6
                    bottomPadding: 6
                    onClicked: promptsState.selectPrompt(index)
                    background: Rectangle {
                        radius: 4
                        color: row.selected
                               ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
                               : "transparent"
                    }
                    contentItem: RowLayout {
                        spacing: 4
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                Layout.fillWidth: true
                                text: row.promptTitle
                                textFormat: Text.PlainText
                                font.bold: row.selected
                                elide: Text.ElideRight
                            }
                            Label {
                                visible: row.isDefault
                                text: qsTr("settings.prompts.default")
                                font.pixelSize: 11
                                color: Theme.secondary
                            }
                        }
                        ToolButton {
                            objectName: "deletePrompt" + row.index
                            enabled: !row.isDefault
                            opacity: enabled ? 1 : 0.38
                            implicitWidth: 36
                            implicitHeight: 36
                            contentItem: SettingsIcon { text: "delete_outline"; size: 20; color: Theme.onSurfaceVariant }
                            onClicked: promptsState.deletePrompt(row.index)
                        }
                    }
                }
            }
            Button {
                objectName: "newPromptButton"
                Layout.fillWidth: true
                onClicked: promptsState.createNewPrompt()
                contentItem: RowLayout {
                    spacing: 6
                    Item { Layout.fillWidth: true }
                    SettingsIcon { text: "add"; size: 20; color: Theme.primary }
                    Label { text: qsTr("settings.prompts.create_new"); color: Theme.primary }
                    Item { Layout.fillWidth: true }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            Label {
                objectName: "editorHeading"
                text: promptsState.selectedIndex === -1 ? qsTr("settings.prompts.create_new")
                                                        : qsTr("settings.prompts.edit")
                font.pixelSize: 24
                font.bold: true
                color: Theme.primary
            }
            Label {
                text: qsTr("settings.prompts.title_label")
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            TextField {
                objectName: "promptTitleField"
                Layout.fillWidth: true
                text: promptsState.titleText
                onTextEdited: promptsState.titleText = text
            }
            Label {
                text: qsTr("settings.prompts.content_label")
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                TextArea {
                    objectName: "promptContentField"
                    text: promptsState.contentText
                    wrapMode: TextEdit.Wrap
                    verticalAlignment: TextEdit.AlignTop
                    onTextChanged: if (text !== promptsState.contentText) promptsState.contentText = text
                    background: Rectangle {
                        radius: 4
                        color: "transparent"
                        border.color: Theme.outline
                    }
                }
            }
            Button {
                objectName: "savePromptButton"
                Layout.alignment: Qt.AlignRight
                text: qsTr("settings.prompts.save")
                highlighted: true
                onClicked: promptsState.savePrompt()
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deletePromptDialog"
        property int promptIndex: -1
        property string message
        parent: Overlay.overlay
        anchors.centerIn: parent
        MaterialStyle.Material.accent: Theme.primary
        MaterialStyle.Material.theme: Theme.isDarkMode ? MaterialStyle.Material.Dark : MaterialStyle.Material.Light
        MaterialStyle.Material.foreground: Theme.onSurface
        MaterialStyle.Material.background: Theme.surface
        width: 420
        modal: true
        title: qsTr("settings.prompts.delete_confirm_title")
        Label {
            width: parent.width
            text: deleteDialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                text: qsTr("settings.prompts.cancel_button")
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            }
            Button {
                objectName: "confirmDeletePromptButton"
                text: qsTr("settings.prompts.delete_button")
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            }
        }
        onAccepted: promptsState.confirmDeletePrompt(promptIndex)
    }
}
