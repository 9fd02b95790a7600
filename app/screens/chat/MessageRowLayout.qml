import QtQuick
import Verbisle.Markdown

// What the block rows of the chat list share: where a block's view goes and
// what it draws with.
QtObject {
    property MarkdownContext context
    property real bodyWidth
    // The space above and below each block's view.
    property real margin
}
