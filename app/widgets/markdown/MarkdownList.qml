pragma ComponentBehavior: Bound
import QtQuick
import Verbisle.Markdown

// A bullet, numbered or task list; items hold blocks, nested lists among them.
Column {
    id: list

    property var block
    property MarkdownContext context
    readonly property real markerWidth: block ? block.markerWidth : 32
    readonly property color markerColor: block && block.markerColor ? block.markerColor
                                       : (context ? context.textColor : "black")
    readonly property real fontScale: context ? context.fontScale : 1

    topPadding: 4

    Repeater {
        model: ArrayModel { values: list.block ? list.block.items : [] }

        delegate: Row {
            id: item
            required property var modelData
            required property int index
            objectName: "listItem"
            width: list.width
            bottomPadding: list.block ? list.block.spacing : 4

            Item {
                id: marker
                width: list.markerWidth
                height: Math.max(childrenRect.height, 1)

                Rectangle {
                    objectName: "bullet"
                    visible: item.modelData.marker === "bullet"
                    x: (marker.width - width) / 2
                    y: item.modelData.markerTop * list.fontScale
                    width: 6
                    height: 6
                    radius: item.modelData.bullet === "filledSquare" ? 0 : 3
                    color: item.modelData.bullet === "hollowCircle" ? "transparent" : list.markerColor
                    border.width: item.modelData.bullet === "hollowCircle" ? 1 : 0
                    border.color: list.markerColor
                }
                Text {
                    objectName: "number"
                    visible: item.modelData.marker === "number"
                    width: marker.width
                    rightPadding: 1
                    horizontalAlignment: Text.AlignRight
                    text: item.modelData.markerText || ""
                    textFormat: Text.PlainText
                    color: list.markerColor
                    font.pixelSize: 16 * list.fontScale
                }
                Text {
                    objectName: "checkbox"
                    visible: item.modelData.marker === "checkbox"
                    leftPadding: 2
                    rightPadding: 2
                    y: Math.max(0, item.modelData.markerTop * list.fontScale)
                    font.family: "Verbisle Icons"
                    font.pixelSize: 20
                    color: list.markerColor
                    text: item.modelData.checked ? "check_box" : "check_box_outline_blank"
                }
            }

            Column {
                id: content
                width: item.width - marker.width

                Repeater {
                    model: ArrayModel { values: item.modelData.blocks }
                    delegate: MarkdownBlockLoader {
                        required property var modelData
                        width: content.width
                        blockData: modelData
                        context: list.context
                    }
                }
            }
        }
    }
}
