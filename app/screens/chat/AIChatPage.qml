import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Notices
import Verbisle.Chat

// The chat page: the note tree on the left, a draggable divider, and the chat
// (title bar, messages, input) on the right; a loading screen until ready.
Item {
    id: page
    objectName: "aiChatPage"
    property alias pageState: chatState
    property alias inputArea: inputArea
    property alias messageList: messageList
    signal settingsRequested(int index)
    signal promptSheetRequested()
    signal windowPlacementRequested(bool maximize)

    ChatPageState {
        id: chatState
        i18n: I18n
        onScrollToEndRequested: Qt.callLater(messageList.scrollToEnd) // qmllint disable type
        onErrorOccurred: message => Notices.show(qsTr("common.status.error"), message, true)
        onWindowPlacementRequested: maximize => page.windowPlacementRequested(maximize)
    }

    Component.onCompleted: {
        chatState.setPageWidth(width)
        chatState.initializeApp()
        // Outside a window no frame comes: the tree is made at once.
        if (!Window.window)
            treeLoader.load()
    }
    // Emitted on this thread before each frame is drawn; the tree is made
    // right after the first one.
    Connections {
        target: page.Window.window
        enabled: treeLoader.status === Loader.Null
        function onAfterAnimating() { Qt.callLater(treeLoader.load) } // qmllint disable type
    }
    onWidthChanged: chatState.setPageWidth(width)

    function focusMessageField() {
        if (chatState.chatSelected)
            inputArea.field.forceActiveFocus()
    }
    Connections {
        target: treeLoader.item
        function onChatChosen() { page.focusMessageField() }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        visible: !chatState.isLoading

        // The note tree comes from its own component, made once the first
        // frame is on its way: the page opens the chat the tree selects first,
        // so that frame shows the chat and waits for nothing else.
        Loader {
            id: treeLoader
            objectName: "noteTreeLoader"
            Layout.preferredWidth: chatState.chatListWidth
            Layout.fillHeight: true
            function load() {
                if (status === Loader.Null)
                    setSource("qrc:/Verbisle/Notes/NoteTreePanel.qml", { pageState: chatState })
            }
        }

        Rectangle {
            objectName: "panelDivider"
            Layout.preferredWidth: 2
            Layout.fillHeight: true
            color: chatState.isDragging ? Theme.primary : Qt.rgba(Theme.onSurfaceVariant.r,
                                                                 Theme.onSurfaceVariant.g,
                                                                 Theme.onSurfaceVariant.b, 0.1)
            MouseArea {
                anchors.fill: parent
                anchors.leftMargin: -3
                anchors.rightMargin: -3
                cursorShape: Qt.SizeHorCursor
                property real lastX
                onPressed: mouse => {
                    lastX = mapToItem(page, mouse.x, 0).x
                    chatState.isDragging = true
                }
                onPositionChanged: mouse => {
                    const x = mapToItem(page, mouse.x, 0).x
                    chatState.dragDivider(x - lastX)
                    lastX = x
                }
                onReleased: chatState.isDragging = false
                onCanceled: chatState.isDragging = false
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 600
            spacing: 0

            ChatTitleBar {
                Layout.fillWidth: true
                title: chatState.selectedNoteTitle
                updatedText: chatState.lastUpdatedText
                pageState: chatState
            }
            MessageList {
                id: messageList
                Layout.fillWidth: true
                Layout.fillHeight: true
                pageState: chatState
                onCopied: Notices.show("", qsTr("aichatpage.message_copied"))
            }
            InputArea {
                id: inputArea
                Layout.fillWidth: true
                pageState: chatState
                onSettingsRequested: index => page.settingsRequested(index)
                onPromptSheetRequested: page.promptSheetRequested()
            }
        }
    }

    // Made only while the configuration check is running, in the background:
    // when the check ends at once the screen is never built at all.
    Loader {
        objectName: "loadingScreen"
        anchors.fill: parent
        active: chatState.isLoading
        asynchronous: true
        source: Qt.resolvedUrl("LoadingScreen.qml")
        onLoaded: item.statusText = Qt.binding(() => chatState.statusText)
    }
}
