import QtQuick
import Verbisle.Markdown

// A run of styled text with inline formulas: one unit of the message's
// selection. Links open on a click that did not select.
TextEdit {
    id: edit

    property var spans: []
    property MarkdownContext context
    property real defaultPixelSize: 16
    readonly property var rich: MarkdownSupport.richText(spans, context ? context.darkMode : false,
                                                         context ? context.fontScale : 1,
                                                         Screen.devicePixelRatio, textDocument)
    // Maps positions to the text that a copy gives (formulas copy as their source).
    readonly property var copySegments: rich.segments
    property bool overLink: false
    // Hover only matters over links; without it the window need not look
    // into this text each time something under the pointer moves.
    readonly property bool hasLinks: rich.hasLinks

    text: rich.html
    textFormat: TextEdit.RichText
    readOnly: true
    selectByMouse: false
    activeFocusOnPress: false
    wrapMode: TextEdit.Wrap
    color: context ? context.textColor : "black"
    selectionColor: context ? context.selectionColor : "#b4d5fe"
    selectedTextColor: color
    font.pixelSize: defaultPixelSize * (context ? context.fontScale : 1)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: edit.hasLinks
        // A drag selects text; the list around the message must not take it for a flick.
        preventStealing: true
        cursorShape: edit.overLink ? Qt.PointingHandCursor : Qt.IBeamCursor

        onPressed: mouse => {
            if (!edit.context)
                return
            edit.context.view.forceActiveFocus()
            edit.context.selection.press(edit, edit.positionAt(mouse.x, mouse.y))
        }
        onPositionChanged: mouse => {
            edit.overLink = edit.linkAt(mouse.x, mouse.y) !== ""
            if (pressed && edit.context)
                edit.context.selection.dragTo(edit, mouse.x, mouse.y)
        }
        onExited: edit.overLink = false
        onClicked: mouse => {
            if (edit.context && edit.context.selection.dragged)
                return
            const link = edit.linkAt(mouse.x, mouse.y)
            if (link !== "")
                MarkdownSupport.openLink(link)
        }
    }

    Component.onCompleted: {
        if (context)
            context.selection.addUnit(edit)
    }
    Component.onDestruction: {
        if (context)
            context.selection.removeUnit(edit)
    }
}
