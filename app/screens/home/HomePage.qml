import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Chat
import Verbisle.Controllers
import Verbisle.Widgets
import Verbisle.Home

// The app's only screen: a narrow menu column and the chat page.
Page {
    id: root
    objectName: "homePage"
    property alias chatPage: chatPage
    property alias homeState: homeState

    // Every way into the settings dialog and the prompt sheet comes through
    // these two functions; the signals tell whoever else is listening.
    signal settingsRequested(int index)
    signal promptSheetRequested()
    function openSettings(index) {
        settingsRequested(index)
        settingsHolder.get().openAt(index)
    }
    function openPromptSheet() {
        promptSheetRequested()
        promptSheetHolder.get().open()
    }

    // Made on first use, so that start-up builds only what the first frame shows.
    OnDemand {
        id: settingsHolder
        url: "qrc:/Verbisle/Settings/SettingsDialog.qml"
    }
    OnDemand {
        id: promptSheetHolder
        objectName: "promptSheetLoader"
        url: "qrc:/Verbisle/Settings/UsePromptSheet.qml"
    }
    Connections {
        target: settingsHolder.item
        function onReturnToStartRequested() {
            if (promptSheetHolder.item)
                promptSheetHolder.popup.close()
        }
    }
    Connections {
        target: promptSheetHolder.item
        function onPromptChosen(text) { chatPage.pageState.sendMessage(text) }
        function onSettingsRequested(index) {
            promptSheetHolder.popup.close()
            root.openSettings(index)
        }
    }

    // Maximised or centred once the configuration is ready, never before.
    function placeWindow(maximize) {
        const window = root.Window.window as Window
        if (!window)
            return
        if (maximize) {
            window.showMaximized()
        } else if (window.screen) {
            window.x = window.screen.virtualX + (window.screen.width - window.width) / 2
            window.y = window.screen.virtualY + (window.screen.height - window.height) / 2
        }
    }

    background: Rectangle {
        color: Theme.surface
    }

    HomePageState {
        id: homeState
        onWindowPlacementRequested: maximize => root.placeWindow(maximize)
    }
    Component.onCompleted: homeState.start()

    Shortcut {
        sequence: "Ctrl+,"
        onActivated: root.openSettings(0)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "menuColumn"
            Layout.preferredWidth: 54
            Layout.fillHeight: true
            color: Theme.surface

            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: 6
                anchors.bottomMargin: 8
                spacing: 0

                IconButton {
                    objectName: "logoButton"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 44
                    implicitHeight: 44
                    tip: qsTr("aichatpage.home")
                    contentItem: Image {
                        source: "image://bundled/icons/Icon-mac-128.png"
                        sourceSize.width: 32
                        sourceSize.height: 32
                        fillMode: Image.PreserveAspectFit
                        horizontalAlignment: Image.AlignHCenter
                        verticalAlignment: Image.AlignVCenter
                    }
                    onClicked: homeState.openWebsite()
                }
                Item {
                    Layout.fillHeight: true
                }
                IconButton {
                    objectName: "settingsButton"
                    Layout.alignment: Qt.AlignHCenter
                    iconName: "settings"
                    iconSize: 24
                    tip: qsTr("aichatpage.settings")
                    onClicked: root.openSettings(0)
                }
            }
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.outlineVariant
        }

        AIChatPage {
            id: chatPage
            Layout.fillWidth: true
            Layout.fillHeight: true
            onSettingsRequested: index => root.openSettings(index)
            onPromptSheetRequested: root.openPromptSheet()
            onWindowPlacementRequested: maximize => root.placeWindow(maximize)
        }
    }
}
