import QtQuick
import QtQuick.Controls
import Verbisle.Controllers

// One row of the note tree: indentation by depth, the expand icon of a folder,
// the title on one line; the selected row is highlighted. A search result
// shows its matching words marked, the folders it lies in and the words
// around the match in its text.
Item {
    id: row
    required property int index
    required property string noteId
    required property string displayTitle
    required property bool isFolder
    required property int depth
    required property bool expanded
    required property bool selected
    required property string markedTitle
    required property string markedSnippet
    required property string folderPath
    property bool keyboardCurrent: false
    // The row whose context menu is open.
    property bool marked: false
    // The folder a dragged item would go into.
    property bool dropTarget: false
    // Follows the pointer once the row is dragged; null: the row stays put.
    property Item dragChip: null

    signal selectRequested()
    signal toggleRequested()
    signal menuRequested(real x, real y)
    signal dragStarted()
    signal dragEnded()

    implicitHeight: Math.max(40, lines.implicitHeight + 12)

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        radius: 4
        color: row.selected ? Qt.rgba(Theme.primaryContainer.r, Theme.primaryContainer.g,
                                      Theme.primaryContainer.b, 0.5)
             : row.marked || rowArea.containsMouse ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g,
                                                             Theme.onSurface.b, row.marked ? 0.1 : 0.05)
             : "transparent"
        border.width: row.dropTarget ? 2 : row.keyboardCurrent || row.marked ? 1 : 0
        border.color: row.marked || row.dropTarget ? Theme.primary : Theme.outline
    }

    MouseArea {
        id: rowArea
        objectName: "rowArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        drag.target: row.dragChip
        drag.threshold: 8
        drag.smoothed: false // the chip stays under the pointer from the start
        // A row taken by the mouse is dragged, not the list flicked.
        preventStealing: row.dragChip !== null
        // The chip starts where the row was taken, under the pointer.
        onPressed: mouse => {
            if (row.dragChip) {
                const at = mapToItem(row.dragChip.parent, mouse.x, mouse.y)
                row.dragChip.x = at.x - row.dragChip.Drag.hotSpot.x
                row.dragChip.y = at.y - row.dragChip.Drag.hotSpot.y
            }
        }
        drag.onActiveChanged: {
            if (drag.active)
                row.dragStarted()
            else
                row.dragEnded()
        }
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                row.menuRequested(mouse.x, mouse.y)
            else
                row.selectRequested()
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton && row.isFolder)
                row.toggleRequested()
        }
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: row.depth * 12 + 8
        anchors.rightMargin: 8
        spacing: 4

        Text {
            id: expander
            objectName: "expander"
            visible: row.isFolder
            width: 24
            height: 24
            anchors.verticalCenter: parent.verticalCenter
            text: row.expanded ? "folder_open" : "folder"
            font.family: "Verbisle Icons"
            font.pixelSize: 20
            color: row.selected ? Theme.primary : Theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: row.toggleRequested()
            }
        }

        Column {
            id: lines
            width: parent.width - (expander.visible ? expander.width + parent.spacing : 0)
            anchors.verticalCenter: parent.verticalCenter

            // Plain Text rather than a styled Label: a notebook shows many rows.
            // The marked title is built from escaped parts.
            Text {
                objectName: "rowTitle"
                width: parent.width
                text: row.markedTitle !== "" ? row.markedTitle : row.displayTitle
                textFormat: row.markedTitle !== "" ? Text.StyledText : Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                color: row.selected ? Theme.primary : Theme.onSurface
            }
            // Built from escaped parts, like the marked title.
            Text {
                objectName: "rowSnippet"
                width: parent.width
                visible: row.markedSnippet !== ""
                text: row.markedSnippet
                textFormat: Text.StyledText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            Text {
                objectName: "rowFolderPath"
                width: parent.width
                visible: row.folderPath !== ""
                text: row.folderPath
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.pixelSize: 11
                color: Theme.onSurfaceVariant
            }
        }
    }
}
