import QtQuick
import Verbisle.Markdown

// One top-level Markdown block of a message, as a row of the chat list. The
// list keeps rows of each kind of block apart, so a row scrolled out is reused
// for a block of its own kind and only takes the new block's data.
Item {
    id: blockRow
    required property var block
    required property int index
    property MessageRowLayout layout

    width: ListView.view ? ListView.view.width : 0
    height: loader.height + 2 * (layout ? layout.margin : 0)

    MarkdownBlockLoader {
        id: loader
        x: 48
        y: blockRow.layout ? blockRow.layout.margin : 0
        width: blockRow.layout ? blockRow.layout.bodyWidth : 0
        blockData: blockRow.block
        context: blockRow.layout ? blockRow.layout.context : null
        // Only the newest block of a streaming reply is made between frames;
        // blocks scrolled into view are made at once, or the rows above the
        // reader would grow later.
        streaming: blockRow.layout !== null && blockRow.index === blockRow.layout.newestRow
    }
}
