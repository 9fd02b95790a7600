import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Settings

// Window, appearance, language and reply time-out choices; every change applies at once and
// is stored.
Item {
    id: page
    objectName: "appSettingsPage"

    AppSettingsState {
        id: state
        i18n: I18n
    }

    component Tile: RowLayout {
        property alias icon: tileIcon.text
        property alias title: tileTitle.text
        property alias subtitle: tileSubtitle.text
        default property alias control: trailing.data
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        spacing: 16
        SettingsIcon { id: tileIcon; color: Theme.onSurfaceVariant }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { id: tileTitle; font.weight: Font.Medium; font.pixelSize: 15 }
            Label {
                id: tileSubtitle
                Layout.fillWidth: true
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
        }
        Item {
            id: trailing
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }

    component UnderlinedCombo: ComboBox {
        // Wide enough for the longest entry in any language.
        implicitContentWidthPolicy: ComboBox.WidestText
        implicitWidth: Math.max(240, implicitContentWidth + leftPadding + rightPadding)
        flat: true
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            height: 1
            color: Theme.primary
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 0

            Label {
                text: qsTr("settings.general.title")
                font.pixelSize: 24
                font.bold: true
                color: Theme.primary
                Layout.bottomMargin: 24
            }
            Label {
                text: qsTr("settings.general.appearance.title")
                font.pixelSize: 18
                font.bold: true
                color: Theme.primary
                Layout.bottomMargin: 16
            }

            Tile {
                icon: "open_in_full"
                title: qsTr("settings.general.appearance.startMaxWindow")
                subtitle: qsTr("settings.general.appearance.startMaxWindowSubtitle")
                Switch {
                    objectName: "startMaxWindowSwitch"
                    checked: state.startMaxWindow
                    onToggled: {
                        state.startMaxWindow = checked
                        checked = Qt.binding(() => state.startMaxWindow)
                    }
                }
            }
            Tile {
                icon: "dark_mode"
                title: qsTr("settings.general.appearance.darkModetitle")
                subtitle: qsTr("settings.general.appearance.darkModesubtitle")
                Switch {
                    objectName: "darkModeSwitch"
                    checked: Theme.isDarkMode
                    onToggled: {
                        Theme.toggleTheme()
                        checked = Qt.binding(() => Theme.isDarkMode)
                    }
                }
            }
            Tile {
                icon: "palette"
                title: qsTr("settings.general.appearance.theme")
                subtitle: qsTr("settings.general.appearance.theme_subtitle")
                UnderlinedCombo {
                    objectName: "schemeCombo"
                    model: state.schemeItems
                    textRole: "label"
                    valueRole: "name"
                    currentIndex: Array.from(Theme.schemes).indexOf(Theme.currentScheme)
                    onActivated: index => Theme.setScheme(state.schemeItems[index].name)
                }
            }
            Tile {
                icon: "language"
                title: qsTr("settings.general.language.title")
                subtitle: qsTr("settings.general.language.subtitle")
                UnderlinedCombo {
                    objectName: "languageCombo"
                    model: state.languageItems
                    textRole: "label"
                    valueRole: "code"
                    currentIndex: state.languageItems.length, state.languageIndex(I18n.currentLocale)
                    onActivated: index => state.changeLanguage(state.languageItems[index].code)
                }
            }
            Tile {
                icon: "timer"
                title: qsTr("settings.general.network.idleTimeout")
                subtitle: qsTr("settings.general.network.idleTimeoutSubtitle")
                SpinBox {
                    objectName: "idleTimeoutSpin"
                    from: 1
                    to: state.idleTimeoutLimit
                    editable: true
                    value: state.idleTimeoutSeconds
                    onValueModified: {
                        state.idleTimeoutSeconds = value
                        value = Qt.binding(() => state.idleTimeoutSeconds)
                    }
                }
            }

            Label {
                text: qsTr("settings.general.chat.title")
                font.pixelSize: 18
                font.bold: true
                color: Theme.primary
                Layout.topMargin: 16
                Layout.bottomMargin: 16
            }
            Tile {
                icon: "chat"
                title: qsTr("settings.general.chat.system_prompt")
                subtitle: qsTr("settings.general.chat.system_prompt_subtitle")
            }
            // Stored when the field is left, not on every key: each store rewrites the file.
            TextArea {
                objectName: "systemPromptField"
                Layout.fillWidth: true
                Layout.leftMargin: 40
                Layout.bottomMargin: 8
                text: state.systemPrompt
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                onEditingFinished: {
                    if (text !== state.systemPrompt)
                        state.systemPrompt = text
                    text = Qt.binding(() => state.systemPrompt)
                }
            }

            Label {
                text: qsTr("settings.general.privacy.title")
                font.pixelSize: 18
                font.bold: true
                color: Theme.primary
                Layout.topMargin: 16
                Layout.bottomMargin: 16
            }
            Tile {
                icon: "image"
                title: qsTr("settings.general.privacy.load_remote_images")
                subtitle: qsTr("settings.general.privacy.load_remote_images_subtitle")
                Switch {
                    objectName: "loadRemoteImagesSwitch"
                    checked: state.loadRemoteImages
                    onToggled: {
                        state.loadRemoteImages = checked
                        checked = Qt.binding(() => state.loadRemoteImages)
                    }
                }
            }

            MenuSeparator {
                Layout.fillWidth: true
                Layout.topMargin: 8
            }

        }
    }
}
