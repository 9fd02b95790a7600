pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Notices
import Verbisle.Settings

// The prompt library inside a chat, as a sheet from the bottom of the window.
// Sending a prompt closes the sheet; copying keeps it open.
Popup {
    id: sheet
    objectName: "usePromptSheet"

    // The text of the prompt to send as a chat message.
    signal promptChosen(string text)
    // The settings should open at this section (2: prompts).
    signal settingsRequested(int index)

    readonly property alias pageState: sheetState
    // Empty: the user's prompt folder.
    property alias folder: sheetState.folder

    function usePrompt(index) {
        const text = sheetState.promptContent(index)
        if (text !== "") // empty: refused, and the user was told why
            promptChosen(text)
        close()
    }

    // How far the sheet is pushed down while it slides; the transitions move
    // this, never y, so that y keeps following the window for the next opening.
    property real slide: 0

    parent: Overlay.overlay
    x: 0
    y: parent ? parent.height - height + slide : 0
    width: parent ? parent.width : 800
    height: parent ? Math.round(parent.height * 0.7) : 560
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    MaterialStyle.Material.accent: Theme.primary
    MaterialStyle.Material.theme: Theme.isDarkMode ? MaterialStyle.Material.Dark : MaterialStyle.Material.Light
    MaterialStyle.Material.foreground: Theme.onSurface
    MaterialStyle.Material.primary: Theme.primary
    onAboutToShow: sheetState.loadPrompts()

    enter: Transition { NumberAnimation { property: "slide"; from: sheet.height; to: 0; duration: 200; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "slide"; from: 0; to: sheet.height; duration: 150 } }

    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { // square off the bottom corners
            anchors.bottom: parent.bottom
            width: parent.width
            height: 16
            color: Theme.surface
        }
    }

    UsePromptState {
        id: sheetState
        i18n: I18n
        onNotify: key => Notices.show("", qsTr(key))
    }

    contentItem: Item {
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: qsTr("settings.prompts.use_prompt")
                    font.pixelSize: 20
                    font.bold: true
                }
                ToolButton {
                    objectName: "addPromptButton"
                    contentItem: SettingsIcon { text: "playlist_add"; color: Theme.primary }
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("settings.prompts.add_prompt")
                    onClicked: sheet.settingsRequested(2)
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                BusyIndicator {
                    anchors.centerIn: parent
                    running: sheetState.loading
                    visible: running
                }

                GridView {
                    id: grid
                    objectName: "promptGrid"
                    anchors.fill: parent
                    anchors.margins: -8 // the cards' own margins make 16 between them
                    visible: !sheetState.loading
                    clip: true
                    cellWidth: Math.floor(width / 2)
                    cellHeight: Math.floor((cellWidth - 16) / 1.5) + 16
                    model: sheetState.prompts
                    ScrollBar.vertical: ScrollBar {}

                    delegate: Item {
                        id: cell
                        required property int index
                        required property string promptTitle
                        required property string promptPreview
                        required property bool isDefault
                        width: grid.cellWidth
                        height: grid.cellHeight

                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: 8
                            radius: 12
                            color: Theme.surfaceContainer
                            border.color: Theme.outlineVariant

                            ColumnLayout {
                                anchors.fill: parent
                                anchors.margins: 12
                                spacing: 6

                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    Label {
                                        Layout.fillWidth: !cell.isDefault
                                        Layout.maximumWidth: cell.width - 200
                                        text: cell.promptTitle
                                        textFormat: Text.PlainText
                                        font.pixelSize: 16
                                        font.bold: true
                                        color: Theme.primary
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                    }
                                    Label {
                                        visible: cell.isDefault
                                        Layout.fillWidth: true
                                        text: qsTr("settings.prompts.default")
                                        font.pixelSize: 11
                                        color: Theme.secondary
                                    }
                                    ToolButton {
                                        objectName: "usePrompt" + cell.index
                                        implicitWidth: 32
                                        implicitHeight: 32
                                        contentItem: SettingsIcon { text: "send"; size: 18; color: Theme.primary }
                                        ToolTip.visible: hovered
                                        ToolTip.text: qsTr("settings.prompts.use")
                                        onClicked: sheet.usePrompt(cell.index)
                                    }
                                    ToolButton {
                                        objectName: "copyPrompt" + cell.index
                                        implicitWidth: 32
                                        implicitHeight: 32
                                        contentItem: SettingsIcon { text: "content_copy"; size: 18; color: Theme.onSurfaceVariant }
                                        ToolTip.visible: hovered
                                        ToolTip.text: qsTr("settings.prompts.copy")
                                        onClicked: sheetState.copyPrompt(cell.index)
                                    }
                                }
                                Rectangle {
                                    Layout.fillWidth: true
                                    height: 1
                                    color: Theme.outlineVariant
                                }
                                Flickable {
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    clip: true
                                    contentHeight: content.implicitHeight
                                    Label {
                                        id: content
                                        objectName: "promptContent" + cell.index
                                        width: parent.width
                                        text: cell.promptPreview
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 10
                                        elide: Text.ElideRight
                                        color: Theme.onSurface
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
