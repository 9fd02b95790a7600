import QtQuick
import QtQuick.Controls
import QtTest
import Verbisle.Chat
import Verbisle.Home
import Verbisle.Notices
import VerbisleTest

// The chat page driven like a user would, from an empty home, against a
// loopback provider that streams its replies.
TestCase {
    id: testCase
    name: "ChatFlow"
    when: windowShown
    visible: true // the page's items must be visible to be clicked
    width: 1140
    height: 800

    FakeProvider {
        id: provider
    }

    Component {
        id: homePage
        HomePage {
            width: 1140
            height: 800
        }
    }

    property var models: []

    // Parts of a message that are made only while needed count as hidden
    // when they do not exist.
    function shown(item) { return item !== null && item.visible }

    function init() {
        provider.freshStart()
        models = provider.installModels(["Flow A", "Flow B"])
        provider.serveReply(["Fine, thanks."], 0)
    }

    function cleanupTestCase() {
        provider.restoreModels()
    }

    function makePage() {
        const page = createTemporaryObject(homePage, testCase)
        verify(page !== null)
        const state = page.chatPage.pageState
        tryCompare(state, "isLoading", false, 10000)
        tryCompare(state, "chatSelected", true, 5000)
        tryCompare(findChild(page, "noteTreeLoader"), "status", Loader.Ready, 5000)
        return page
    }

    function typeMessage(page, text) {
        const field = findChild(page, "messageField")
        field.forceActiveFocus()
        for (const character of text)
            keyClick(character)
        compare(field.text, text)
        return field
    }

    // Types the message, presses Enter and waits for the whole reply.
    function exchange(page, text) {
        const state = page.chatPage.pageState
        const before = state.messages.count
        typeMessage(page, text)
        keyClick(Qt.Key_Return)
        tryCompare(state, "busy", false, 10000)
        compare(state.messages.count, before + 2)
    }

    // The list's row `row`, scrolled into view.
    function rowAt(page, row) {
        const list = findChild(page, "messageListView")
        list.positionViewAtIndex(row, ListView.Contain)
        tryVerify(() => list.itemAtIndex(row) !== null, 5000, "row " + row)
        return list.itemAtIndex(row)
    }
    // A message is shown as rows: its head (sender), its blocks, its foot (actions).
    function headOf(page, index) {
        return rowAt(page, findChild(page, "messageListView").rows.headRow(index))
    }
    function footOf(page, index) {
        return rowAt(page, findChild(page, "messageListView").rows.footRow(index))
    }
    function contentOf(page, index) {
        const messages = page.chatPage.pageState.messages
        if (index >= messages.count)
            return ""
        return messages.data(messages.index(index, 0), MessageListModel.ContentRole)
    }

    // The selectable text views in `item`, in layout order.
    function textViews(item, found = []) {
        if (item.copySegments !== undefined && item.visible)
            found.push(item)
        for (let i = 0; i < item.children.length; ++i)
            textViews(item.children[i], found)
        return found
    }

    // The text the message's rendered Markdown shows.
    function shownText(page, index) {
        const rows = findChild(page, "messageListView").rows
        const out = []
        for (let row = rows.headRow(index) + 1; row < rows.footRow(index); ++row)
            out.push(...textViews(rowAt(page, row)).map(text => text.getText(0, text.length)))
        return out.join("\n")
    }

    function hover(part) {
        mouseMove(part, part.width / 2, part.height / 2)
        tryCompare(part, "hovered", true)
    }

    function treeRow(page, title) {
        const panel = findChild(page, "noteTreeLoader").item
        const rows = panel.listView.contentItem.children
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].displayTitle === title && rows[i].visible)
                return rows[i]
        }
        return null
    }

    // Opens the model picker and clicks its entry `index`.
    function pickModel(page, index) {
        const combo = findChild(page, "modelCombo")
        mouseClick(combo)
        tryCompare(combo.popup, "opened", true)
        const entries = combo.popup.contentItem
        tryVerify(() => entries.itemAtIndex(index) !== null)
        mouseClick(entries.itemAtIndex(index))
        tryCompare(combo.popup, "visible", false)
    }

    function test_firstStartCreatesTheDefaultNotebookAndOpensItsChat() {
        compare(provider.notebookNames(), [])
        const page = makePage()
        const state = page.chatPage.pageState
        compare(provider.notebookNames(), ["Default"])
        compare(state.selectedNotebookId, "Default")
        compare(state.selectedNoteTitle, "Default")
        verify(!state.selectedNoteIsFolder)
        compare(findChild(page, "chatTitle").text, "Default")
        compare(findChild(page, "noteTreeLoader").item.listView.count, 1)
        verify(findChild(page, "messageField").enabled)
        verify(findChild(page, "noMessagesText").visible)
        compare(findChild(page, "modelCombo").currentText, "Flow A")
    }

    function test_enterStreamsTheReplyAndRenamesTheChat() {
        provider.serveReply(["Hel", "lo, ", "**world**!"], 500)
        const page = makePage()
        const state = page.chatPage.pageState
        const requests = provider.requestCount()
        const field = typeMessage(page, "Hi there")
        keyClick(Qt.Key_Return)
        compare(field.text, "", "the field empties once sent")
        verify(state.busy)
        // Enter while the reply streams sends nothing and keeps the text.
        typeMessage(page, "next")
        keyClick(Qt.Key_Return)
        compare(field.text, "next")
        tryCompare(findChild(page, "sendButton"), "iconName", "stop_circle")

        compare(contentOf(page, 0), "Hi there")
        verify(headOf(page, 0).isUser)
        // Part of the reply is on screen while the rest is still coming.
        tryVerify(() => {
            const content = contentOf(page, 1)
            return content.length > 0 && content !== "Hello, **world**!"
        }, 5000, "a partial reply")
        verify(findChild(headOf(page, 1), "typingBadge").visible)
        verify(findChild(footOf(page, 1), "progressStrip").visible)
        verify("Hello, **world**!".startsWith(contentOf(page, 1)))
        compare(findChild(page, "chatTitle").text, "Default", "renamed only once answered")

        tryCompare(state, "busy", false, 10000)
        tryVerify(() => contentOf(page, 1) === "Hello, **world**!")
        verify(!shown(findChild(headOf(page, 1), "typingBadge")))
        verify(!findChild(footOf(page, 1), "progressStrip").visible)
        compare(shownText(page, 1), "Hello, world!")
        compare(findChild(headOf(page, 1), "sender").text, "Flow A")
        tryCompare(findChild(page, "chatTitle"), "text", "Hi there")
        tryVerify(() => treeRow(page, "Hi there") !== null, 5000, "the tree shows the new title")
        verify(findChild(page, "lastUpdated").text.startsWith("Today "))
        compare(provider.requestCount(), requests + 1)
        compare(provider.lastRequestModel(), models[0])
        compare(field.text, "next")

        // A second exchange keeps the title.
        field.selectAll()
        keyClick(Qt.Key_Delete)
        exchange(page, "And you?")
        compare(contentOf(page, 3), "Hello, **world**!")
        compare(findChild(page, "chatTitle").text, "Hi there")
    }

    function test_stopKeepsWhatWasShown_data() {
        return [{ tag: "send/stop button", how: "button" }, { tag: "Escape in the field", how: "escape" }]
    }

    function test_stopKeepsWhatWasShown(data) {
        provider.serveReply(Array(40).fill("word "), 250)
        const page = makePage()
        const state = page.chatPage.pageState
        const disconnects = provider.clientDisconnects()
        const field = typeMessage(page, "Stop me")
        keyClick(Qt.Key_Return)
        tryVerify(() => contentOf(page, 1).length > 0, 5000, "the reply started")
        verify(state.busy)
        // No actions while the chat streams.
        const question = footOf(page, 0)
        hover(question)
        verify(!shown(findChild(question, "actionBar")))

        if (data.how === "button") {
            mouseClick(findChild(page, "sendButton"))
        } else {
            field.forceActiveFocus()
            keyClick(Qt.Key_Escape)
        }
        compare(state.busy, false)
        compare(state.messages.count, 2)
        const shownWhenStopped = contentOf(page, 1)
        verify(shownWhenStopped.startsWith("word "))
        verify(findChild(footOf(page, 1), "stoppedMark").visible)
        verify(!findChild(footOf(page, 0), "stoppedMark").visible)
        verify(!shown(findChild(footOf(page, 1), "failureBox")))
        compare(findChild(page, "sendButton").iconName, "send")
        tryCompare(findChild(page, "chatTitle"), "text", "Stop me")
        tryVerify(() => provider.clientDisconnects() > disconnects, 5000,
                  "the provider saw the request dropped")
        wait(300)
        compare(contentOf(page, 1), shownWhenStopped, "nothing arrives after the stop")
    }

    // The chat's own instruction, set from the title bar by keyboard, dropped by mouse.
    function test_chatSystemPromptIsSetFromTheTitleBar() {
        provider.serveReply(["ok"], 0)
        const page = makePage()
        const state = page.chatPage.pageState
        const button = findChild(page, "systemPromptButton")
        verify(shown(button))
        mouseClick(button)
        const popup = findChild(page, "systemPromptPopup")
        tryCompare(popup, "opened", true)
        const field = findChild(page, "chatSystemPromptField")
        compare(field.text, "You are a helpful assistant.")
        compare(field.textFormat, TextEdit.PlainText)
        verify(field.activeFocus)
        field.text = "Be terse."
        keyClick(Qt.Key_Return, Qt.ControlModifier)
        tryCompare(popup, "opened", false)
        verify(state.chatHasOwnSystemPrompt)
        exchange(page, "Hi")
        compare(provider.lastRequestSystemMessage(), "Be terse.")

        mouseClick(button)
        tryCompare(popup, "opened", true)
        compare(field.text, "Be terse.")
        mouseClick(findChild(page, "systemPromptDefaultButton"))
        tryCompare(popup, "opened", false)
        verify(!state.chatHasOwnSystemPrompt)
        exchange(page, "Again")
        compare(provider.lastRequestSystemMessage(), "You are a helpful assistant.")
    }

    function test_copyPutsTheMarkdownSourceOnTheClipboard() {
        const source = "# Title\n\nSome *markdown* and `code`."
        provider.serveReply(["# Title\n\n", "Some *markdown* ", "and `code`."], 0)
        const page = makePage()
        exchange(page, "Copy this")
        const cases = [[1, source], [0, "Copy this"]]
        for (const [index, expected] of cases) {
            provider.setClipboardText("")
            const message = footOf(page, index)
            hover(message)
            tryVerify(() => shown(findChild(message, "actionBar")))
            mouseClick(findChild(message, "copyButton"))
            compare(provider.clipboardText(), expected, "message " + index)
            compare(Notices.message, qsTr("aichatpage.message_copied"))
            Notices.dismiss()
        }
    }

    function test_selectionAcrossTheBlocksOfAReplyCopies() {
        provider.serveReply(["First paragraph here\n\n", "Second one there"], 0)
        const page = makePage()
        exchange(page, "Two paragraphs")
        // Each paragraph is a row of its own.
        const rows = findChild(page, "messageListView").rows
        const first = textViews(rowAt(page, rows.headRow(1) + 1))[0]
        const second = textViews(rowAt(page, rows.headRow(1) + 2))[0]
        const a = first.positionToRectangle(6)
        const b = second.positionToRectangle(6)
        provider.setClipboardText("")
        mousePress(first, a.x + 1, a.y + a.height / 2)
        mouseMove(second, b.x + 1, b.y + b.height / 2, -1, Qt.LeftButton)
        mouseRelease(second, b.x + 1, b.y + b.height / 2)
        keyClick(Qt.Key_C, Qt.ControlModifier)
        compare(provider.clipboardText(), "paragraph here\nSecond")
    }

    function test_deleteRemovesThePair() {
        const page = makePage()
        const state = page.chatPage.pageState
        exchange(page, "First question")
        provider.serveReply(["Second answer"], 0)
        exchange(page, "Second question")
        compare(state.messages.count, 4)

        const firstReply = footOf(page, 1)
        hover(firstReply)
        tryVerify(() => shown(findChild(firstReply, "actionBar")))
        mouseClick(findChild(firstReply, "deleteButton"))
        tryCompare(state.messages, "count", 2)
        compare(contentOf(page, 0), "Second question")
        compare(contentOf(page, 1), "Second answer")

        // Deleting through the question removes its answer too.
        const question = footOf(page, 0)
        hover(question)
        tryVerify(() => shown(findChild(question, "actionBar")))
        mouseClick(findChild(question, "deleteButton"))
        tryCompare(state.messages, "count", 0)
    }

    function test_modelPickerFollowsTheOpenedChat() {
        const page = makePage()
        const state = page.chatPage.pageState
        const combo = findChild(page, "modelCombo")
        compare(combo.count, 3, "both models and the custom entry")
        compare(combo.currentText, "Flow A")

        pickModel(page, 1)
        compare(state.selectedModelId, models[1])
        compare(combo.currentText, "Flow B")
        provider.serveReply(["B here"], 0)
        exchange(page, "Ask B")
        compare(provider.lastRequestModel(), models[1])
        tryCompare(state, "selectedNoteTitle", "Ask B")

        // A new chat keeps the chosen model; choosing another there is kept too.
        mouseClick(findChild(page, "newChatButton"))
        tryCompare(state, "selectedNoteTitle", qsTr("aichatpage.new_chat"))
        compare(state.messages.count, 0)
        wait(50) // the new chat reports its load
        compare(combo.currentText, "Flow B")
        pickModel(page, 0)
        compare(combo.currentText, "Flow A")

        // Back in the first chat, the model its messages were stored with.
        tryVerify(() => treeRow(page, "Ask B") !== null)
        const row = treeRow(page, "Ask B")
        mouseClick(row, row.width - 20, row.height / 2)
        tryCompare(state, "selectedNoteTitle", "Ask B")
        tryCompare(state.messages, "count", 2)
        tryCompare(combo, "currentText", "Flow B")
        compare(contentOf(page, 1), "B here")

        // The custom entry asks for the settings and leaves the choice alone.
        const settings = createTemporaryQmlObject(
            "import QtTest; SignalSpy { signalName: 'settingsRequested' }", testCase)
        settings.target = page.chatPage
        pickModel(page, 2)
        compare(settings.count, 1)
        compare(settings.signalArguments[0][0], 0)
        compare(state.selectedModelId, models[1])
        compare(combo.currentText, "Flow B")
        const dialog = findChild(page, "settingsDialog")
        verify(dialog !== null)
        tryCompare(dialog, "opened", true)
        tryVerify(() => dialog.currentPage && dialog.currentPage.objectName === "profileSection",
                  5000, "opened at its first section")
        dialog.close()
        tryCompare(dialog, "visible", false)
    }

    function test_choosingPutsTheKeyboardInTheMessageField() {
        const page = makePage()
        const state = page.chatPage.pageState
        const field = findChild(page, "messageField")
        const search = findChild(page, "searchField")
        const combo = findChild(page, "modelCombo")
        const away = () => {
            search.forceActiveFocus()
            verify(!field.activeFocus)
        }
        const typedGoesToTheField = what => {
            tryVerify(() => field.activeFocus, 2000, what)
            field.text = ""
            keyClick("x")
            compare(field.text, "x", what)
            compare(search.text, "", what)
        }

        away()
        mouseClick(findChild(page, "newChatButton"))
        typedGoesToTheField("New chat")
        away()
        keySequence("Ctrl+N")
        typedGoesToTheField("Ctrl+N")
        away()
        const row = treeRow(page, "Default")
        mouseClick(row, row.width - 20, row.height / 2)
        tryCompare(state, "selectedNoteTitle", "Default")
        typedGoesToTheField("choosing a chat")

        // After a model is chosen with the mouse, letters no longer change it.
        pickModel(page, 1)
        compare(combo.currentText, "Flow B")
        typedGoesToTheField("choosing a model")
        keyClick(Qt.Key_Up)
        keyClick("f")
        compare(combo.currentText, "Flow B")
        compare(state.selectedModelId, models[1])
    }

    function test_aNewChatNeverUsedIsNotLeftBehind() {
        const page = makePage()
        const state = page.chatPage.pageState
        const tree = findChild(page, "noteTreeLoader").item.listView
        compare(tree.count, 1)
        const newChat = findChild(page, "newChatButton")
        mouseClick(newChat)
        tryCompare(tree, "count", 2)
        const first = state.selectedNoteId
        mouseClick(newChat)
        tryVerify(() => state.selectedNoteId !== first && state.selectedNoteId !== "")
        compare(tree.count, 2, "the unused one made way")
        compare(state.selectedNoteTitle, qsTr("aichatpage.new_chat"))

        // Once something was sent in it, the chat stays.
        exchange(page, "Keep me")
        mouseClick(newChat)
        tryCompare(tree, "count", 3)
        tryVerify(() => treeRow(page, "Keep me") !== null)
    }

    function test_scrollingUpStopsFollowingUntilTheJump() {
        const pieces = []
        for (let i = 0; i < 60; ++i)
            pieces.push("Paragraph " + i + " of a long reply.\n\n")
        provider.serveReply(pieces, 40)
        const page = makePage()
        const state = page.chatPage.pageState
        const list = findChild(page, "messageListView")
        const messages = page.chatPage.messageList
        const jump = findChild(page, "jumpToLatest")
        typeMessage(page, "Tell me a lot")
        keyClick(Qt.Key_Return)
        // It follows the reply while it grows past the view.
        tryVerify(() => list.contentHeight > 2 * list.height, 10000, "a long reply")
        verify(state.busy)
        verify(messages.following)
        verify(!jump.visible)
        tryVerify(() => list.contentY > 0)

        // The user scrolls up: the view stays where the user put it.
        mouseWheel(list, list.width / 2, list.height / 2, 0, 1200)
        tryVerify(() => !list.moving)
        verify(!messages.following)
        verify(jump.visible)
        const reading = list.itemAt(list.width / 2, list.contentY + list.height / 2)
        verify(reading !== null)
        const readingAt = reading.y - list.contentY
        const shownCount = contentOf(page, 1).length
        tryVerify(() => contentOf(page, 1).length > shownCount + 40, 5000, "more text came")
        wait(250) // a scroll to the end would have run by now
        compare(reading.y - list.contentY, readingAt)

        // The jump brings it back and it follows again to the end.
        mouseClick(jump)
        verify(messages.following)
        tryVerify(() => !jump.visible)
        tryCompare(state, "busy", false, 10000)
        tryVerify(() => list.atYEnd, 3000, "at the end of the finished reply")
    }

    function test_aFailedReplyShowsTheProvidersReason() {
        provider.serveFailure(401, '{"error":{"message":"invalid API key <b>x</b>"}}')
        const page = makePage()
        const state = page.chatPage.pageState
        typeMessage(page, "Hello?")
        keyClick(Qt.Key_Return)
        tryCompare(state, "busy", false, 10000)
        const reply = footOf(page, 1)
        verify(reply.isError)
        compare(contentOf(page, 1), "", "the fixed text is said by the box, in the user's language")
        verify(findChild(reply, "failureBox").visible)
        const detail = findChild(reply, "failureDetail")
        verify(detail.text.indexOf("401") >= 0, detail.text)
        verify(detail.text.indexOf("invalid API key <b>x</b>") >= 0, detail.text)
        compare(detail.textFormat, Text.PlainText)
        verify(!shown(findChild(footOf(page, 0), "failureBox")))

        // Retry sends the question again; the reply takes the failure's place.
        const requests = provider.requestCount()
        provider.serveReply(["Now ", "it works."], 0)
        const retry = findChild(reply, "retryButton")
        verify(retry.visible)
        mouseClick(retry)
        tryCompare(state, "busy", false, 10000)
        compare(provider.requestCount(), requests + 1)
        compare(state.messages.count, 2)
        tryVerify(() => contentOf(page, 1) === "Now it works.")
        verify(!shown(findChild(footOf(page, 1), "failureBox")))
    }

    // Regenerate asks the model picked now; "‹ 2/2 ›" switches back to the
    // earlier answer, which the next question's history then uses.
    function test_regenerateKeepsVersionsToSwitchBetween() {
        const page = makePage()
        const state = page.chatPage.pageState
        exchange(page, "Pick a colour")
        compare(contentOf(page, 1), "Fine, thanks.")
        verify(!shown(findChild(footOf(page, 1), "replyInfo")) ||
               !shown(findChild(footOf(page, 1), "previousVersionButton")))

        pickModel(page, 1)
        provider.serveReply(["Blue."], 0)
        const reply = footOf(page, 1)
        hover(reply)
        tryVerify(() => shown(findChild(reply, "actionBar")))
        verify(!shown(findChild(footOf(page, 0), "regenerateButton")), "not on a question")
        mouseClick(findChild(reply, "regenerateButton"))
        tryCompare(state, "busy", false, 10000)
        compare(provider.lastRequestModel(), "flow-1")
        compare(state.messages.count, 2)
        tryVerify(() => contentOf(page, 1) === "Blue.")
        const foot = footOf(page, 1)
        const label = findChild(foot, "versionLabel")
        tryVerify(() => shown(label))
        compare(label.text, "2/2")
        verify(!findChild(foot, "nextVersionButton").enabled)

        mouseClick(findChild(foot, "previousVersionButton"))
        tryVerify(() => contentOf(page, 1) === "Fine, thanks.")
        tryCompare(label, "text", "1/2")
        compare(shownText(page, 1), "Fine, thanks.")
        verify(findChild(foot, "nextVersionButton").enabled)
    }

    // The last question is edited in place and sent at once; an earlier one
    // asks first, since everything after it goes.
    function test_editingAQuestionResendsIt() {
        const page = makePage()
        const state = page.chatPage.pageState
        exchange(page, "First")
        provider.serveReply(["Second answer"], 0)
        exchange(page, "Second")

        provider.serveReply(["Edited answer"], 0)
        let question = footOf(page, 2)
        hover(question)
        tryVerify(() => shown(findChild(question, "actionBar")))
        verify(!shown(findChild(footOf(page, 1), "editButton")), "not on a reply")
        mouseClick(findChild(question, "editButton"))
        let field = null
        tryVerify(() => (field = findChild(question, "editField")) !== null && field.activeFocus)
        compare(field.text, "Second")
        compare(field.textFormat, TextEdit.PlainText)
        keyClick(Qt.Key_End)
        keyClick("!")
        keyClick(Qt.Key_Return, Qt.ControlModifier)
        tryCompare(state, "busy", false, 10000)
        compare(state.messages.count, 4)
        compare(contentOf(page, 2), "Second!")
        tryVerify(() => contentOf(page, 3) === "Edited answer")

        // Escape leaves the text as it was.
        question = footOf(page, 0)
        hover(question)
        tryVerify(() => shown(findChild(question, "actionBar")))
        mouseClick(findChild(question, "editButton"))
        tryVerify(() => (field = findChild(question, "editField")) !== null && field.activeFocus)
        keyClick(Qt.Key_Escape)
        tryVerify(() => findChild(question, "editField") === null)

        // An earlier question: the dialog asks before the later messages go.
        provider.serveReply(["Fresh start"], 0)
        const requests = provider.requestCount()
        mouseClick(findChild(question, "editButton"))
        tryVerify(() => (field = findChild(question, "editField")) !== null)
        field.text = "Start over"
        mouseClick(findChild(question, "editSendButton"))
        const dialog = findChild(page, "editConfirmDialog")
        verify(dialog !== null)
        tryCompare(dialog, "opened", true)
        compare(provider.requestCount(), requests, "nothing sent before the answer")
        mouseClick(findChild(dialog, "editConfirmReplace"))
        tryCompare(state, "busy", false, 10000)
        compare(state.messages.count, 2)
        compare(contentOf(page, 0), "Start over")
        tryVerify(() => contentOf(page, 1) === "Fresh start")
    }

    // The thinking streams in an open section above the answer, which closes
    // once the answer begins; the token counts and time come under the reply.
    function test_reasoningIsShownApartFromTheAnswer() {
        provider.serveReasoningReply(["Let me ", "think."], ["Four", "."], 300, 21, 7)
        const page = makePage()
        const state = page.chatPage.pageState
        typeMessage(page, "2+2?")
        keyClick(Qt.Key_Return)
        tryCompare(state.messages, "count", 2)
        let text = null
        tryVerify(() => (text = findChild(headOf(page, 1), "reasoningText")) !== null
                  && text.text === "Let me think.", 5000)
        verify(text.visible, "open while the model thinks")
        compare(text.textFormat, Text.PlainText)
        const title = findChild(headOf(page, 1), "reasoningTitle")
        const thinkingTitle = title.text
        compare(contentOf(page, 1), "")

        tryCompare(state, "busy", false, 10000)
        compare(contentOf(page, 1), "Four.")
        compare(shownText(page, 1), "Four.")
        const head = headOf(page, 1)
        tryVerify(() => !findChild(head, "reasoningText").visible, 5000, "closed once answered")
        verify(findChild(head, "reasoningTitle").text !== thinkingTitle)
        mouseClick(findChild(head, "reasoningToggle"))
        tryVerify(() => findChild(head, "reasoningText").visible)

        const usage = findChild(footOf(page, 1), "usageText")
        tryVerify(() => shown(usage))
        verify(usage.text.indexOf("21") >= 0 && usage.text.indexOf("7") >= 0, usage.text)
        verify(!shown(findChild(footOf(page, 0), "usageText")), "not under a question")
    }

    // Pictures come from a file and from the clipboard, show above the field,
    // can be dropped again, and go with the question after the user agrees to
    // send them to a model not known to see them; the sent message shows them.
    function test_picturesGoWithTheQuestion() {
        const page = makePage()
        const state = page.chatPage.pageState
        const file = provider.writePngFile("verbisle-flow-picture.png", 40, 30, "#c62828")
        verify(file.toString() !== "")
        state.attachFiles([file])
        const strip = findChild(page, "attachmentStrip")
        tryVerify(() => strip.visible && findChild(strip, "attachment0") !== null)
        provider.setClipboardImage(30, 40, "#1565c0")
        const field = findChild(page, "messageField")
        field.forceActiveFocus()
        keyClick(Qt.Key_V, Qt.ControlModifier)
        compare(state.attachments.length, 2)
        compare(field.text, "", "a picture is not pasted as text")
        tryVerify(() => findChild(strip, "attachment1") !== null)
        waitForItemPolished(strip) // the tiles in their places before a click

        mouseClick(findChild(findChild(strip, "attachment0"), "removeAttachment"))
        compare(state.attachments.length, 1)
        state.attachFiles([file])
        compare(state.attachments.length, 2)

        provider.serveReply(["A red and a blue square."], 0)
        const requests = provider.requestCount()
        typeMessage(page, "What are these?")
        keyClick(Qt.Key_Return)
        const dialog = page.chatPage.inputArea.visionDialog
        verify(dialog !== null)
        tryCompare(dialog, "opened", true)
        compare(provider.requestCount(), requests, "nothing sent before the answer")
        mouseClick(findChild(dialog, "visionSendAnyway"))
        tryCompare(state, "busy", false, 10000)
        compare(provider.lastRequestImageCount(), 2)
        compare(state.attachments.length, 0)
        verify(!strip.visible)
        const shownImages = findChild(footOf(page, 0), "messageImages")
        verify(shownImages.visible)
        const urls = state.messages.data(state.messages.index(0, 0), MessageListModel.ImageUrlsRole)
        compare(urls.length, 2)
        tryVerify(() => findChild(shownImages, "sentImage1") !== null)
        compare(String(findChild(shownImages, "sentImage1").source), urls[1])
    }
}
