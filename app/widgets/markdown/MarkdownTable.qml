pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Verbisle.Markdown

// A table with all its lines drawn; columns as wide as their widest cell. A
// table wider than the message scrolls sideways.
Flickable {
    id: table

    property var block
    property MarkdownContext context
    readonly property color borderColor: block ? block.borderColor : "grey"
    readonly property var cells: {
        const out = []
        if (!block)
            return out
        for (const row of block.rows)
            for (const cell of row.cells)
                out.push({spans: cell.spans, align: cell.align, head: row.head})
        return out
    }

    implicitHeight: frame.height
    contentWidth: frame.width
    contentHeight: frame.height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    interactive: contentWidth > width

    Rectangle {
        id: frame
        width: grid.implicitWidth + 1
        height: grid.implicitHeight + 1
        color: "transparent"

        Rectangle { width: parent.width; height: 1; color: table.borderColor }
        Rectangle { width: 1; height: parent.height; color: table.borderColor }

        GridLayout {
            id: grid
            x: 1
            y: 1
            columns: Math.max(1, table.block ? table.block.columns : 1)
            columnSpacing: 0
            rowSpacing: 0

            Repeater {
                model: ArrayModel { values: table.cells }

                delegate: Item {
                    id: cell
                    required property var modelData
                    readonly property var padding: modelData.head ? table.block.headPadding
                                                                  : table.block.bodyPadding
                    objectName: modelData.head ? "headCell" : "bodyCell"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    implicitWidth: cellText.implicitWidth + padding.left + padding.right + 1
                    implicitHeight: cellText.implicitHeight + padding.top + padding.bottom + 1

                    MarkdownText {
                        id: cellText
                        objectName: "cellText"
                        wrapMode: TextEdit.NoWrap
                        spans: cell.modelData.spans
                        context: table.context
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: -0.5
                        x: cell.modelData.align === "center" ? (cell.width - 1 - width) / 2
                         : cell.modelData.align === "right" ? cell.width - 1 - width - cell.padding.right
                         : cell.padding.left
                    }
                    Rectangle {
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: table.borderColor
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: table.borderColor
                    }
                }
            }
        }
    }
}
