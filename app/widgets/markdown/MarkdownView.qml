pragma ComponentBehavior: Bound
import QtQuick
import Verbisle.Markdown
import Verbisle.MarkdownModel

// One message's Markdown as a column of block views. As the text grows while a
// reply streams, blocks that did not change keep their views.
Item {
    id: root

    // Held by the block model alone: a string property declared here would
    // keep a copy on the script heap at every change, and a streaming reply
    // changes it many times a second.
    property alias markdown: blockModel.markdown
    property bool darkMode: false
    property real baseFontSize: 16
    // Where "file://" images are looked up.
    property alias imagesFolder: blockModel.imagesFolder
    readonly property alias blocks: blockModel
    readonly property alias selection: selection
    // The open full-window image viewer, if any.
    readonly property alias viewer: markdownContext.viewer
    // The part of the view that is on screen, in its own coordinates. Blocks
    // outside it are not drawn: a long reply would otherwise hand every one of
    // its glyphs to the renderer again on each frame while it grows.
    property real shownTop: -Infinity
    property real shownBottom: Infinity

    implicitWidth: 480
    implicitHeight: column.implicitHeight

    MarkdownBlockModel {
        id: blockModel
    }

    MarkdownSelection {
        id: selection
    }

    readonly property MarkdownContext context: MarkdownContext {
        id: markdownContext
        darkMode: root.darkMode
        fontScale: root.baseFontSize / 16
        selection: selection
        view: root
    }

    Keys.onPressed: event => markdownContext.copyOnShortcut(event)

    Column {
        id: column
        width: root.width

        Repeater {
            id: repeater
            model: blockModel

            delegate: Item {
                id: blockItem
                required property var block
                required property int kind
                required property var blockKey

                width: column.width
                height: loader.height + 2 * blockModel.linesMargin
                // Off screen the view inside is hidden (neither drawn nor
                // searched for hover) while this item keeps its place.
                readonly property bool shown: y + height > root.shownTop && y < root.shownBottom

                MarkdownBlockLoader {
                    id: loader
                    visible: blockItem.shown
                    y: blockModel.linesMargin
                    width: parent.width
                    blockData: blockItem.block
                    context: root.context
                }
            }
        }
    }

    // The block views go first, while everything they read still exists.
    Component.onDestruction: repeater.model = null

    // The view of block `index` (for tests and callers that look at one block).
    function blockView(index) {
        const item = repeater.itemAt(index)
        return item ? item.children[0].item : null
    }
}
