import QtQuick
import Verbisle.Markdown

// One top-level Markdown block of a message, as a row of the chat list. The
// list keeps rows of each kind of block apart, so a row scrolled out is reused
// for a block of its own kind and only takes the new block's data.
Item {
    id: blockRow
    required property var block
    required property MessageRowLayout layout

    width: ListView.view ? ListView.view.width : 0
    height: loader.height + 2 * layout.margin

    MarkdownBlockLoader {
        id: loader
        x: 48
        y: blockRow.layout.margin
        width: blockRow.layout.bodyWidth
        blockData: blockRow.block
        context: blockRow.layout.context
    }
}
