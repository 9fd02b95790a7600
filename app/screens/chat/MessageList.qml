import QtQuick
import QtQuick.Controls
import Verbisle

// The selected chat's records, oldest first, built as they scroll into view.
Item {
    id: root
    property ChatPageState pageState
    signal copied()

    function scrollToEnd() {
        scrollAnimation.stop()
        list.forceLayout()
        scrollAnimation.to = Math.max(list.originY, list.originY + list.contentHeight - list.height)
        scrollAnimation.start()
    }

    Label {
        objectName: "noChatText"
        anchors.centerIn: parent
        visible: !root.pageState.chatSelected
        text: "Select or create a chat to start"
        color: Theme.onSurface
    }
    Label {
        objectName: "noMessagesText"
        anchors.centerIn: parent
        visible: root.pageState.chatSelected && root.pageState.messages.count === 0
        text: "No messages in this chat yet"
        color: Theme.onSurfaceVariant
    }

    ListView {
        id: list
        objectName: "messageListView"
        anchors.fill: parent
        anchors.margins: 16
        visible: root.pageState.chatSelected && count > 0
        clip: true
        model: root.pageState.messages
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        delegate: MessageItem {
            width: ListView.view.width
            pageState: root.pageState
            onCopied: root.copied()
        }
        NumberAnimation {
            id: scrollAnimation
            target: list
            property: "contentY"
            duration: 200
            easing.type: Easing.InOutQuad
            // Heights of items not yet built are estimates: land exactly.
            onFinished: list.positionViewAtEnd()
        }
    }
}
