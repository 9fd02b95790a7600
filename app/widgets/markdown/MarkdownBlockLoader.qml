import QtQuick
import Verbisle.MarkdownModel

// Shows one block with the component made for its kind. Kinds that hold
// blocks (quotes, lists) use this loader again for what they hold.
Loader {
    id: loader

    property var blockData
    property MarkdownContext context
    readonly property int kind: blockData ? blockData.kind : -1
    property int loadedKind: -1

    property bool ready: false

    function fileFor(kind) {
        switch (kind) {
        case MarkdownBlockKind.Paragraph: return "MarkdownParagraph.qml"
        case MarkdownBlockKind.Heading: return "MarkdownHeading.qml"
        case MarkdownBlockKind.Quote: return "MarkdownQuote.qml"
        case MarkdownBlockKind.List: return "MarkdownList.qml"
        case MarkdownBlockKind.Code: return "MarkdownCode.qml"
        case MarkdownBlockKind.Table: return "MarkdownTable.qml"
        case MarkdownBlockKind.Rule: return "MarkdownRule.qml"
        }
        return ""
    }

    function reload() {
        if (kind === loadedKind)
            return
        loadedKind = kind
        const file = fileFor(kind)
        if (file === "")
            source = ""
        else
            setSource(Qt.resolvedUrl(file), {block: blockData, context: context})
    }

    onKindChanged: {
        if (ready)
            reload()
    }
    // A view only ever gets a block of its own kind: `kind` may not have
    // followed yet (a reused row, a row on its way out), and a block of
    // another kind waits for the reload.
    onBlockDataChanged: {
        if (item && blockData && blockData.kind === loadedKind)
            item.block = blockData
    }
    onContextChanged: {
        if (item)
            item.context = context
    }
    // The block may have grown while its view was being made.
    onLoaded: {
        if (item.block !== blockData) // qmllint disable type
            item.block = blockData
    }
    Component.onCompleted: {
        ready = true
        reload()
    }
}
