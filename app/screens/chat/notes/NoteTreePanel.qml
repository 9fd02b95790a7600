import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle

// The left panel of the chat page: the header with its two buttons, the note
// search, and the note tree with its context menu and dialogs. Selections,
// renames and deletions are passed on to the page's state (pageState).
Pane {
    id: panel
    objectName: "noteTreePanel"
    property var pageState: null
    // Loads the notebooks once the panel exists; set false to call
    // treeState.loadNotebooks() yourself.
    property bool autoLoad: true
    readonly property alias treeState: tree
    readonly property alias listView: list
    readonly property alias searchField: searchField
    // The popups are made on first use (null until then).
    readonly property var contextMenu: contextMenuHolder.item
    readonly property var renameDialog: renameHolder.item
    readonly property var deleteDialog: deleteHolder.item
    readonly property var newFolderDialog: newFolderHolder.item
    readonly property var folderPickerDialog: pickerHolder.item
    readonly property alias errorNotice: errorNotice

    padding: 0
    background: Rectangle { color: Theme.surface }

    NoteTreeState {
        id: tree
        onNoteSelected: (noteId, notebookId, title, isFolder) => {
            if (panel.pageState)
                panel.pageState.selectNote(noteId, notebookId, title, isFolder)
        }
        onSelectionCleared: {
            if (panel.pageState)
                panel.pageState.clearSelection()
        }
        onNoteTitleChanged: (noteId, title) => {
            if (panel.pageState)
                panel.pageState.noteTitleChanged(noteId, title)
        }
        onNotesDeleted: noteIds => {
            if (panel.pageState)
                panel.pageState.notesDeleted(noteIds)
        }
        onErrorOccurred: message => errorNotice.show(message)
        onRenameRequested: (noteId, title) => renameHolder.get().openFor(noteId, title)
        onDeleteConfirmRequested: (noteId, title) => deleteHolder.get().openFor(noteId)
        onFolderPickerRequested: (noteId, copy) => {
            if (tree.openFolderPicker(noteId, copy))
                pickerHolder.get().open()
        }
        onSelectionChanged: list.followSelection(true)
        onSearchingChanged: {
            if (!tree.searching)
                searchField.text = ""
        }
    }

    Connections {
        target: panel.pageState
        ignoreUnknownSignals: true
        function onRenameRequested(noteId, title) { tree.renameNoteTitle(noteId, title) }
    }

    Component.onCompleted: {
        if (autoLoad)
            tree.loadNotebooks()
    }

    Shortcut {
        sequences: [StandardKey.New]
        context: Qt.WindowShortcut
        onActivated: tree.createNewNote()
    }

    Shortcut {
        sequences: [StandardKey.Find]
        context: Qt.WindowShortcut
        onActivated: {
            searchField.forceActiveFocus()
            searchField.selectAll()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 8
            Label {
                Layout.fillWidth: true
                text: qsTr("aichatpage.chats")
                font.bold: true
                font.pixelSize: 16
                color: Theme.primary
            }
            IconButton {
                objectName: "newFolderButton"
                iconName: "create_new_folder"
                tip: qsTr("aichatpage.new_folder")
                onClicked: {
                    const choices = tree.newFolderChoices()
                    if (choices.entries)
                        newFolderHolder.get().openWith(choices)
                }
            }
            IconButton {
                objectName: "newChatButton"
                iconName: "add"
                tip: qsTr("aichatpage.new_chat")
                onClicked: tree.createNewNote()
            }
        }

        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            placeholderText: qsTr("aichatpage.searchplaceholder")
            rightPadding: 40
            onAccepted: tree.performSearch(text)
            Keys.onDownPressed: list.forceActiveFocus()

            IconButton {
                objectName: "searchButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: tree.searching ? "close" : "search"
                onClicked: {
                    if (tree.searching)
                        tree.endSearch()
                    else
                        tree.performSearch(searchField.text)
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.preferredHeight: 1
            color: Theme.outlineVariant
        }

        ListView {
            id: list
            objectName: "noteList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: tree.model
            boundsBehavior: Flickable.StopAtBounds
            // Rows leaving the view are kept for the rows coming in.
            reuseItems: true
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            currentIndex: -1
            activeFocusOnTab: true
            ScrollBar.vertical: ScrollBar {}

            // The keyboard cursor sits on the selected row until the arrows
            // move it; only a new selection scrolls the list to its row.
            function followSelection(reveal) {
                const row = tree.model.indexOfId(tree.selectedId)
                if (row < 0)
                    return
                if (row !== currentIndex)
                    currentIndex = row
                if (reveal)
                    positionViewAtIndex(row, ListView.Contain)
            }
            function currentId() { return tree.model.idAt(currentIndex) }

            Connections {
                target: tree.model
                function onCountChanged() { list.followSelection(false) }
            }

            Keys.onReturnPressed: openCurrent()
            Keys.onEnterPressed: openCurrent()
            Keys.onPressed: event => {
                const id = currentId()
                if (id === "")
                    return
                if (event.key === Qt.Key_F2) {
                    tree.menuAction("rename", id)
                    event.accepted = true
                } else if (event.key === Qt.Key_Delete) {
                    deleteHolder.get().openFor(id)
                    event.accepted = true
                } else if (event.key === Qt.Key_Right || event.key === Qt.Key_Left) {
                    const item = currentItem
                    if (item && item.isFolder && item.expanded === (event.key === Qt.Key_Left))
                        tree.toggleFolder(id)
                    event.accepted = true
                }
            }
            function openCurrent() {
                const id = currentId()
                if (id === "")
                    return
                const wasFolder = currentItem && currentItem.isFolder
                tree.selectNote(id)
                if (wasFolder)
                    tree.toggleFolder(id)
            }

            delegate: NoteTreeRow {
                width: ListView.view.width
                keyboardCurrent: ListView.isCurrentItem && ListView.view.activeFocus
                onSelectRequested: {
                    list.forceActiveFocus()
                    tree.selectNote(noteId)
                }
                onToggleRequested: tree.toggleFolder(noteId)
                onMenuRequested: (x, y) => {
                    const at = mapToItem(panel, x, y)
                    const menu = contextMenuHolder.get()
                    menu.noteId = noteId
                    menu.popup(panel, at.x, at.y)
                }
            }
        }
    }

    OnDemand {
        id: contextMenuHolder
        url: Qt.resolvedUrl("NoteContextMenu.qml")
        initialProperties: ({ treeState: tree })
    }
    OnDemand {
        id: renameHolder
        url: Qt.resolvedUrl("RenameNoteDialog.qml")
        initialProperties: ({ treeState: tree })
    }
    OnDemand {
        id: deleteHolder
        url: Qt.resolvedUrl("DeleteNoteDialog.qml")
        initialProperties: ({ treeState: tree })
    }
    OnDemand {
        id: newFolderHolder
        url: Qt.resolvedUrl("NewFolderDialog.qml")
    }
    Connections {
        target: newFolderHolder.item
        function onCreateRequested(name, parentId) { tree.createFolder(name, parentId) }
    }
    OnDemand {
        id: pickerHolder
        url: Qt.resolvedUrl("FolderPickerDialog.qml")
        initialProperties: ({ treeState: tree })
    }

    // The error notification: a title and the message in error colours.
    Rectangle {
        id: errorNotice
        objectName: "errorNotice"
        property string message
        function show(text) {
            message = text
            visible = true
            hideTimer.restart()
        }
        visible: false
        z: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        height: noticeColumn.implicitHeight + 16
        radius: 8
        color: Theme.errorContainer
        Column {
            id: noticeColumn
            anchors.fill: parent
            anchors.margins: 8
            spacing: 2
            Label {
                text: qsTr("common.status.error")
                font.bold: true
                color: Theme.onErrorContainer
            }
            Label {
                width: parent.width
                text: errorNotice.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onErrorContainer
            }
        }
        Timer {
            id: hideTimer
            interval: 4000
            onTriggered: errorNotice.visible = false
        }
        MouseArea {
            anchors.fill: parent
            onClicked: errorNotice.visible = false
        }
    }
}
