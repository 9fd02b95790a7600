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
    readonly property alias contextMenu: contextMenu
    readonly property alias renameDialog: renameDialog
    readonly property alias deleteDialog: deleteDialog
    readonly property alias newFolderDialog: newFolderDialog
    readonly property alias folderPickerDialog: pickerDialog
    readonly property alias errorNotice: errorNotice

    padding: 0
    background: Rectangle { color: Theme.surface }

    component IconTool: ToolButton {
        id: tool
        property string iconName
        property string tip
        property color iconColor: Theme.onSurfaceVariant
        implicitWidth: 36
        implicitHeight: 36
        padding: 0
        contentItem: Text {
            text: tool.iconName
            font.family: "Material Icons"
            font.pixelSize: 20
            color: tool.iconColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        ToolTip.visible: hovered && tip.length > 0
        ToolTip.delay: 500
        ToolTip.text: tip
    }

    component MenuEntry: MenuItem {
        id: entry
        property string iconName
        property string actionName
        property bool danger: false
        implicitHeight: 48
        contentItem: Row {
            spacing: 12
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.iconName
                font.family: "Material Icons"
                font.pixelSize: 20
                color: entry.danger ? Theme.error : Theme.onSurfaceVariant
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                color: entry.danger ? Theme.error : Theme.onSurface
            }
        }
    }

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
        onRenameRequested: (noteId, title) => renameDialog.openFor(noteId, title)
        onDeleteConfirmRequested: (noteId, title) => deleteDialog.openFor(noteId)
        onFolderPickerRequested: (noteId, copy) => {
            if (tree.openFolderPicker(noteId, copy))
                pickerDialog.open()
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
            IconTool {
                objectName: "newFolderButton"
                iconName: "create_new_folder"
                tip: qsTr("aichatpage.new_folder")
                onClicked: {
                    const choices = tree.newFolderChoices()
                    if (choices.entries)
                        newFolderDialog.openWith(choices)
                }
            }
            IconTool {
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

            IconTool {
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
                    deleteDialog.openFor(id)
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
                    contextMenu.noteId = noteId
                    contextMenu.popup(panel, at.x, at.y)
                }
            }
        }
    }

    Menu {
        id: contextMenu
        objectName: "noteContextMenu"
        property string noteId

        MenuEntry {
            objectName: "menuRename"
            text: qsTr("aichatpage.menu.rename")
            iconName: "edit"
            actionName: "rename"
            onTriggered: tree.menuAction(actionName, contextMenu.noteId)
        }
        MenuEntry {
            objectName: "menuDuplicate"
            text: qsTr("aichatpage.menu.duplicate")
            iconName: "content_copy"
            actionName: "duplicate"
            onTriggered: tree.menuAction(actionName, contextMenu.noteId)
        }
        MenuEntry {
            objectName: "menuCopy"
            text: qsTr("aichatpage.menu.copy_to_folder")
            iconName: "file_copy"
            actionName: "copy"
            onTriggered: tree.menuAction(actionName, contextMenu.noteId)
        }
        MenuEntry {
            objectName: "menuMove"
            text: qsTr("aichatpage.menu.move_to_folder")
            iconName: "drive_file_move"
            actionName: "move"
            onTriggered: tree.menuAction(actionName, contextMenu.noteId)
        }
        MenuEntry {
            objectName: "menuDelete"
            text: qsTr("aichatpage.menu.delete")
            iconName: "delete"
            actionName: "delete"
            danger: true
            onTriggered: tree.menuAction(actionName, contextMenu.noteId)
        }
    }

    Dialog {
        id: renameDialog
        objectName: "renameDialog"
        property string noteId
        function openFor(id, title) {
            noteId = id
            renameField.text = title
            open()
            renameField.forceActiveFocus()
            renameField.selectAll()
        }
        title: "Rename Folder"
        modal: true
        anchors.centerIn: Overlay.overlay
        TextField {
            id: renameField
            objectName: "renameField"
            implicitWidth: 300
            placeholderText: "Folder Name"
            onAccepted: renameDialog.accept()
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { objectName: "renameButton"; text: "Rename"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: tree.renameNoteTitle(noteId, renameField.text.trim())
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property string noteId
        function openFor(id) {
            noteId = id
            open()
        }
        title: qsTr("aichatpage.menu.delete_title")
        modal: true
        anchors.centerIn: Overlay.overlay
        Label {
            width: 320
            wrapMode: Text.Wrap
            text: qsTr("aichatpage.menu.delete_confirm")
        }
        footer: DialogButtonBox {
            Button { text: qsTr("common.actions.cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button {
                id: confirmDelete
                objectName: "confirmDeleteButton"
                text: qsTr("common.actions.delete")
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                contentItem: Label {
                    text: confirmDelete.text
                    color: Theme.error
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        onAccepted: tree.deleteNote(noteId)
    }

    NewFolderDialog {
        id: newFolderDialog
        onCreateRequested: (name, parentId) => tree.createFolder(name, parentId)
    }

    FolderPickerDialog {
        id: pickerDialog
        treeState: tree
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
