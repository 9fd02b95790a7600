pragma ComponentBehavior: Bound
import QtQuick
import Verbisle.Markdown

// A block quote: a grey bar on the left of the blocks it holds.
Item {
    id: quote

    property var block
    property MarkdownContext context
    readonly property var margin: block ? block.margin : ({top: 0, bottom: 0})
    readonly property var padding: block ? block.padding : ({left: 0, top: 0, right: 0, bottom: 0})

    implicitHeight: content.implicitHeight + padding.top + padding.bottom + margin.top + margin.bottom

    Rectangle {
        objectName: "quoteBar"
        y: quote.margin.top
        width: quote.block ? quote.block.sideWidth : 0
        height: content.implicitHeight + quote.padding.top + quote.padding.bottom
        color: quote.block ? quote.block.sideColor : "transparent"
    }

    Column {
        id: content
        x: (quote.block ? quote.block.sideWidth : 0) + quote.padding.left
        y: quote.margin.top + quote.padding.top
        width: quote.width - x - quote.padding.right

        Repeater {
            model: ArrayModel { values: quote.block ? quote.block.children : [] }
            delegate: MarkdownBlockLoader {
                required property var modelData
                width: content.width
                blockData: modelData
                context: quote.context
            }
        }
    }
}
