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

    // The first reply of a session would otherwise load every type a message
    // uses (the typing badge, each kind of Markdown block, the math fonts) in
    // the frames where it starts to stream. Soon after start-up sample
    // messages are made outside the window, one kind of block at a time so
    // that no step holds up a frame, and dropped.
    readonly property var sampleContents: [
        "", "Text with **bold**, *emphasis*, `code` and a [link](https://example.com).",
        "# Title\n\n> quoted\n\n---", "- item\n- [x] done\n\n1. first",
        "```\nplain\n```", "```cpp\nint main() { return 0; }\n```",
        "| a | b |\n|---|---|\n| 1 | 2 |",
        "Math: $x^2$\n\n$$\\frac{a}{b}$$"]
    property int samplesMade: 0
    property var sampleIncubator: null
    Component {
        id: sampleMessage
        MessageItem {
            width: 600
            index: -1
            role: "assistant"
            sender: "sample"
            isUser: false
            // As while streaming: the badge, and blocks made between frames.
            showsTyping: true
        }
    }
    Timer {
        interval: root.samplesMade === 0 ? 1000 : 100
        repeat: true
        running: !root.pageState.isLoading && root.samplesMade <= root.sampleContents.length
        onTriggered: {
            if (root.samplesMade === 0)
                MarkdownSupport.prepareInBackground()
            const previous = root.sampleIncubator
            if (previous && previous.status === Component.Loading)
                return
            if (previous && previous.object)
                previous.object.destroy()
            const index = root.samplesMade++
            root.sampleIncubator = index < root.sampleContents.length
                ? sampleMessage.incubateObject(null, {content: root.sampleContents[index]})
                : null
        }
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
