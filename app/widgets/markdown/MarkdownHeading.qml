import QtQuick

// A heading; levels with a divider get a thin rule below.
Column {
    id: heading

    property var block
    property MarkdownContext context
    readonly property var divider: block ? block.divider : undefined
    readonly property var padding: block && block.padding ? block.padding : ({top: 0, bottom: 0})

    topPadding: divider ? padding.top : 0
    bottomPadding: divider ? padding.bottom : 0

    MarkdownText {
        width: heading.width
        spans: heading.block ? heading.block.spans : []
        context: heading.context
    }
    Item {
        visible: !!heading.divider
        width: 1
        height: heading.divider ? heading.divider.space : 0
    }
    Rectangle {
        objectName: "headingDivider"
        visible: !!heading.divider
        width: heading.width
        height: heading.divider ? heading.divider.height : 0
        color: heading.divider ? heading.divider.color : "transparent"
    }
}
