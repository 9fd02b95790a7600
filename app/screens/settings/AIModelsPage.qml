pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Settings

// Default and custom models with their switches; custom models are added,
// edited, duplicated and deleted here.
Item {
    id: page
    objectName: "aiModelsPage"
    readonly property alias pageState: modelsState
    readonly property alias modelDialog: modelDialog
    readonly property alias deleteDialog: deleteDialog
    property alias tabIndex: tabs.currentIndex

    AIModelsPageState { id: modelsState }
    Component.onCompleted: modelsState.loadAllModels()

    function editModel(id) {
        if (modelsState.beginEdit(id))
            modelDialog.open()
    }
    function duplicateModel(id) {
        if (modelsState.beginDuplicate(id))
            modelDialog.open()
    }
    function addModel() {
        modelsState.beginAdd()
        modelDialog.open()
    }
    function deleteModel(id) {
        if (!modelsState.canDelete())
            return
        deleteDialog.modelKey = id
        deleteDialog.open()
    }

    component ModelCard: Frame {
        id: card
        required property string modelKey
        required property string productName
        required property string modelName
        required property string publisher
        required property bool modelEnabled
        property bool custom: false
        // Inline components do not see the page's ids.
        property AIModelsPageState pageState
        signal editClicked()
        signal duplicateClicked()
        signal deleteClicked()
        width: ListView.view ? ListView.view.width : implicitWidth
        padding: 12
        background: Rectangle {
            radius: 8
            color: Theme.surfaceContainer
            border.color: Theme.outlineVariant
        }
        RowLayout {
            anchors.fill: parent
            spacing: 12
            SettingsIcon {
                text: card.custom ? "auto_awesome" : "smart_toy"
                color: Theme.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: card.productName
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    elide: Text.ElideRight
                }
                Label {
                    visible: card.custom
                    Layout.fillWidth: true
                    text: card.modelName
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideRight
                }
            }
            Label {
                visible: !card.custom
                text: card.publisher
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
            ToolButton {
                visible: card.custom
                objectName: "edit_" + card.modelKey
                contentItem: SettingsIcon { text: "edit"; size: 20; color: Theme.onSurfaceVariant }
                ToolTip.visible: hovered
                ToolTip.text: qsTr("settings.ai_models.edit_model")
                onClicked: card.editClicked()
            }
            ToolButton {
                visible: card.custom
                objectName: "duplicate_" + card.modelKey
                contentItem: SettingsIcon { text: "content_copy"; size: 20; color: Theme.onSurfaceVariant }
                ToolTip.visible: hovered
                ToolTip.text: qsTr("settings.ai_models.duplicate_model")
                onClicked: card.duplicateClicked()
            }
            ToolButton {
                visible: card.custom
                objectName: "delete_" + card.modelKey
                contentItem: SettingsIcon { text: "delete"; size: 20; color: Theme.onSurfaceVariant }
                ToolTip.visible: hovered
                ToolTip.text: qsTr("settings.ai_models.delete_model")
                onClicked: card.deleteClicked()
            }
            Switch {
                objectName: "switch_" + card.modelKey
                Layout.leftMargin: 16
                checked: card.modelEnabled
                onToggled: {
                    card.pageState.toggleModel(card.modelKey, checked)
                    // The page decides: the last enabled model stays on.
                    checked = Qt.binding(() => card.modelEnabled)
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            text: qsTr("settings.ai_models.title")
            font.pixelSize: 24
            font.weight: Font.Bold
            color: Theme.primary
        }

        TabBar {
            id: tabs
            Layout.fillWidth: true
            TabButton {
                text: qsTr("settings.ai_models.default_models")
                MaterialStyle.Material.foreground: tabs.currentIndex === 0 ? Theme.primary : "grey"
            }
            TabButton {
                objectName: "customModelsTab"
                text: qsTr("settings.ai_models.custom_models")
                MaterialStyle.Material.foreground: tabs.currentIndex === 1 ? Theme.primary : "grey"
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            ColumnLayout {
                spacing: 8
                Label {
                    objectName: "relayNotice"
                    visible: !modelsState.hasRelay
                    Layout.fillWidth: true
                    text: qsTr("settings.ai_models.relay_required")
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                ListView {
                    objectName: "defaultModelList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 8
                    model: modelsState.defaultModels
                    delegate: ModelCard { pageState: modelsState }
                    ScrollBar.vertical: ScrollBar {}
                }
            }

            ColumnLayout {
                spacing: 8
                Button {
                    objectName: "addModelButton"
                    text: qsTr("settings.ai_models.add_model")
                    contentItem: RowLayout {
                        spacing: 8
                        SettingsIcon { text: "add"; size: 20; color: Theme.primary }
                        Label { text: qsTr("settings.ai_models.add_model"); color: Theme.primary }
                    }
                    onClicked: page.addModel()
                }
                ListView {
                    objectName: "customModelList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 8
                    model: modelsState.customModels
                    delegate: ModelCard {
                        id: customCard
                        custom: true
                        pageState: modelsState
                        onEditClicked: page.editModel(customCard.modelKey)
                        onDuplicateClicked: page.duplicateModel(customCard.modelKey)
                        onDeleteClicked: page.deleteModel(customCard.modelKey)
                    }
                    ScrollBar.vertical: ScrollBar {}
                }
            }
        }
    }

    ModelDialog {
        id: modelDialog
        pageState: modelsState
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteModelDialog"
        property string modelKey
        parent: Overlay.overlay
        anchors.centerIn: parent
        MaterialStyle.Material.accent: Theme.primary
        MaterialStyle.Material.theme: Theme.isDarkMode ? MaterialStyle.Material.Dark : MaterialStyle.Material.Light
        MaterialStyle.Material.foreground: Theme.onSurface
        MaterialStyle.Material.background: Theme.surface
        modal: true
        closePolicy: Popup.NoAutoClose
        title: qsTr("settings.ai_models.delete_model")
        Label { text: qsTr("settings.ai_models.actions.confirm_delete") }
        footer: DialogButtonBox {
            Button {
                text: qsTr("settings.ai_models.actions.cancel")
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            }
            Button {
                objectName: "confirmDeleteButton"
                text: qsTr("settings.ai_models.actions.delete")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
                palette.buttonText: "white"
                MaterialStyle.Material.background: "#d32f2f"
                MaterialStyle.Material.foreground: "white"
            }
        }
        onAccepted: modelsState.deleteCustomModel(modelKey)
    }
}
