import QtQuick
import QtQuick.Controls
import QtTest
import Verbisle.Home
import Verbisle.Settings
import VerbisleTest

// Titles, names and prompts that look like markup are shown as the text they
// are, in the real views: the note tree, the title bar, the folder picker, the
// model picker, the reply's sender and the prompts. A view that guessed the
// format would draw tags, drop "<div>" and fetch an <img> from the loopback
// server, which must see no such request.
TestCase {
    id: testCase
    name: "HostileText"
    when: windowShown
    visible: true
    width: 1140
    height: 800

    Component { id: providerComponent; FakeProvider {} }
    Component { id: homePage; HomePage { width: 1140; height: 800 } }
    Component { id: promptsComponent; PromptsPage { anchors.fill: parent } }
    Component { id: sheetComponent; UsePromptSheet {} }
    Component { id: guessingText; Text {} }
    PromptsPageState { id: promptsHelper }

    property var provider: null

    function init() {
        provider = createTemporaryObject(providerComponent, testCase)
    }

    // Each would be drawn or fetched by a view that guesses the format.
    function hostile() {
        return [
            "Explain the <b>bold</b> tag",
            "<div> vs <span>",
            "<img src=\"" + provider.baseUrl + "/title.png\"> picture",
            "&lt;b&gt; &amp; entities",
            "<a href=\"" + provider.baseUrl + "/link\">a link</a>",
            "<font color=\"red\">red</font> text",
        ]
    }

    // Every item under `root` showing one of `texts`.
    function itemsShowing(root, texts) {
        const found = []
        const visit = item => {
            if (typeof item.text === "string" && texts.some(t => item.text.indexOf(t) >= 0))
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                visit(item.children[i])
        }
        visit(root)
        return found
    }

    // At least `minimum` items under `root` (the whole window, popups
    // included, when null) show one of `texts`, and all of them as plain text.
    function verifyPlain(root, texts, minimum, what) {
        const found = itemsShowing(root || testCase.Window.contentItem, texts)
        verify(found.length >= minimum, what + ": " + found.length + " items show the texts")
        for (const item of found) {
            // Text inputs have no format: they never read markup.
            if (item.textFormat !== undefined)
                compare(item.textFormat, Text.PlainText, what + ": " + item + " \"" + item.text + "\"")
        }
    }

    function test_aGuessingViewFetchesTheImage() {
        // The fault this file guards against, shown on a view that guesses.
        const probe = createTemporaryObject(guessingText, testCase,
                                            { text: "<img src=\"" + provider.baseUrl + "/probe.png\">" })
        verify(probe !== null)
        tryVerify(() => provider.requestedPaths().indexOf("/probe.png") >= 0, 5000,
                  "the loopback server sees the fetch")
    }

    function test_chatPageShowsMarkupAsText() {
        provider.freshStart()
        const texts = hostile()
        provider.installModels(texts)
        provider.serveReply(["Fine."], 0)
        const page = createTemporaryObject(homePage, testCase)
        const state = page.chatPage.pageState
        tryCompare(state, "isLoading", false, 10000)
        tryCompare(state, "chatSelected", true, 5000)
        tryCompare(findChild(page, "noteTreeLoader"), "status", Loader.Ready, 5000)
        const panel = findChild(page, "noteTreeLoader").item
        const chatId = state.selectedNoteId

        for (const name of texts)
            panel.treeState.createFolder(name, "0")
        tryVerify(() => panel.listView.count === texts.length + 1, 5000, "the folders are listed")
        // The first exchange names the chat after the question.
        state.sendMessage(texts[0])
        tryCompare(state, "busy", false, 10000)
        tryCompare(findChild(page, "chatTitle"), "text", texts[0])
        waitForRendering(page)
        verifyPlain(null, texts, texts.length + 3, "tree, title bar and sender")
        compare(findChild(page, "sender").textFormat, Text.PlainText)

        const combo = findChild(page, "modelCombo")
        mouseClick(combo)
        tryCompare(combo.popup, "opened", true)
        tryVerify(() => combo.popup.contentItem.count === texts.length + 1)
        waitForRendering(combo.popup.contentItem)
        verifyPlain(combo.popup.contentItem, texts, texts.length, "model picker")
        combo.popup.close()
        tryCompare(combo.popup, "visible", false)

        panel.treeState.menuAction("move", chatId)
        tryVerify(() => panel.folderPickerDialog && panel.folderPickerDialog.opened, 5000)
        waitForRendering(panel.folderPickerDialog.contentItem)
        verifyPlain(panel.folderPickerDialog.contentItem, texts, texts.length, "folder picker")
        panel.folderPickerDialog.close()

        wait(200) // time for a fetch to arrive, were one made
        compare(provider.requestedPaths(), ["/v1/chat/completions"])
    }

    function test_promptsShowMarkupAsText() {
        const folder = promptsHelper.defaultFolder() + "_hostile_" + Date.now()
        const texts = hostile()
        // File names cannot hold "/": titles use the markup that fits in one.
        const titles = ["<div> vs <span>", "&lt;b&gt; &amp; entities", "<b>bold<b> and <i>"]
        for (let i = 0; i < titles.length; ++i)
            verify(provider.writeTextFile(folder + "/" + titles[i] + ".txt", texts.join("\n")))

        const page = createTemporaryObject(promptsComponent, testCase, { folder: folder })
        tryCompare(page.pageState, "loading", false)
        waitForRendering(page)
        verifyPlain(null, titles, titles.length, "prompt list")
        page.pageState.deletePrompt(0) // a file of the folder, listed first
        tryCompare(page.deleteDialog, "opened", true)
        verifyPlain(null, titles, titles.length + 1, "with the delete question")
        page.deleteDialog.close()
        tryCompare(page.deleteDialog, "visible", false)
        page.destroy()

        const sheet = createTemporaryObject(sheetComponent, testCase, { folder: folder })
        sheet.open()
        tryCompare(sheet, "opened", true)
        tryCompare(sheet.pageState, "loading", false)
        waitForRendering(sheet.contentItem)
        verifyPlain(null, titles, titles.length, "prompt sheet titles")
        verifyPlain(null, texts.slice(0, 1), titles.length, "prompt sheet contents")
        sheet.close()

        wait(200)
        compare(provider.requestedPaths(), [])
    }
}
