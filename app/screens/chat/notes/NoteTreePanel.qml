pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Notices
import Verbisle.Widgets
import Verbisle.Notes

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
    readonly property var notebookNameDialog: notebookNameHolder.item
    readonly property var notebookDeleteDialog: notebookDeleteHolder.item
    readonly property alias notebookSwitcher: switcher
    readonly property var trashDialog: trashHolder.item
    readonly property var transfer: transferHolder.item
    // The user opened a chat (a click, Enter, New chat): typing goes to the message next.
    signal chatChosen()

    function newChat() {
        tree.createNewNote(pageState ? pageState.unusedChatId() : "")
        chatChosen()
    }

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
        onErrorOccurred: message => Notices.show(qsTr("common.status.error"), message, true)
        // The undo goes back to the notebook it was deleted in, should another be open by then.
        onTrashed: (trashId, notice) => {
            const notebook = tree.notebookId
            Notices.showWithAction("", notice, qsTr("common.actions.undo"), () => {
                tree.switchNotebook(notebook)
                tree.restoreFromTrash(trashId)
            })
        }
        onNoticeRequested: message => Notices.show("", message)
        onExportRequested: (noteId, format) => transferHolder.get().askExport(noteId, format)
        onRenameRequested: (noteId, title) => renameHolder.get().openFor(noteId, title)
        onDeleteConfirmRequested: (noteId, question) => deleteHolder.get().openFor(noteId, question)
        onNotebookDeleteConfirmRequested: (name, question) => notebookDeleteHolder.get().openFor(name, question)
        onNotebookReleased: name => {
            if (panel.pageState)
                panel.pageState.releaseNotebook(name)
        }
        onFolderPickerRequested: (noteId, copy) => {
            if (tree.openFolderPicker(noteId, copy))
                pickerHolder.get().open()
        }
        onSelectionChanged: list.positionViewAtIndex(tree.selectedRow, ListView.Contain)
        onSelectedRowChanged: list.currentIndex = tree.selectedRow
        onSearchingChanged: {
            if (!tree.searching)
                searchField.text = ""
        }
    }

    // The colour of the matching words in search results.
    Binding {
        target: tree.model
        property: "matchColor"
        value: Theme.tertiary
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
        sequences: [StandardKey.New] // qmllint disable unqualified
        context: Qt.WindowShortcut
        onActivated: panel.newChat()
    }

    Shortcut {
        sequences: [StandardKey.Find] // qmllint disable unqualified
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
            NotebookSwitcher {
                id: switcher
                Layout.leftMargin: -8 // its name lines up with the rows below
                // What the header's margins, its three buttons and the switcher's icons take.
                maximumNameWidth: panel.width - 212
                treeState: tree
                onCreateRequested: notebookNameHolder.get().openFor("")
                onRenameRequested: name => notebookNameHolder.get().openFor(name)
            }
            Item {
                Layout.fillWidth: true
            }
            IconButton {
                id: transferButton
                objectName: "transferButton"
                iconName: "import_export"
                tip: qsTr("aichatpage.transfer.more")
                onClicked: transferHolder.get().openMenu(transferButton)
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
                onClicked: panel.newChat()
            }
        }

        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            // A notebook written before the search index gets it once; searches work meanwhile.
            placeholderText: tree.searchIndexProgress >= 0
                             ? qsTr("aichatpage.search_index_progress")
                                   .arg(Math.floor(tree.searchIndexProgress * 100))
                             : qsTr("aichatpage.searchplaceholder")
            rightPadding: 40
            onAccepted: tree.performSearch(text)
            Keys.onDownPressed: list.forceActiveFocus()
            Keys.onEscapePressed: event => {
                event.accepted = text !== "" || tree.searching || tree.searchRunning
                text = ""
                tree.endSearch()
            }

            BusyIndicator {
                objectName: "searchBusy"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                visible: tree.searchRunning
                running: visible
            }
            IconButton {
                objectName: "searchButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: !tree.searchRunning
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
            // The keys move the selection itself: the cursor is the selected row.
            keyNavigationEnabled: false
            highlightMoveDuration: 0
            currentIndex: -1
            activeFocusOnTab: true
            ScrollBar.vertical: ScrollBar {}

            // Below the rows: a drop between or after them goes to the top level.
            DropArea {
                parent: list
                anchors.fill: parent
                z: -1
                keys: [dragChip.dragKey]
                onEntered: dragChip.aimAt("")
                onPositionChanged: dragChip.aimAt("")
                onExited: dragChip.aimAt(null)
                onDropped: dragChip.dropOn("")
            }
            Rectangle {
                parent: list
                anchors.fill: parent
                z: 2
                visible: dragChip.dropTargetId === "0"
                color: "transparent"
                border.width: 2
                border.color: Theme.primary
                radius: 4
            }

            readonly property int rowsPerPage: Math.max(1, Math.floor(height / 40) - 1)

            function openMenu(noteId, item, x, y) {
                const at = item.mapToItem(panel, x, y)
                const menu = contextMenuHolder.get()
                menu.noteId = noteId
                menu.popup(panel, at.x, at.y)
            }

            Keys.onPressed: event => {
                const id = tree.selectedId
                const steps = {
                    [Qt.Key_Up]: -1, [Qt.Key_Down]: 1,
                    [Qt.Key_PageUp]: -rowsPerPage, [Qt.Key_PageDown]: rowsPerPage,
                    [Qt.Key_Home]: -count, [Qt.Key_End]: count
                }[event.key]
                event.accepted = true
                if (steps !== undefined)
                    tree.moveSelection(steps)
                else if (event.key === Qt.Key_Right)
                    tree.expandSelected()
                else if (event.key === Qt.Key_Left)
                    tree.collapseSelected()
                else if (id === "")
                    event.accepted = false
                else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    // A folder opens or closes; on a chat the keys go on to the message.
                    if (currentItem && currentItem.isFolder)
                        tree.toggleFolder(id)
                    else
                        panel.chatChosen()
                }
                else if (event.key === Qt.Key_F2)
                    tree.menuAction("rename", id)
                else if (event.key === Qt.Key_Delete)
                    tree.requestDelete(id)
                else if ((event.key === Qt.Key_Menu
                          || (event.key === Qt.Key_F10 && event.modifiers & Qt.ShiftModifier))
                         && currentItem)
                    openMenu(id, currentItem, 40, currentItem.height / 2)
                else
                    event.accepted = false
            }

            delegate: NoteTreeRow {
                id: treeRow
                width: ListView.view.width
                keyboardCurrent: ListView.isCurrentItem && ListView.view.activeFocus
                marked: panel.contextMenu !== null && panel.contextMenu.opened
                        && panel.contextMenu.noteId === noteId
                dropTarget: dragChip.dropTargetId === noteId
                dragChip: tree.searching ? null : dragChip
                onDragStarted: dragChip.start(noteId, displayTitle, isFolder)
                onDragEnded: dragChip.finish()
                DropArea {
                    anchors.fill: parent
                    keys: [dragChip.dragKey]
                    onEntered: dragChip.aimAt(treeRow.noteId)
                    onPositionChanged: dragChip.aimAt(treeRow.noteId)
                    onExited: dragChip.aimAt(null)
                    onDropped: dragChip.dropOn(treeRow.noteId)
                }
                onSelectRequested: {
                    list.forceActiveFocus()
                    tree.selectNote(noteId)
                    if (!isFolder)
                        panel.chatChosen()
                }
                onToggleRequested: tree.toggleFolder(noteId)
                onMenuRequested: (x, y) => list.openMenu(noteId, treeRow, x, y)
            }
        }

        ItemDelegate {
            objectName: "recentlyDeletedButton"
            Layout.fillWidth: true
            leftPadding: 16
            contentItem: Row {
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "delete"
                    font.family: "Verbisle Icons"
                    font.pixelSize: 20
                    color: Theme.onSurfaceVariant
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("aichatpage.trash.title")
                    color: Theme.onSurfaceVariant
                }
            }
            onClicked: trashHolder.get().open()
        }
    }

    // A dragged row's title under the pointer; a drop moves the item, or
    // copies it while Ctrl is held.
    Rectangle {
        id: dragChip
        objectName: "dragChip"
        readonly property string dragKey: "verbisle-note"
        property string noteId
        property string title
        property bool isFolder
        property bool copies
        // The folder the drop would go into ("0": the top level; "": none).
        property string dropTargetId

        function start(id, text, folder) {
            noteId = id
            title = text
            isFolder = folder
            Drag.active = true
        }
        // Where the pointer last was; the tree stays as it is while a drag lasts,
        // so the target is asked for again only when this or Ctrl changes.
        property var aimedAt: undefined
        // Pointed at a row (its id), the space below the rows (""), or nothing (null).
        function aimAt(rowId) {
            const copy = tree.dropCopies()
            if (rowId === aimedAt && copy === copies)
                return
            aimedAt = rowId
            copies = copy
            dropTargetId = rowId === null ? "" : tree.dropTarget(noteId, rowId, copies)
        }
        function dropOn(rowId) {
            aimAt(rowId)
            if (dropTargetId !== "")
                tree.dropNote(noteId, rowId, copies)
        }
        function finish() {
            Drag.drop()
            Drag.active = false
            noteId = ""
            dropTargetId = ""
            aimedAt = undefined
        }

        visible: Drag.active
        z: 10
        width: Math.min(chipRow.implicitWidth + 16, panel.width - 24)
        height: 32
        radius: 16
        color: Theme.secondaryContainer
        border.width: 1
        border.color: Theme.outline
        opacity: 0.92
        Drag.keys: [dragKey]
        // Below and right of the pointer: the row it points at stays readable.
        Drag.hotSpot.x: -12
        Drag.hotSpot.y: -12
        Drag.source: dragChip

        Row {
            id: chipRow
            anchors.verticalCenter: parent.verticalCenter
            x: 8
            spacing: 6
            Text {
                text: dragChip.copies ? "add" : dragChip.isFolder ? "folder" : "chat_bubble_outline"
                font.family: "Verbisle Icons"
                font.pixelSize: 18
                color: Theme.onSecondaryContainer
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                width: Math.min(implicitWidth, panel.width - 70)
                text: dragChip.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.onSecondaryContainer
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    OnDemand {
        id: contextMenuHolder
        url: Qt.resolvedUrl("NoteContextMenu.qml")
        initialProperties: ({ treeState: tree })
    }
    Connections {
        target: contextMenuHolder.item
        // The keys go back to the rows, unless the chosen entry opened a dialog.
        function onClosed() {
            Qt.callLater(() => { // qmllint disable type
                const focused = panel.Window.activeFocusItem
                if (!focused || focused === panel.Window.contentItem)
                    list.forceActiveFocus()
            })
        }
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
        id: notebookNameHolder
        url: Qt.resolvedUrl("NotebookNameDialog.qml")
        initialProperties: ({ treeState: tree })
    }
    OnDemand {
        id: notebookDeleteHolder
        url: Qt.resolvedUrl("DeleteNoteDialog.qml")
        initialProperties: ({ treeState: tree, notebook: true })
    }
    OnDemand {
        id: trashHolder
        url: Qt.resolvedUrl("TrashDialog.qml")
        initialProperties: ({ treeState: tree })
    }
    OnDemand {
        id: transferHolder
        url: Qt.resolvedUrl("NoteTransfer.qml")
        initialProperties: ({ treeState: tree })
    }
    OnDemand {
        id: pickerHolder
        url: Qt.resolvedUrl("FolderPickerDialog.qml")
        initialProperties: ({ treeState: tree })
    }
}
