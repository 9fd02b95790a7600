import QtQuick
import Verbisle.Markdown

// What every block view of a message needs from the message around it.
QtObject {
    property bool darkMode: false
    property real fontScale: 1
    property color textColor: "black"
    property color selectionColor: "#b4d5fe"
    property MarkdownSelection selection
    // The message's view, which takes the keyboard focus for copying.
    property Item view
    // True while the text is still arriving.
    property bool streaming: false

    signal imageOpened(url source)
}
