import QtQuick
import Verbisle.Math

// A display formula centred on its own line; a formula that does not parse
// shows its source, delimiters included, in red.
Item {
    id: root

    property var span
    property MarkdownContext context
    readonly property real pixelSize: 16 * (context ? context.fontScale : 1)

    implicitHeight: (span && span.error ? errorText.implicitHeight : formula.implicitHeight) + 32

    MathItem {
        id: formula
        visible: !(root.span && root.span.error)
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        width: implicitWidth
        height: implicitHeight
        tex: root.span && !root.span.error ? root.span.tex : ""
        display: true
        pixelSize: root.pixelSize
        color: root.context && root.context.darkMode ? "white" : "black"
        firstNumber: root.span && root.span.firstNumber ? root.span.firstNumber : 1
        lineWidth: root.width

        // \href and \url open under the same rules as Markdown links.
        HoverHandler {
            id: hover
            cursorShape: formula.linkAt(hover.point.position.x, hover.point.position.y) !== ""
                         ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
        TapHandler {
            onTapped: (point) => {
                const link = formula.linkAt(point.position.x, point.position.y)
                if (link !== "")
                    MarkdownSupport.openLink(link)
            }
        }
    }

    Text {
        id: errorText
        objectName: "mathError"
        visible: !!(root.span && root.span.error)
        y: 16
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: root.span ? root.span.source : ""
        color: "red"
        font.pixelSize: root.pixelSize
    }
}
