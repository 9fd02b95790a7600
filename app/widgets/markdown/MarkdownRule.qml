import QtQuick

// A horizontal rule.
Rectangle {
    property var block
    property MarkdownContext context

    implicitHeight: block ? block.height : 2
    color: block ? block.color : "transparent"
}
