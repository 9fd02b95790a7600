import QtQuick
import QtQuick.Templates as T
import Verbisle.Markdown

// What every block view of a message needs from the view around it.
QtObject {
    id: context

    property bool darkMode: false
    property real fontScale: 1
    property color textColor: darkMode ? "#e6e1e5" : "#1c1b1f"
    property color selectionColor: darkMode ? "#5a4a8a" : "#b4d5fe"
    property MarkdownSelection selection
    // The view that holds the blocks: it takes the keyboard focus for copying
    // and holds the image viewer.
    property Item view
    // The open full-window image viewer, if any.
    property T.Popup viewer: null

    // For the view's Keys.onPressed.
    function copyOnShortcut(event) {
        if (event.matches(StandardKey.Copy) && selection && selection.copy()) // qmllint disable unqualified
            event.accepted = true
    }

    function openImage(source) {
        if (viewer)
            viewer.close()
        // Named by address so that only the first image opened loads the viewer.
        const opened = Qt.createComponent(Qt.resolvedUrl("ImageViewer.qml"))
                           .createObject(view, {source: source})
        opened.closed.connect(() => {
            if (context.viewer === opened)
                context.viewer = null
            opened.destroy()
        })
        viewer = opened
        opened.open()
    }
}
