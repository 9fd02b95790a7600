import QtQuick
import QtTest
import Verbisle.Notes
import Verbisle.Notices

// The note tree panel on a real notebook in the test run's temporary home.
TestCase {
    id: testCase
    name: "NoteTreePanel"
    when: windowShown
    visible: true
    width: 400
    height: 700

    // Stands in for the chat page: records what the panel tells it.
    Component {
        id: fakePageComponent
        QtObject {
            property var selections: []
            property int clears: 0
            property var renames: []
            property var deletions: []
            property var releases: []
            signal renameRequested(string noteId, string title)
            function selectNote(noteId, notebookId, title, isFolder) {
                selections = selections.concat([{ noteId, notebookId, title, isFolder }])
            }
            function clearSelection() { clears += 1 }
            function noteTitleChanged(noteId, title) { renames = renames.concat([title]) }
            function notesDeleted(ids) { deletions = deletions.concat([ids]) }
            function releaseNotebook(name) { releases = releases.concat([name]) }
            function unusedChatId() { return "" }
        }
    }
    Component {
        id: panelComponent
        NoteTreePanel {}
    }

    property var page
    property var panel

    function init() {
        page = createTemporaryObject(fakePageComponent, testCase)
        panel = createTemporaryObject(panelComponent, testCase,
                                      { pageState: page, width: 300, height: 640 })
        verify(panel !== null)
        waitForRendering(panel)
    }

    function rowWith(property, value) {
        const items = panel.listView.contentItem.children
        for (let i = 0; i < items.length; ++i) {
            // Rows put aside for reuse stay among the children.
            if (items[i][property] === value && items[i].visible
                    && panel.listView.itemAtIndex(items[i].index) === items[i])
                return items[i]
        }
        return null
    }
    function rowFor(title) { return rowWith("displayTitle", title) }
    function rowForId(id) { return rowWith("noteId", id) }
    function waitForRow(title) {
        tryVerify(() => rowFor(title) !== null, 2000, "row " + title)
        return rowFor(title)
    }
    // The panel's popups are made on first use.
    function waitOpened(name) {
        tryVerify(() => panel[name] && panel[name].opened, 2000, name + " opens")
        return panel[name]
    }
    function uniqueTitle(base) { return base + " " + Date.now() + Math.floor(Math.random() * 1000) }

    function test_startOpensTheRememberedNote() {
        compare(panel.treeState.notebookId, "Default")
        verify(panel.listView.count >= 1)
        verify(page.selections.length === 1, "the remembered note is opened at start")
        compare(page.selections[0].notebookId, "Default")
        const row = rowFor(page.selections[0].title)
        verify(row !== null)
        verify(row.selected)
    }

    function test_titlesOfFiftyAndFiftyOneCharacters() {
        const fifty = "x".repeat(49) + "A"
        const fiftyOne = "y".repeat(50) + "B"
        panel.treeState.createFolder(fifty, "0")
        panel.treeState.createFolder(fiftyOne, "0")
        verify(waitForRow(fifty) !== null, "fifty characters show whole")
        const cut = waitForRow("y".repeat(47) + "...")
        compare(findChild(cut, "rowTitle").text.length, 50)
    }

    function test_clickingSelectsAndClickingAgainDoesNothing() {
        const title = uniqueTitle("Clicked folder")
        panel.treeState.createFolder(title, "0")
        const row = waitForRow(title)
        mouseClick(row, row.width - 20, row.height / 2)
        tryCompare(panel.treeState, "selectedId", row.noteId)
        const calls = page.selections.length
        compare(page.selections[calls - 1].isFolder, true)
        mouseClick(row, row.width - 20, row.height / 2)
        compare(page.selections.length, calls)
    }

    function test_newChatInASelectedFolderOpensTheFolder() {
        const title = uniqueTitle("Chats here")
        panel.treeState.createFolder(title, "0")
        const folder = waitForRow(title)
        mouseClick(folder, folder.width - 20, folder.height / 2)
        // Rows are reused as the list follows the selection: look it up again.
        verify(!rowFor(title).expanded)
        mouseClick(findChild(panel, "newChatButton"))
        tryVerify(() => rowFor(title).expanded)
        const createdId = panel.treeState.selectedId
        tryVerify(() => rowForId(createdId) !== null)
        const created = rowForId(createdId)
        compare(created.displayTitle, qsTr("aichatpage.new_chat"))
        compare(created.depth, 1)
        verify(created.selected)
        compare(page.selections[page.selections.length - 1].isFolder, false)
    }

    function test_contextMenuMoveNeverOffersTheOwnSubtree() {
        const outer = uniqueTitle("Outer")
        panel.treeState.createFolder(outer, "0")
        const outerRow = waitForRow(outer)
        panel.treeState.createFolder("Inner of " + outer, outerRow.noteId)
        const other = uniqueTitle("Other")
        panel.treeState.createFolder(other, "0")

        const row = waitForRow(outer)
        mouseClick(row, 40, row.height / 2, Qt.RightButton)
        waitOpened("contextMenu")
        mouseClick(panel.contextMenu.itemAt(3))
        verify(!panel.folderPickerDialog || !panel.folderPickerDialog.opened,
               "the move waits for the menu to close")
        waitOpened("folderPickerDialog")
        compare(panel.folderPickerDialog.title, qsTr("aichatpage.menu.move_to_folder"))

        const folderList = findChild(panel.folderPickerDialog.contentItem, "folderList")
        function offered() {
            const shown = folderList.contentItem.children
            const titles = []
            for (let i = 0; i < shown.length; ++i)
                titles.push(shown[i].folderTitle)
            return titles
        }
        tryVerify(() => offered().indexOf(other) >= 0, 2000, "other folders are offered")
        verify(offered().indexOf(outer) < 0, "the folder itself is not offered")
        verify(offered().indexOf("Inner of " + outer) < 0, "nor anything below it")

        const action = findChild(panel.folderPickerDialog.footer, "actionButton")
        verify(!action.enabled)
        const rootEntry = findChild(panel.folderPickerDialog.contentItem, "rootEntry")
        mouseClick(rootEntry)
        verify(action.enabled)
        mouseClick(action)
        tryCompare(panel.folderPickerDialog, "opened", false)
    }

    function test_copyAFolderIntoItsParentShowsASecondCopy() {
        const parentTitle = uniqueTitle("Parent")
        panel.treeState.createFolder(parentTitle, "0")
        const parentRow = waitForRow(parentTitle)
        const parentId = parentRow.noteId
        panel.treeState.toggleFolder(parentId)
        panel.treeState.createFolder("Copied", parentId)
        const copied = waitForRow("Copied")
        panel.treeState.createFolder("Content", copied.noteId)

        panel.treeState.menuAction("copy", copied.noteId)
        waitOpened("folderPickerDialog")
        compare(panel.folderPickerDialog.title, qsTr("aichatpage.menu.copy_to_folder"))
        panel.treeState.folderPicker.choose(parentId)
        mouseClick(findChild(panel.folderPickerDialog.footer, "actionButton"))
        tryCompare(panel.folderPickerDialog, "opened", false)

        let copies = 0
        const items = panel.listView.contentItem.children
        for (let i = 0; i < items.length; ++i)
            if (items[i].displayTitle === "Copied" && items[i].depth === 1) copies += 1
        compare(copies, 2)
    }

    function test_searchAndBlankSearch() {
        const title = uniqueTitle("Findable")
        panel.treeState.createFolder(title, "0")
        waitForRow(title)
        const treeCount = panel.listView.count
        panel.searchField.text = title
        panel.searchField.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(() => panel.treeState.searching, 5000, "the results come")
        compare(panel.listView.count, 1)
        compare(findChild(panel, "searchButton").iconName, "close")

        panel.searchField.text = "   "
        keyClick(Qt.Key_Return)
        verify(!panel.treeState.searching)
        compare(panel.listView.count, treeCount)
    }

    function test_keyboard() {
        const first = uniqueTitle("Key one")
        const second = uniqueTitle("Key two")
        panel.treeState.createFolder(first, "0")
        panel.treeState.createFolder(second, "0")
        const row = waitForRow(second)  // the newest comes first
        mouseClick(row, row.width - 20, row.height / 2)
        verify(panel.listView.activeFocus)
        keyClick(Qt.Key_Down)
        compare(panel.treeState.selectedId, rowFor(first).noteId, "the arrows move the selection")
        keyClick(Qt.Key_Return)
        verify(rowFor(first).expanded, "Enter opens a folder")

        keyClick(Qt.Key_F2)
        waitOpened("renameDialog")
        compare(findChild(panel.renameDialog.contentItem, "renameField").text, first)
        panel.renameDialog.reject()
        tryCompare(panel.renameDialog, "opened", false)
        panel.listView.forceActiveFocus()
        keyClick(Qt.Key_Delete)
        waitOpened("deleteDialog")
        compare(panel.deleteDialog.noteId, rowFor(first).noteId)
        panel.deleteDialog.accept()
        tryVerify(() => rowFor(first) === null)
        compare(page.deletions.length, 1)
        tryCompare(panel.deleteDialog, "visible", false)

        const calls = page.selections.length
        keyClick(Qt.Key_N, Qt.ControlModifier)
        tryVerify(() => page.selections.length > calls)
        compare(page.selections[page.selections.length - 1].title, qsTr("aichatpage.new_chat"))

        panel.listView.forceActiveFocus()
        keyClick(Qt.Key_F, Qt.ControlModifier)
        verify(panel.searchField.activeFocus, "Ctrl+F focuses the note search")
    }

    function test_renameAskedByThePage() {
        const title = uniqueTitle("To rename")
        panel.treeState.createFolder(title, "0")
        const id = waitForRow(title).noteId
        page.renameRequested(id, "")
        page.renameRequested(id, title)
        page.renameRequested(id, "Renamed by the page")
        verify(waitForRow("Renamed by the page") !== null)
        compare(page.renames, ["Renamed by the page"])
    }

    function test_newFolderDialogChoices() {
        const title = uniqueTitle("Host")
        panel.treeState.createFolder(title, "0")
        const row = waitForRow(title)
        mouseClick(row, row.width - 20, row.height / 2)
        mouseClick(findChild(panel, "newFolderButton"))
        waitOpened("newFolderDialog")
        compare(panel.newFolderDialog.entries.length, 2)
        const field = findChild(panel.newFolderDialog.contentItem, "folderNameField")
        field.text = "  "
        panel.newFolderDialog.accept()
        tryCompare(panel.newFolderDialog, "opened", false)
        panel.treeState.toggleFolder(row.noteId)
        verify(waitForRow(qsTr("aichatpage.new_folder")) !== null)
    }

    // One current item: the highlighted row is the keyboard's cursor. Right
    // opens a folder and stays on it, Down enters it, Left goes back out.
    function test_arrowsMoveTheOneCurrentRow() {
        const outer = uniqueTitle("Arrow outer")
        panel.treeState.createFolder(outer, "0")
        const outerRow = waitForRow(outer)
        const outerId = outerRow.noteId
        panel.treeState.createFolder("Arrow inner", outerId)
        mouseClick(outerRow, outerRow.width - 20, outerRow.height / 2)
        verify(panel.listView.activeFocus)

        keyClick(Qt.Key_Right)
        tryVerify(() => rowFor(outer).expanded)
        compare(panel.treeState.selectedId, outerId, "Right keeps the cursor on the folder")
        keyClick(Qt.Key_Down)
        const inner = waitForRow("Arrow inner")
        compare(panel.treeState.selectedId, inner.noteId, "Down enters the folder")
        verify(inner.selected)
        verify(inner.keyboardCurrent, "the highlighted row carries the keyboard's cursor")
        compare(panel.listView.currentIndex, inner.index)
        keyClick(Qt.Key_Left)
        compare(panel.treeState.selectedId, outerId, "Left goes to the folder")
        keyClick(Qt.Key_Left)
        verify(!rowFor(outer).expanded, "and closes it")
        compare(panel.listView.currentItem, rowFor(outer))
        verify(rowFor(outer).selected && rowFor(outer).keyboardCurrent)
    }

    // The right-clicked row is marked while its menu is open; the selection
    // stays. The menu key opens the menu of the current row.
    function test_contextMenuRowStaysMarked() {
        const first = uniqueTitle("Menu first")
        const second = uniqueTitle("Menu second")
        panel.treeState.createFolder(first, "0")
        panel.treeState.createFolder(second, "0")
        const selected = waitForRow(second)
        mouseClick(selected, selected.width - 20, selected.height / 2)
        const other = waitForRow(first)
        mouseClick(other, 40, other.height / 2, Qt.RightButton)
        const menu = waitOpened("contextMenu")
        compare(menu.noteId, other.noteId)
        verify(other.marked)
        verify(!selected.marked)
        compare(panel.treeState.selectedId, selected.noteId, "a right click does not select")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !rowFor(first).marked)
        tryVerify(() => panel.listView.activeFocus, 1000, "the keys go back to the rows")

        keyClick(Qt.Key_Menu)
        waitOpened("contextMenu")
        compare(menu.noteId, selected.noteId)
        verify(rowFor(second).marked)
        // An entry that opens a dialog keeps the keys there.
        mouseClick(menu.itemAt(0))
        const field = findChild(waitOpened("renameDialog").contentItem, "renameField")
        tryVerify(() => !menu.visible)
        wait(50)
        verify(field.activeFocus)
        keyClick(Qt.Key_Escape)
        tryCompare(panel.renameDialog, "opened", false)
    }

    // A menu grows to its widest entry, so a long label (or translation) is whole.
    function test_menuIsAsWideAsItsWidestEntry() {
        const title = uniqueTitle("Wide menu")
        panel.treeState.createFolder(title, "0")
        const row = waitForRow(title)
        mouseClick(row, 40, row.height / 2, Qt.RightButton)
        const menu = waitOpened("contextMenu")
        const entry = menu.itemAt(0)
        const shortWidth = menu.width
        entry.text = "In einen anderen Ordner verschieben und umbenennen"
        tryVerify(() => menu.width > shortWidth)
        verify(menu.width >= entry.implicitWidth + menu.leftPadding + menu.rightPadding)
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "opened", false)
    }

    // The confirmation names the item (as plain text: it is the user's title)
    // and, for a folder, how much goes with it.
    function test_deleteConfirmationNamesTheFolder() {
        const title = uniqueTitle("<b>Doomed</b>")
        panel.treeState.createFolder(title, "0")
        const row = waitForRow(title)
        panel.treeState.createFolder("Doomed sub", row.noteId)
        panel.treeState.toggleFolder(row.noteId)
        const sub = waitForRow("Doomed sub")
        panel.treeState.selectNote(sub.noteId)
        panel.treeState.createNewNote()
        mouseClick(rowFor(title), rowFor(title).width - 20, rowFor(title).height / 2)
        keyClick(Qt.Key_Delete)
        const dialog = waitOpened("deleteDialog")
        const question = findChild(dialog.contentItem, "deleteQuestion")
        compare(question.textFormat, Text.PlainText)
        verify(question.text.indexOf(title) >= 0, question.text)
        compare(question.text, qsTr("aichatpage.menu.delete_confirm_folder")
                .replace("@title", title).replace("@folders", "1").replace("@chats", "1"))
        dialog.reject()
        tryCompare(dialog, "opened", false)
    }

    // A delete offers its undo; "Recently deleted" lists what went, as text,
    // and puts it back or deletes it for good after asking.
    function test_recentlyDeleted() {
        const title = uniqueTitle("<i>Gone</i>")
        panel.treeState.createFolder(title, "0")
        const id = waitForRow(title).noteId
        while (Notices.showing)
            Notices.dismiss()
        panel.treeState.deleteNote(id)
        tryVerify(() => rowFor(title) === null)
        compare(Notices.actionLabel, qsTr("common.actions.undo"))
        Notices.runAction()
        waitForRow(title)
        compare(panel.treeState.selectedId, id)

        panel.treeState.deleteNote(id)
        while (Notices.showing)
            Notices.dismiss()
        mouseClick(findChild(panel, "recentlyDeletedButton"))
        const dialog = waitOpened("trashDialog")
        const list = findChild(dialog.contentItem, "trashList")
        tryVerify(() => list.count >= 1)
        const entry = list.itemAtIndex(0)
        const shownTitle = findChild(entry, "entryTitle")
        compare(shownTitle.text, title)
        compare(shownTitle.textFormat, Text.PlainText)
        mouseClick(findChild(entry, "restoreButton"))
        waitForRow(title)
        compare(dialog.opened, true, "more may be restored")
        dialog.close()
        tryCompare(dialog, "opened", false)

        panel.treeState.deleteNote(id)
        dialog.open()
        tryVerify(() => list.itemAtIndex(0) && findChild(list.itemAtIndex(0), "entryTitle").text === title)
        const before = list.count
        mouseClick(findChild(list.itemAtIndex(0), "deleteForGoodButton"))
        const confirm = dialog.confirmDialog
        tryCompare(confirm, "opened", true)
        verify(findChild(confirm.contentItem, "trashQuestion").text.indexOf(title) >= 0)
        confirm.accept()
        tryCompare(list, "count", before - 1)
        dialog.close()
        tryCompare(dialog, "opened", false)
        while (Notices.showing)
            Notices.dismiss()
    }

    // Escape clears the search; results show their folder and the matching
    // words marked in a title that stays text.
    function test_searchResultsAndEscape() {
        const folder = uniqueTitle("Haystack")
        panel.treeState.createFolder(folder, "0")
        const folderRow = waitForRow(folder)
        panel.treeState.toggleFolder(folderRow.noteId)
        panel.treeState.createFolder("<i>needle</i> & co", folderRow.noteId)
        waitForRow("<i>needle</i> & co")
        const treeCount = panel.listView.count

        panel.searchField.forceActiveFocus()
        panel.searchField.text = "NEEDLE"
        keyClick(Qt.Key_Return)
        tryVerify(() => panel.treeState.searching, 5000, "the results come")
        compare(panel.listView.count, 1)
        const result = panel.listView.itemAtIndex(0)
        compare(findChild(result, "rowFolderPath").text, folder)
        const title = findChild(result, "rowTitle")
        compare(title.textFormat, Text.StyledText)
        verify(title.text.indexOf("&lt;i&gt;") === 0, title.text)
        verify(title.text.indexOf(">needle</font></b>&lt;/i&gt; &amp; co") > 0, title.text)

        keyClick(Qt.Key_Escape)
        compare(panel.searchField.text, "")
        verify(!panel.treeState.searching)
        compare(panel.listView.count, treeCount)
        const back = rowFor("<i>needle</i> & co")
        verify(back.selected, "the chosen result shows in its place")
        compare(findChild(back, "rowTitle").textFormat, Text.PlainText)
        compare(findChild(back, "rowFolderPath").visible, false)
    }

    // The switcher makes a notebook through its dialog (which refuses a name
    // in use as it is typed), switches back, and deletes it after asking.
    function test_notebookSwitcher() {
        const name = "Trip " + Date.now()
        mouseClick(panel.notebookSwitcher)
        const menu = panel.notebookSwitcher.menu
        tryCompare(menu, "opened", true)
        mouseClick(findChild(menu.contentItem, "newNotebook"))
        const dialog = waitOpened("notebookNameDialog")
        const field = findChild(dialog.contentItem, "notebookNameField")
        const problem = findChild(dialog.contentItem, "notebookNameProblem")
        const confirm = findChild(dialog.footer, "notebookNameConfirm")
        verify(field.activeFocus)
        for (const key of "DEFAULT")
            keyClick(key)
        verify(problem.visible)
        compare(problem.textFormat, Text.PlainText)
        verify(!confirm.enabled)
        keyClick(Qt.Key_Return) // refused: the dialog stays
        verify(dialog.opened)
        field.text = name
        verify(!problem.visible)
        verify(confirm.enabled)
        mouseClick(confirm)
        tryCompare(dialog, "visible", false)
        compare(panel.treeState.notebookId, name)
        tryVerify(() => page.selections.length > 0
                  && page.selections[page.selections.length - 1].notebookId === name)
        compare(panel.notebookSwitcher.contentItem.children[1].text, name)

        mouseClick(panel.notebookSwitcher)
        tryCompare(menu, "opened", true)
        const back = findChild(menu.contentItem, "notebook_Default")
        verify(back !== null)
        mouseClick(back)
        compare(panel.treeState.notebookId, "Default")

        panel.treeState.requestNotebookDelete(name)
        const ask = waitOpened("notebookDeleteDialog")
        verify(findChild(ask.contentItem, "deleteQuestion").text.indexOf(name) >= 0)
        ask.accept()
        compare(page.releases, [name])
        verify(panel.treeState.notebookNames.indexOf(name) < 0)
        compare(panel.treeState.notebookId, "Default")
    }

    // The depths of every row with the title, rows off screen included.
    function depthsOf(title) {
        const depths = []
        for (let i = 0; i < panel.listView.count; ++i) {
            panel.listView.positionViewAtIndex(i, ListView.Contain)
            const row = panel.listView.itemAtIndex(i)
            if (row.displayTitle === title)
                depths.push(row.depth)
        }
        return depths.sort()
    }

    // Drags a row onto another row, or below the rows when `onto` is null.
    function dragRow(row, onto, modifiers) {
        if (onto) {
            panel.listView.positionViewAtIndex(onto.index, ListView.Contain)
            waitForRendering(panel)
        }
        const start = row.mapToItem(panel, 40, row.height / 2)
        const end = onto ? onto.mapToItem(panel, 60, onto.height / 2)
                         : panel.listView.mapToItem(panel, 60, panel.listView.height - 20)
        mousePress(panel, start.x, start.y, Qt.LeftButton, modifiers)
        for (let step = 1; step <= 10; ++step)
            mouseMove(panel, start.x + (end.x - start.x) * step / 10,
                      start.y + (end.y - start.y) * step / 10, -1, Qt.LeftButton, modifiers)
        const chip = findChild(panel, "dragChip")
        verify(chip.visible, "the dragged title follows the pointer")
        mouseRelease(panel, end.x, end.y, Qt.LeftButton, modifiers)
        verify(!chip.visible)
    }

    // A chat dragged onto a folder moves into it, which opens; Ctrl-dragged
    // onto another chat it is copied beside that one; a folder dropped into
    // itself stays.
    function test_dragAndDrop() {
        // A notebook of its own: every row fits on screen.
        const notebook = uniqueTitle("Drags")
        verify(panel.treeState.createNotebook(notebook))
        const folderTitle = uniqueTitle("Drop here")
        const chatTitle = uniqueTitle("Drag me")
        const besideTitle = uniqueTitle("Beside me")
        panel.treeState.createFolder(folderTitle, "0")
        panel.treeState.createNewNote()
        panel.treeState.renameNoteTitle(panel.treeState.selectedId, besideTitle)
        panel.treeState.createNewNote()
        panel.treeState.renameNoteTitle(panel.treeState.selectedId, chatTitle)
        const folderRow = waitForRow(folderTitle)
        const folderId = folderRow.noteId
        dragRow(waitForRow(chatTitle), folderRow, Qt.NoModifier)
        tryVerify(() => rowFor(chatTitle) !== null && rowFor(chatTitle).depth === 1)
        verify(rowForId(folderId).expanded)

        dragRow(rowFor(chatTitle), rowFor(besideTitle), Qt.ControlModifier)
        tryVerify(() => depthsOf(chatTitle).join() === "0,1", 2000, "a copy beside the other chat")

        const before = panel.listView.count
        dragRow(rowForId(folderId), rowForId(folderId), Qt.NoModifier)
        compare(panel.listView.count, before)
        compare(rowForId(folderId).depth, 0)
        panel.treeState.deleteNotebook(notebook)
        panel.treeState.switchNotebook("Default")
    }

    // The context menu's export entries ask for a file or a folder; the
    // header's menu exports the notebook and imports the file back.
    function test_exportAndImportGoThroughTheirDialogs() {
        const title = uniqueTitle("Exported folder")
        panel.treeState.createFolder(title, "0")
        const row = waitForRow(title)
        const notices = createTemporaryQmlObject(
            "import QtTest; SignalSpy { signalName: 'noticeRequested' }", testCase)
        notices.target = panel.treeState

        mouseClick(row, 40, row.height / 2, Qt.RightButton)
        const menu = waitOpened("contextMenu")
        mouseClick(findChild(menu.contentItem, "menuExportMarkdown"))
        tryVerify(() => panel.transfer && panel.transfer.folderDialog.visible, 2000,
                  "a folder is asked for")
        panel.transfer.folderDialog.reject()

        mouseClick(findChild(panel, "transferButton"))
        tryVerify(() => panel.transfer.menu.opened)
        mouseClick(findChild(panel.transfer.menu.contentItem, "exportNotebookJson"))
        const save = panel.transfer.fileDialog
        tryVerify(() => save.visible, 2000, "a file is asked for")
        const file = save.selectedFile
        verify(file.toString().endsWith("/Default.json"), file)
        save.accept()
        tryCompare(notices, "count", 1)
        verify(notices.signalArguments[0][0].startsWith("Exported "),
               notices.signalArguments[0][0])

        mouseClick(findChild(panel, "transferButton"))
        tryVerify(() => panel.transfer.menu.opened)
        mouseClick(findChild(panel.transfer.menu.contentItem, "importFile"))
        const open = panel.transfer.importDialog
        tryVerify(() => open.visible)
        // A choice takes effect when the dialog opens, as the user's would.
        open.close()
        open.selectedFile = file
        open.open()
        open.accept()
        tryCompare(notices, "count", 2)
        verify(notices.signalArguments[1][0].startsWith("Imported "),
               notices.signalArguments[1][0])
        verify(waitForRow(panel.treeState.titleOf(panel.treeState.selectedId)).selected)
    }
}
