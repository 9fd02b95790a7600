pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Widgets
import Verbisle.Chat

// The message field with its send/stop button, then the model picker, the
// prompt button and the clear button.
Rectangle {
    id: root
    property ChatPageState pageState
    readonly property bool busy: pageState.busy
    readonly property bool chatSelected: pageState.chatSelected
    property alias field: field
    // Made on first use (null until then).
    readonly property var clearDialog: clearHolder.item
    readonly property var visionDialog: visionHolder.item
    readonly property var imageDialog: imageDialogHolder.item
    readonly property bool hasAttachments: pageState.attachments.length > 0
    signal settingsRequested(int index)
    signal promptSheetRequested()

    Connections {
        target: root.pageState
        function onVisionQuestionRequested(modelName) {
            const dialog = visionHolder.get()
            dialog.modelName = modelName
            dialog.open()
        }
    }

    implicitHeight: content.implicitHeight + 16
    color: Theme.surface

    // Pictures dropped anywhere on the input are attached; other drops are refused.
    DropArea {
        id: drop
        objectName: "imageDropArea"
        anchors.fill: parent
        enabled: root.chatSelected
        onEntered: drag => drag.accepted = drag.hasUrls
        onDropped: drop => {
            if (!drop.hasUrls)
                return
            root.pageState.attachFiles(drop.urls)
            drop.acceptProposedAction()
        }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        visible: drop.containsDrag
        z: 1
        radius: 10
        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
        border.width: 2
        border.color: Theme.primary
        Label {
            anchors.centerIn: parent
            text: qsTr("aichatpage.images.drop_here")
            color: Theme.primary
        }
    }

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        spacing: 12

        // The pictures the next message takes.
        Flow {
            objectName: "attachmentStrip"
            Layout.fillWidth: true
            visible: root.hasAttachments
            spacing: 8
            Repeater {
                model: root.pageState.attachments
                ImageThumbnail {
                    required property string modelData
                    required property int index
                    objectName: "attachment" + index
                    source: modelData
                    removable: true
                    onRemoveRequested: root.pageState.removeAttachment(index)
                }
            }
        }

        RowLayout {
            spacing: 16
            ScrollView {
                id: fieldScroll
                objectName: "messageScroll"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(field.implicitHeight, 480)
                TextArea {
                    id: field
                    objectName: "messageField"
                    enabled: root.chatSelected
                    wrapMode: TextEdit.Wrap
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 10
                    bottomPadding: 10
                    placeholderText: qsTr("aichatpage.type_message")
                    text: root.pageState.messageText
                    onTextChanged: root.pageState.messageText = text
                    Keys.onPressed: event => {
                        // A copied picture is attached; copied text pastes as usual.
                        if (event.matches(StandardKey.Paste)) {
                            event.accepted = root.pageState.attachClipboardImage()
                            return
                        }
                        if (event.key !== Qt.Key_Return || event.isAutoRepeat)
                            return
                        event.accepted = true
                        if (event.modifiers & Qt.ShiftModifier) {
                            field.remove(field.selectionStart, field.selectionEnd)
                            field.insert(field.cursorPosition, "\n")
                        } else {
                            root.pageState.sendField()
                        }
                    }
                    Keys.onEscapePressed: event => {
                        if (root.busy)
                            root.pageState.cancel()
                        else
                            event.accepted = false
                    }
                    background: Rectangle {
                        radius: 10
                        color: "transparent"
                        border.width: field.activeFocus ? 2 : 1
                        border.color: field.activeFocus ? Theme.primary : Theme.outline
                    }
                }
            }
            IconButton {
                objectName: "sendButton"
                Layout.alignment: Qt.AlignBottom
                enabled: root.chatSelected
                iconName: root.busy ? "stop_circle" : "send"
                iconColor: root.busy ? "#C9180E" : Theme.primary
                iconSize: 26
                tip: root.busy ? qsTr("aichatpage.stop_reply") : qsTr("aichatpage.send_message")
                onClicked: root.pageState.clickOnSend()
            }
        }

        RowLayout {
            spacing: 8
            Rectangle {
                objectName: "modelPicker"
                Layout.preferredWidth: 240
                Layout.preferredHeight: 40
                radius: 6
                color: "transparent"
                border.color: Theme.outlineVariant

                Label {
                    objectName: "loadingModels"
                    anchors.centerIn: parent
                    visible: picker.count === 0 && !root.pageState.noUsableModels
                    text: qsTr("aichatpage.loading_models")
                    color: Theme.onSurfaceVariant
                }
                // No model this build can call: offer to add one with an own key.
                ItemDelegate {
                    objectName: "addOwnModel"
                    anchors.fill: parent
                    visible: root.pageState.noUsableModels
                    text: qsTr("aichatpage.add_own_model")
                    font.pixelSize: 13
                    onClicked: root.settingsRequested(1)
                }
                ComboBox {
                    id: picker
                    objectName: "modelCombo"
                    anchors.fill: parent
                    visible: count > 0
                    flat: true
                    // The models, then the entry that opens the settings.
                    model: root.pageState.models.length > 0
                           ? Array.from(root.pageState.models).concat([{ id: "custom_model", productName: qsTr("aichatpage.modelcustom") }])
                           : []
                    textRole: "productName"
                    valueRole: "id"
                    currentIndex: root.pageState.selectedModelIndex
                    delegate: ItemDelegate {
                        id: modelOption
                        required property var modelData
                        required property int index
                        width: ListView.view.width
                        highlighted: picker.highlightedIndex === index
                        contentItem: RowLayout {
                            spacing: 6
                            Text {
                                visible: modelOption.modelData.id === "custom_model"
                                text: "auto_awesome"
                                font.family: "Verbisle Icons"
                                font.pixelSize: 20
                                color: Theme.primary
                            }
                            Label {
                                Layout.fillWidth: true
                                text: modelOption.modelData.productName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                    }
                    popup: Popup {
                        y: picker.height
                        width: picker.width
                        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 400)
                        padding: 4
                        contentItem: ListView {
                            clip: true
                            implicitHeight: contentHeight
                            model: picker.delegateModel
                            currentIndex: picker.highlightedIndex
                        }
                        background: Rectangle {
                            radius: 6
                            color: Theme.surface
                            border.color: Theme.outlineVariant
                        }
                    }
                    onActivated: index => {
                        const id = picker.model[index].id
                        if (!root.pageState.chooseModel(id))
                            root.settingsRequested(0)
                        else
                            field.forceActiveFocus() // typed letters must not change the choice
                        // Back to the selection, also when "custom_model" was chosen.
                        picker.currentIndex = Qt.binding(() => root.pageState.selectedModelIndex)
                    }
                }
            }
            IconButton {
                objectName: "attachButton"
                enabled: root.chatSelected
                iconName: "add_photo_alternate"
                tip: qsTr("aichatpage.images.attach")
                onClicked: imageDialogHolder.get().open()
            }
            IconButton {
                objectName: "promptButton"
                iconName: "lightbulb_outline"
                tip: qsTr("settings.prompts.use_prompt")
                onClicked: root.promptSheetRequested()
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "clearButton"
                enabled: root.chatSelected && !root.busy
                iconName: "cleaning_services"
                tip: qsTr("aichatpage.clear_all_messages")
                onClicked: clearHolder.get().open()
            }
        }
    }

    OnDemand {
        id: visionHolder
        url: Qt.resolvedUrl("VisionQuestionDialog.qml")
        initialProperties: ({ pageState: root.pageState })
    }
    OnDemand {
        id: imageDialogHolder
        url: Qt.resolvedUrl("ImageFileDialog.qml")
        initialProperties: ({ pageState: root.pageState })
    }
    OnDemand {
        id: clearHolder
        url: Qt.resolvedUrl("ClearMessagesDialog.qml")
        initialProperties: ({ pageState: root.pageState })
    }
}
