import QtQuick
import QtQuick.Controls
import QtTest
import Verbisle.Home

TestCase {
    name: "ChatPage"
    when: windowShown
    visible: true // the page's items must be visible to be clicked
    width: 1140
    height: 800

    Component {
        id: homePage
        HomePage {
            width: 1140
            height: 800
        }
    }

    function findByName(root, name) {
        if (!root)
            return null
        if (root.objectName === name)
            return root
        const kids = root.children || []
        for (let i = 0; i < kids.length; ++i) {
            const found = findByName(kids[i], name)
            if (found)
                return found
        }
        if (root.contentItem && root.contentItem !== root) {
            const inContent = findByName(root.contentItem, name)
            if (inContent)
                return inContent
        }
        return null
    }

    function makePage() {
        const page = createTemporaryObject(homePage, this)
        verify(page !== null)
        const state = page.chatPage.pageState
        tryCompare(state, "isLoading", false, 10000)
        return page
    }

    function test_loadingScreenGivesWayToThePage() {
        const page = createTemporaryObject(homePage, this)
        const loading = findByName(page, "loadingScreen")
        verify(loading !== null)
        tryCompare(page.chatPage.pageState, "isLoading", false, 10000)
        compare(loading.item, null)
    }

    function test_noChatDisablesTheInput() {
        const page = makePage()
        const state = page.chatPage.pageState
        state.clearSelection()
        const field = findByName(page, "messageField")
        verify(!field.enabled)
        verify(!findByName(page, "sendButton").enabled)
        verify(!findByName(page, "clearButton").enabled)
        verify(findByName(page, "noChatText").visible)
    }

    function test_folderShowsNoChat() {
        const page = makePage()
        const state = page.chatPage.pageState
        state.selectNote("folder-1", "Default", "A folder", true)
        verify(!findByName(page, "messageField").enabled)
        verify(findByName(page, "noChatText").visible)
        compare(findByName(page, "chatTitle").text, "A folder")
        compare(state.lastUpdatedText, " ")
    }

    function test_shiftEnterBreaksTheLineAndBlankEnterSendsNothing() {
        const page = makePage()
        const state = page.chatPage.pageState
        state.selectNote("n-1", "Default", "Chat", false)
        const field = findByName(page, "messageField")
        verify(field.enabled)
        field.forceActiveFocus()
        field.text = ""
        keyClick(Qt.Key_Return, Qt.ShiftModifier)
        compare(field.text, "\n")
        compare(state.messageText, "\n")
        keyClick(Qt.Key_Return) // blank: nothing is sent and the text stays
        compare(field.text, "\n")
        field.text = "ab"
        field.cursorPosition = 1
        keyClick(Qt.Key_Return, Qt.ShiftModifier)
        compare(field.text, "a\nb")
        compare(state.busy, false)
    }

    function test_fieldGrowsUpTo480() {
        const page = makePage()
        const state = page.chatPage.pageState
        state.selectNote("n-2", "Default", "Chat", false)
        const field = findByName(page, "messageField")
        const scroll = findByName(page, "messageScroll")
        const initialHeight = scroll.height
        state.messageText = "line\n".repeat(80)
        verify(field.implicitHeight > 480)
        tryCompare(scroll, "height", 480)
        verify(initialHeight < 100)
        state.messageText = ""
    }

    function test_clearAsksFirst() {
        const page = makePage()
        const state = page.chatPage.pageState
        state.selectNote("n-3", "Default", "Chat", false)
        const clear = findByName(page, "clearButton")
        verify(clear.enabled)
        mouseClick(clear)
        const dialog = page.chatPage.inputArea.clearDialog
        tryCompare(dialog, "opened", true)
        dialog.reject()
        tryCompare(dialog, "visible", false)
    }

    function test_settingsHooks() {
        const page = makePage()
        const spy = createTemporaryQmlObject(
            "import QtTest; SignalSpy { signalName: 'settingsRequested' }", this)
        spy.target = page
        mouseClick(findByName(page, "settingsButton"))
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], 0)
    }

    function test_titleBarShowsOneLine() {
        const page = makePage()
        const state = page.chatPage.pageState
        state.selectNote("n-4", "Default", "Chat", false)
        state.noteTitleChanged("n-4", "First line of a question\nsecond line\nthird line")
        const title = findByName(page, "chatTitle")
        compare(title.lineCount, 1)
        verify(title.truncated, "cut with an ellipsis")
        verify(title.height < 30)
    }

    function test_promptSheetOpensEveryTime() {
        const page = makePage()
        const bulb = findByName(page, "promptButton")
        for (let round = 0; round < 3; ++round) {
            mouseClick(bulb)
            const sheet = findByName(page, "promptSheetLoader").item
            tryCompare(sheet, "opened", true)
            const window = sheet.parent
            compare(sheet.y, window.height - sheet.height, "round " + round + ": in view")
            verify(sheet.height > window.height / 2)
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
        }
    }
}
