import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Settings

// The form of a custom model; the page state validates and stores it.
Dialog {
    id: dialog
    objectName: "modelDialog"
    property AIModelsPageState pageState
    property bool showKey: false
    readonly property alias urlHelp: urlHelp
    readonly property alias localServerMenu: localServerMenu

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 520
    MaterialStyle.Material.accent: Theme.primary
    MaterialStyle.Material.theme: Theme.isDarkMode ? MaterialStyle.Material.Dark : MaterialStyle.Material.Light
    MaterialStyle.Material.foreground: Theme.onSurface
    MaterialStyle.Material.background: Theme.surface
    modal: true
    closePolicy: Popup.NoAutoClose
    title: pageState ? qsTr(pageState.dialogTitleKey) : ""
    onAboutToShow: showKey = false
    onClosed: if (pageState) pageState.resetDiscovery()

    function submit() {
        if (pageState.submitModelDialog())
            close()
    }

    component Field: ColumnLayout {
        id: field
        property string name
        property alias label: fieldLabel.text
        property alias hint: input.placeholderText
        property int echoMode: TextInput.Normal
        property int inputMethodHints: Qt.ImhNone
        default property alias trailing: row.data
        // Inline components do not see the dialog's ids.
        property AIModelsPageState form
        readonly property string error: form && form.errors[name] ? qsTr(form.errors[name]) : ""
        Layout.fillWidth: true
        spacing: 0
        Label { id: fieldLabel; font.pixelSize: 12; color: Theme.onSurfaceVariant }
        RowLayout {
            id: row
            Layout.fillWidth: true
            TextField {
                id: input
                objectName: "field_" + field.name
                Layout.fillWidth: true
                text: field.form ? field.form[field.name] : ""
                echoMode: field.echoMode
                inputMethodHints: field.inputMethodHints
                onTextEdited: field.form.setFormField(field.name, text)
            }
        }
        Label {
            objectName: "error_" + field.name
            visible: text.length > 0
            text: field.error
            color: Theme.error
            font.pixelSize: 12
        }
    }

    contentItem: ColumnLayout {
        spacing: 8

        Field {
            form: dialog.pageState
            name: "displayName"
            label: qsTr("settings.ai_models.model_info.display_name")
            hint: qsTr("settings.ai_models.model_info.display_name_hint")
        }
        ColumnLayout {
            spacing: 0
            Label {
                text: qsTr("settings.ai_models.model_info.api_provider")
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            RowLayout {
                Layout.fillWidth: true
                ComboBox {
                    objectName: "providerCombo"
                    Layout.fillWidth: true
                    model: dialog.pageState ? Array.from(dialog.pageState.providerKeys, key => qsTr(key)) : []
                    currentIndex: dialog.pageState ? dialog.pageState.providerIndex : -1
                    displayText: currentIndex < 0 ? "—" : currentText
                    onActivated: index => dialog.pageState.providerIndex = index
                }
                Button {
                    objectName: "localServerButton"
                    text: qsTr("settings.ai_models.model_info.local_server")
                    flat: true
                    onClicked: localServerMenu.popup(this, 0, height)
                    Menu {
                        id: localServerMenu
                        objectName: "localServerMenu"
                        Repeater {
                            model: dialog.pageState ? dialog.pageState.localServerNames : []
                            // A delegate does not see the dialog's ids; the repeater does.
                            onItemAdded: (index, item) => item.triggered.connect(
                                             () => dialog.pageState.useLocalServer(index))
                            MenuItem {
                                required property int index
                                required property string modelData
                                objectName: "localServer_" + index
                                text: modelData
                            }
                        }
                    }
                }
            }
        }
        Field {
            form: dialog.pageState
            name: "modelName"
            label: qsTr("settings.ai_models.model_info.model_name")
            hint: qsTr("settings.ai_models.model_info.model_name_hint")
            Button {
                objectName: "fetchModelsButton"
                text: qsTr("settings.ai_models.model_info.fetch_models")
                flat: true
                enabled: dialog.pageState ? dialog.pageState.canReachProvider
                                            && dialog.pageState.fetchStatus !== "running" : false
                onClicked: dialog.pageState.fetchModels()
            }
        }
        ComboBox {
            objectName: "fetchedModelsCombo"
            Layout.fillWidth: true
            visible: dialog.pageState ? dialog.pageState.fetchStatus === "done"
                                        && dialog.pageState.fetchedModelIds.length > 0 : false
            model: dialog.pageState ? dialog.pageState.fetchedModelIds : []
            currentIndex: -1
            displayText: qsTr("settings.ai_models.model_info.choose_fetched_model").arg(count)
            onActivated: index => dialog.pageState.pickFetchedModel(index)
        }
        Label {
            objectName: "fetchStatusLabel"
            Layout.fillWidth: true
            readonly property string status: dialog.pageState ? dialog.pageState.fetchStatus : "idle"
            visible: text.length > 0
            text: status === "running" ? qsTr("settings.ai_models.model_info.fetching_models")
                : status === "failed" ? dialog.pageState.fetchError
                : status === "done" && dialog.pageState.fetchedModelIds.length === 0
                  ? qsTr("settings.ai_models.model_info.no_models_found") : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            color: status === "failed" ? Theme.error : Theme.onSurfaceVariant
            font.pixelSize: 12
        }
        Field {
            form: dialog.pageState
            name: "baseUrl"
            label: qsTr("settings.ai_models.model_info.base_url")
            hint: qsTr("settings.ai_models.model_info.base_url_hint")
            ToolButton {
                objectName: "urlHelpButton"
                contentItem: SettingsIcon { text: "help_outline"; size: 20; color: Theme.onSurfaceVariant }
                ToolTip.visible: hovered
                ToolTip.text: qsTr("settings.ai_models.model_info.url_info.title")
                onClicked: urlHelp.open()
            }
        }
        Field {
            form: dialog.pageState
            id: keyField
            name: "apiKey"
            label: qsTr("settings.ai_models.model_info.api_key")
            hint: dialog.pageState && dialog.pageState.keyIsOptional
                  ? qsTr("settings.ai_models.model_info.api_key_optional_hint")
                  : qsTr("settings.ai_models.model_info.api_key_hint")
            echoMode: dialog.showKey ? TextInput.Normal : TextInput.Password
            ToolButton {
                objectName: "showKeyButton"
                contentItem: SettingsIcon {
                    text: dialog.showKey ? "visibility_off" : "visibility"
                    size: 20
                    color: Theme.onSurfaceVariant
                }
                ToolTip.visible: hovered
                ToolTip.text: dialog.showKey ? qsTr("settings.ai_models.model_info.hide_api_key")
                                             : qsTr("settings.ai_models.model_info.show_api_key")
                onClicked: dialog.showKey = !dialog.showKey
            }
        }
        RowLayout {
            spacing: 16
            Field {
                form: dialog.pageState
                name: "temperature"
                label: qsTr("settings.ai_models.model_info.temperature")
                hint: qsTr("settings.ai_models.model_info.temperature_hint")
                inputMethodHints: Qt.ImhFormattedNumbersOnly
            }
            Field {
                form: dialog.pageState
                name: "maxTokens"
                label: qsTr("settings.ai_models.model_info.max_tokens")
                hint: qsTr("settings.ai_models.model_info.max_tokens_hint")
                inputMethodHints: Qt.ImhDigitsOnly
            }
        }
        Field {
            form: dialog.pageState
            name: "accountId"
            visible: dialog.pageState ? dialog.pageState.hasAccountId : false
            label: qsTr("settings.ai_models.model_info.account_id")
            hint: qsTr("settings.ai_models.model_info.account_id_hint")
        }
        Field {
            form: dialog.pageState
            name: "thinkingBudget"
            visible: dialog.pageState ? dialog.pageState.hasThinkingBudget : false
            label: qsTr("settings.ai_models.model_info.thinking_budget")
            hint: qsTr("settings.ai_models.model_info.thinking_budget_hint")
            inputMethodHints: Qt.ImhDigitsOnly
        }
        // Whether pictures may go to it without asking: from the fetched list, or the user's word.
        CheckBox {
            objectName: "visionCheck"
            Layout.leftMargin: -8
            text: qsTr("settings.ai_models.model_info.vision")
            checked: dialog.pageState ? dialog.pageState.vision : false
            onToggled: dialog.pageState.vision = checked
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Button {
                objectName: "testModelButton"
                text: qsTr("settings.ai_models.model_info.test")
                enabled: dialog.pageState ? dialog.pageState.canTestModel
                                            && dialog.pageState.testStatus !== "running" : false
                onClicked: dialog.pageState.testConnection()
            }
            Label {
                objectName: "testResultLabel"
                Layout.fillWidth: true
                readonly property string status: dialog.pageState ? dialog.pageState.testStatus : "idle"
                text: status === "running" ? qsTr("settings.ai_models.model_info.testing")
                    : status === "failed" ? dialog.pageState.testText
                    : status !== "done" ? ""
                    : dialog.pageState.testText.length > 0
                      ? qsTr("settings.ai_models.model_info.test_answer").arg(dialog.pageState.testText)
                      : qsTr("settings.ai_models.model_info.test_no_text")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                color: status === "failed" ? Theme.error : Theme.onSurfaceVariant
                font.pixelSize: 12
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cancelModelButton"
            text: qsTr("settings.ai_models.actions.cancel")
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "submitModelButton"
            text: dialog.pageState ? qsTr(dialog.pageState.primaryButtonKey) : ""
            highlighted: true
            onClicked: dialog.submit()
        }
    }

    Dialog {
        id: urlHelp
        objectName: "urlHelpDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        MaterialStyle.Material.accent: Theme.primary
        MaterialStyle.Material.theme: Theme.isDarkMode ? MaterialStyle.Material.Dark : MaterialStyle.Material.Light
        MaterialStyle.Material.foreground: Theme.onSurface
        MaterialStyle.Material.background: Theme.surface
        width: 480
        modal: true
        title: qsTr("settings.ai_models.model_info.url_info.title")
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Label {
                Layout.fillWidth: true
                text: qsTr("settings.ai_models.model_info.url_info.example")
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: dialog.pageState ? (dialog.pageState.providerIndex, dialog.pageState.exampleUrl()) : ""
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    color: Theme.primary
                    elide: Text.ElideRight
                }
                ToolButton {
                    objectName: "useExampleUrlButton"
                    contentItem: SettingsIcon { text: "content_copy"; size: 20; color: Theme.primary }
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("settings.ai_models.model_info.url_info.copy_tooltip")
                    onClicked: {
                        dialog.pageState.useExampleUrl()
                        urlHelp.close()
                    }
                }
            }
        }
        footer: DialogButtonBox {
            Button {
                text: qsTr("settings.ai_models.actions.close")
                flat: true
                onClicked: urlHelp.close()
            }
        }
    }
}
