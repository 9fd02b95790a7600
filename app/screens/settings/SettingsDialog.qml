import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import QtQuick.Layouts
import Verbisle.Controllers

// Qt 6.4's Loader cannot make components bound to this file's scope (pragma
// ComponentBehavior: Bound), so the components below reach the file's ids
// unbound, which qmllint reports as unqualified access.
// qmllint disable unqualified

// The modal settings window: an icon column of five sections beside the
// section shown. Escape or a click outside closes it.
Popup {
    id: dialog
    objectName: "settingsDialog"

    // 0 user profile, 1 AI models, 2 prompts, 3 app settings, 4 about.
    property int currentIndex: 0
    readonly property var sectionIcons: ["person", "smart_toy", "chat_bubble", "settings", "info"]
    readonly property Item currentPage: section.item as Item
    // Empty: the user's prompt folder.
    property string promptsFolder
    // The account was deleted: the dialog has closed, the app goes back to its start.
    signal returnToStartRequested()

    function openAt(index) {
        currentIndex = index
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(760, parent ? parent.width - 2 * margins : 760)
    height: Math.min(720, parent ? parent.height - 2 * margins : 720)
    margins: 16
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    MaterialStyle.Material.accent: Theme.primary
    MaterialStyle.Material.theme: Theme.isDarkMode ? MaterialStyle.Material.Dark : MaterialStyle.Material.Light
    MaterialStyle.Material.foreground: Theme.onSurface
    MaterialStyle.Material.primary: Theme.primary

    background: Rectangle {
        color: Theme.surface
        radius: 8
    }

    contentItem: Item {
        clip: true

        Rectangle {
            id: iconColumn
            width: 60
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            color: "transparent"

            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: Theme.secondary
            }

            Column {
                id: column
                anchors.fill: parent
                anchors.topMargin: 16
                spacing: 4

                SettingsIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "settings"
                    color: Theme.onSurface
                }
                Item {
                    width: parent.width
                    height: 6
                    Rectangle {
                        anchors.centerIn: parent
                        width: parent.width - 16
                        height: 1
                        color: Theme.secondary
                    }
                }

                Item {
                    id: items
                    width: parent.width
                    height: 5 * 48

                    // The selection mark slides to the chosen item.
                    Rectangle {
                        objectName: "selectionMark"
                        x: 8
                        y: dialog.currentIndex * 48 + 4
                        width: 44
                        height: 40
                        radius: 4
                        color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
                        Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
                    }

                    Repeater {
                        model: dialog.sectionIcons
                        delegate: AbstractButton {
                            id: sectionButton
                            required property string modelData
                            required property int index
                            objectName: "sectionButton" + sectionButton.index
                            x: 8
                            y: sectionButton.index * 48 + 4
                            width: 44
                            height: 40
                            onClicked: dialog.currentIndex = sectionButton.index
                            contentItem: SettingsIcon {
                                text: sectionButton.modelData
                                color: dialog.currentIndex === sectionButton.index ? Theme.primary : Theme.secondary
                                Behavior on color { ColorAnimation { duration: 300 } }
                            }
                            background: Item {}
                        }
                    }
                }
            }
        }

        Loader {
            id: section
            anchors.left: iconColumn.right
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            // A section is built afresh each time it is shown.
            active: dialog.visible
            sourceComponent: {
                switch (dialog.currentIndex) {
                case 0: return profileSection
                case 1: return modelsSection
                case 2: return promptsSection
                case 4: return aboutSection
                default: return appSection
                }
            }
        }
    }

    Component {
        id: profileSection
        Item {
            objectName: "profileSection"
            Loader {
                id: profile
                anchors.fill: parent
                source: "qrc:/Verbisle/Account/UserProfilePage.qml"
            }
            Connections {
                target: profile.item
                ignoreUnknownSignals: true
                function onReturnToStartRequested() {
                    dialog.close()
                    dialog.returnToStartRequested()
                }
            }
            Loader {
                anchors.fill: parent
                active: profile.status === Loader.Error || profile.status === Loader.Null
                sourceComponent: UserProfilePlaceholder {}
            }
        }
    }
    Component { id: modelsSection; AIModelsPage {} }
    Component { id: promptsSection; PromptsPage { folder: dialog.promptsFolder } }
    Component { id: appSection; AppSettingsPage {} }
    Component { id: aboutSection; AboutPage {} }
}
