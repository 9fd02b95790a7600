import QtQuick
import QtTest
import Verbisle.Markdown
import Verbisle.Settings
import VerbisleTest

TestCase {
    id: testCase
    name: "MarkdownView"
    when: windowShown
    width: 800
    height: 900

    Component {
        id: viewComponent
        MarkdownView {
            width: 600
        }
    }

    SignalSpy {
        id: linkSpy
        target: MarkdownSupport
        signalName: "linkOpened"
    }

    function init() {
        MarkdownSupport.captureLinks(true)
        linkSpy.clear()
    }

    function cleanup() {
        MarkdownSupport.captureLinks(false)
    }

    function makeView(markdown, properties) {
        const initial = Object.assign({markdown: markdown}, properties || {})
        // The test case item itself is not visible; views go on the window.
        const view = createTemporaryObject(viewComponent, testCase.parent, initial)
        verify(view)
        waitForRendering(view)
        return view
    }

    function collect(item, accept, out) {
        if (accept(item))
            out.push(item)
        for (let i = 0; i < item.children.length; ++i)
            collect(item.children[i], accept, out)
        return out
    }
    function byName(item, name) {
        return collect(item, i => i.objectName === name, [])
    }
    // The selectable text views, in layout order.
    function texts(item) {
        return collect(item, i => i.copySegments !== undefined && i.visible, [])
    }
    // Clicks character `position` of a text view.
    function clickAt(text, position) {
        const r = text.positionToRectangle(position)
        mouseClick(text, r.x + 1, r.y + r.height / 2)
    }

    function test_copyButtonCopiesTheUntrimmedCode() {
        MarkdownSupport.copyText("")
        const view = makeView("```python\n\n  x = 1   \nprint(x)  \n\n```")
        const lines = byName(view, "codeLine")
        compare(lines.length, 2, "blank lines around the code are not shown")
        compare(byName(view, "codeLanguage")[0].text, "python")
        mouseClick(byName(view, "copyButton")[0])
        compare(MarkdownSupport.clipboardText(), "\n  x = 1   \nprint(x)  \n\n")
    }

    function test_codeScrollsSidewaysInsteadOfWrapping() {
        const view = makeView("```\n" + "word ".repeat(200) + "\n```")
        compare(byName(view, "codeLanguage")[0].text, "bash")
        const scroller = byName(view, "codeScroller")[0]
        verify(scroller.contentWidth > scroller.width * 2)
        compare(byName(view, "codeLine").length, 1)
    }

    function test_linksOpenThroughTheOpenerOnlyWhenSafe() {
        const view = makeView("go [here](https://example.com/a) [bad](javascript:alert(1)) "
                              + "[file](file:///etc/passwd) [mail](mailto:a@b.org)")
        const text = texts(view)[0]
        const plain = text.getText(0, text.length)
        clickAt(text, plain.indexOf("here") + 1)
        clickAt(text, plain.indexOf("bad") + 1)
        clickAt(text, plain.indexOf("file") + 1)
        clickAt(text, plain.indexOf("mail") + 1)
        clickAt(text, 0) // plain text opens nothing
        compare(linkSpy.count, 2)
        compare(linkSpy.signalArguments[0][0], "https://example.com/a")
        compare(linkSpy.signalArguments[1][0], "mailto:a@b.org")
    }

    function test_failingImageShowsTheMarkAndAltText() {
        const view = makeView("![a cat](http://127.0.0.1:1/cat.png)\n\n![](file://../outside.png)")
        const marks = byName(view, "brokenImage")
        compare(marks.length, 2)
        tryVerify(() => marks[0].visible, 5000)
        verify(marks[1].visible, "a file outside the images folder does not load")
        const alts = byName(view, "altText")
        compare(alts[0].text, "a cat")
        verify(alts[0].visible)
        verify(!alts[1].visible, "no alternative text, the mark alone")
        compare(marks[0].children[0].color, Qt.color("red"))
    }

    AppSettingsState { id: appSettings }
    Component { id: providerComponent; FakeProvider {} }

    function test_remoteImagesWaitForAClickWhileTurnedOff() {
        const server = createTemporaryObject(providerComponent, testCase)
        appSettings.loadRemoteImages = false
        try {
            const folder = Qt.resolvedUrl("data").toString().replace("file://", "")
            const view = makeView("![a cat](" + server.baseUrl + "/cat.png)\n\n"
                                  + "![](" + server.baseUrl + "/dog.png)\n\n"
                                  + "![picture](file://markdown_picture.png)", {imagesFolder: folder})
            const held = byName(view, "heldImage")
            compare(held.length, 2, "the images from the network wait")
            const alts = byName(view, "altText")
            compare(alts[0].text, "a cat")
            compare(alts[1].text, qsTr("markdown.image.load"), "no alternative text: the offer")
            verify(held[0].visible && alts[0].visible)
            const taps = byName(view, "imageTap")
            tryVerify(() => taps[2].width > 100, 5000, "a picture of the images folder loads")
            wait(200)
            compare(server.requestedPaths(), [])

            mouseClick(taps[0])
            tryVerify(() => server.requestedPaths().indexOf("/cat.png") >= 0, 5000)
            compare(server.requestedPaths().indexOf("/dog.png"), -1, "only the clicked one loads")
            compare(byName(view, "heldImage").length, 1)
            // The server has no such picture: the loaded image shows its failure.
            tryVerify(() => byName(view, "brokenImage")[0].visible, 5000)
        } finally {
            appSettings.loadRemoteImages = true
        }
    }

    function test_viewerOpensAndCloses() {
        const folder = Qt.resolvedUrl("data").toString().replace("file://", "")
        const view = makeView("![picture](file://markdown_picture.png)", {imagesFolder: folder})
        const tap = byName(view, "imageTap")[0]
        tryVerify(() => tap.enabled && tap.width > 100, 5000)
        verify(!byName(view, "brokenImage")[0].visible)

        mouseClick(tap)
        verify(view.viewer !== null)
        tryVerify(() => view.viewer.opened)
        compare(linkSpy.count, 0)
        const close = byName(view.viewer.contentItem, "viewerClose")[0]
        mouseClick(close)
        tryVerify(() => view.viewer === null)

        mouseClick(tap)
        tryVerify(() => view.viewer !== null && view.viewer.opened)
        mouseClick(view.viewer.contentItem, 5, 5) // a tap anywhere closes it
        tryVerify(() => view.viewer === null)
    }

    function test_imageInsideALinkOpensTheLink() {
        const view = makeView("[![pic](http://127.0.0.1:1/x.png)](https://example.com/target)")
        const tap = byName(view, "imageTap")[0]
        tryVerify(() => byName(view, "brokenImage")[0].visible, 5000)
        mouseClick(tap)
        compare(linkSpy.count, 1)
        compare(linkSpy.signalArguments[0][0], "https://example.com/target")
        verify(view.viewer === null)
    }

    function test_selectionAcrossParagraphsCopies() {
        MarkdownSupport.copyText("")
        const view = makeView("First paragraph here\n\nSecond $x^2$ one there\n\nThird")
        const units = texts(view)
        compare(units.length, 3)
        const a = units[0].positionToRectangle(6)
        const b = units[1].positionToRectangle(10) // the formula is one character
        mousePress(units[0], a.x + 1, a.y + a.height / 2)
        mouseMove(units[1], b.x + 1, b.y + b.height / 2, -1, Qt.LeftButton)
        mouseRelease(units[1], b.x + 1, b.y + b.height / 2)
        compare(view.selection.selectedText, "paragraph here\nSecond $x^2$ o")
        compare(units[0].selectedText, "paragraph here")
        compare(units[2].selectedText, "")
        keyClick(Qt.Key_C, Qt.ControlModifier)
        compare(MarkdownSupport.clipboardText(), "paragraph here\nSecond $x^2$ o")

        // Dragging back above the start selects backwards; a click clears.
        mousePress(units[1], b.x + 1, b.y + b.height / 2)
        mouseMove(units[0], 0, -4, -1, Qt.LeftButton)
        mouseRelease(units[0], 0, -4)
        compare(view.selection.selectedText, "First paragraph here\nSecond $x^2$ o")
        clickAt(units[2], 1)
        verify(!view.selection.hasSelection)
    }

    function test_streamingKeepsTheViewsOfFinishedBlocks() {
        const view = makeView("# Title\n\nfirst para")
        const heading = view.blockView(0)
        const para = view.blockView(1)
        view.markdown = "# Title\n\nfirst paragraph grows\n\n- item"
        waitForRendering(view)
        verify(view.blockView(0) === heading)
        verify(view.blockView(1) === para, "a grown block changes in place")
        compare(texts(para)[0].getText(0, 100), "first paragraph grows")
        compare(byName(view, "listItem").length, 1)
    }

    function test_growingBlocksKeepTheViewsOfTheirParts() {
        const view = makeView("- one\n- two")
        tryVerify(() => byName(view, "listItem").length === 2)
        const firstItem = byName(view, "listItem")[0]
        const firstText = texts(firstItem)[0]
        view.markdown = "- one\n- two\n- three grows"
        tryVerify(() => byName(view, "listItem").length === 3)
        verify(byName(view, "listItem")[0] === firstItem, "list items are kept")
        verify(texts(firstItem)[0] === firstText)

        view.markdown = "```\nline 1\n```"
        tryVerify(() => byName(view, "codeLine").length === 1)
        const line = byName(view, "codeLine")[0]
        view.markdown = "```\nline 1\nline 2\n```"
        tryVerify(() => byName(view, "codeLine").length === 2)
        verify(byName(view, "codeLine")[0] === line, "code lines are kept")
        compare(byName(view, "codeLine")[1].getText(0, 100), "line 2")
    }

    function test_onlyTheShownPartIsDrawn() {
        const view = makeView("first\n\nsecond\n\nthird")
        const loaders = [0, 1, 2].map(i => view.blockView(i).parent)
        const blocks = loaders.map(l => l.parent)
        verify(loaders.every(l => l.visible), "all shown by default")
        const second = blocks[1]
        view.shownTop = second.y
        view.shownBottom = second.y + second.height
        compare(loaders.map(l => l.visible), [false, true, false])
        // Hidden blocks keep their place and their text.
        verify(blocks[2].y > second.y)
        compare(view.blockView(2).parent.parent.height, blocks[2].height)
        compare(texts(view).length, 1)
    }

    // Hiding a block must not change its height: the list would jump.
    function test_hiddenBlocksKeepTheirHeight() {
        const wide = "x".repeat(400)
        const view = makeView("text\n\n```\n" + wide + "\n```\n\n| a | b |\n|---|---|\n| "
                              + wide + " | c |\n\n- one\n- two\n\n> quoted")
        const heights = () => [0, 1, 2, 3, 4].map(i => view.blockView(i).height)
        const shown = heights()
        const height = view.implicitHeight
        view.shownTop = -2
        view.shownBottom = -1
        waitForRendering(view)
        compare(heights(), shown)
        compare(view.implicitHeight, height)
    }

    function test_blockElements() {
        const view = makeView("# One\n\n#### Four\n\n3. a\n4. b\n\n- x\n  - y\n    - z\n\n"
                              + "- [x] done\n- [ ] todo\n\n> quoted\n\n---\n\n"
                              + "| h1 | h2 |\n|---|--:|\n| a | b |\n| c |\n")
        compare(byName(view, "headingDivider").filter(d => d.visible).length, 1)
        compare(byName(view, "number").filter(n => n.visible).map(n => n.text), ["3.", "4."])
        const bullets = byName(view, "bullet").filter(b => b.visible)
        compare(bullets.length, 3)
        compare(bullets[0].radius, 3)
        compare(bullets[1].border.width, 1)
        compare(bullets[2].radius, 0)
        compare(byName(view, "checkbox").filter(c => c.visible).map(c => c.text),
                ["check_box", "check_box_outline_blank"])
        verify(byName(view, "quoteBar")[0].height > 10)
        const body = byName(view, "bodyCell")
        compare(body.length, 4, "the short row is padded")
        compare(byName(view, "headCell").length, 2)
        // The right-aligned column keeps its text at the right edge.
        const cell = body[1]
        const text = byName(cell, "cellText")[0]
        verify(Math.abs(text.x + text.width - (cell.width - 1 - 8)) < 1)
    }

    function test_darkModeFrame() {
        const view = makeView("```c\nint x;\n```")
        view.darkMode = true
        const frame = byName(view, "codeFrame")[0]
        compare(frame.color, Qt.color("#1e1e1e"))
        compare(frame.border.color, Qt.color("#404040"))
        compare(byName(view, "codeHeader")[0].color, Qt.color("#2d2d2d"))
    }
}
