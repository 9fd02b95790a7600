import QtQuick
import QtQuick.Controls
import Verbisle.Controllers
import Verbisle.Markdown

// Qt 6.4's Loader cannot make components bound to this file's scope (pragma
// ComponentBehavior: Bound), so the components below reach the file's ids
// unbound, which qmllint reports as unqualified access.
// qmllint disable unqualified

// A code block: highlighted lines that scroll sideways instead of wrapping,
// framed by a CodeWrapper when the configuration asks for one.
Item {
    id: root

    property var block
    property MarkdownContext context
    readonly property bool wrapped: block ? block.wrapper : true
    readonly property var frameColors: MarkdownSupport.codeFrame(context ? context.darkMode : false,
                                                                  Theme.surfaceContainerHighest,
                                                                  Theme.onSurfaceVariant)
    readonly property real fontScale: context ? context.fontScale : 1

    implicitHeight: wrapped ? wrapper.implicitHeight : box.implicitHeight

    Component {
        id: linesComponent

        Flickable {
            id: scroller
            objectName: "codeScroller"
            // Room for the bar whenever the lines are too wide, whether or not
            // the block is shown: a hidden block must keep its height.
            implicitHeight: lines.implicitHeight + (contentWidth > width ? scrollBar.height : 0)
            interactive: contentWidth > width
            contentWidth: lines.implicitWidth
            contentHeight: lines.implicitHeight
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.horizontal: ScrollBar {
                id: scrollBar
                policy: ScrollBar.AsNeeded
            }

            Column {
                id: lines
                Repeater {
                    model: ArrayModel { values: root.block ? root.block.lines : [] }
                    delegate: MarkdownText {
                        required property var modelData
                        objectName: "codeLine"
                        spans: modelData
                        context: root.context
                        wrapMode: TextEdit.NoWrap
                        defaultPixelSize: 14
                        font.family: "monospace"
                        color: root.wrapped ? root.frameColors.label : "#545454"
                        // Line height 1.5 of the body style.
                        topPadding: font.pixelSize * 0.25
                        bottomPadding: font.pixelSize * 0.25
                    }
                }
            }
        }
    }

    CodeWrapper {
        id: wrapper
        visible: root.wrapped
        width: root.width
        language: root.block ? root.block.language : ""
        code: root.block ? root.block.code : ""
        colors: root.frameColors
        fontScale: root.fontScale

        Loader {
            width: parent.width
            active: root.wrapped
            sourceComponent: linesComponent
        }
    }

    Rectangle {
        id: box
        visible: !root.wrapped
        width: root.width
        readonly property var padding: root.block ? root.block.padding : ({left: 16, top: 16, right: 16, bottom: 16})
        implicitHeight: boxLines.implicitHeight + padding.top + padding.bottom
        radius: root.block ? root.block.radius : 8
        color: root.block ? root.block.background : "#eff1f3"

        Loader {
            id: boxLines
            x: box.padding.left
            y: box.padding.top
            width: box.width - box.padding.left - box.padding.right
            active: !root.wrapped
            sourceComponent: linesComponent
        }
    }
}
