import QtQuick

// A horizontal rule.
Rectangle {
    property var block
    property QtObject context

    implicitHeight: block ? block.height : 2
    color: block ? block.color : "transparent"
}
