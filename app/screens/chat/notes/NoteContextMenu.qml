import QtQuick
import QtQuick.Controls
import Verbisle.Controllers

// The note tree's context menu: rename, duplicate, copy, move, delete.
Menu {
    id: contextMenu
    objectName: "noteContextMenu"
    required property var treeState
    property string noteId

    component MenuEntry: MenuItem {
        id: entry
        property string iconName
        property string actionName
        property bool danger: false
        implicitHeight: 48
        contentItem: Row {
            spacing: 12
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.iconName
                font.family: "Verbisle Icons"
                font.pixelSize: 20
                color: entry.danger ? Theme.error : Theme.onSurfaceVariant
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                color: entry.danger ? Theme.error : Theme.onSurface
            }
        }
    }

    MenuEntry {
        objectName: "menuRename"
        text: qsTr("aichatpage.menu.rename")
        iconName: "edit"
        actionName: "rename"
        onTriggered: treeState.menuAction(actionName, contextMenu.noteId)
    }
    MenuEntry {
        objectName: "menuDuplicate"
        text: qsTr("aichatpage.menu.duplicate")
        iconName: "content_copy"
        actionName: "duplicate"
        onTriggered: treeState.menuAction(actionName, contextMenu.noteId)
    }
    MenuEntry {
        objectName: "menuCopy"
        text: qsTr("aichatpage.menu.copy_to_folder")
        iconName: "file_copy"
        actionName: "copy"
        onTriggered: treeState.menuAction(actionName, contextMenu.noteId)
    }
    MenuEntry {
        objectName: "menuMove"
        text: qsTr("aichatpage.menu.move_to_folder")
        iconName: "drive_file_move"
        actionName: "move"
        onTriggered: treeState.menuAction(actionName, contextMenu.noteId)
    }
    MenuEntry {
        objectName: "menuDelete"
        text: qsTr("aichatpage.menu.delete")
        iconName: "delete"
        actionName: "delete"
        danger: true
        onTriggered: treeState.menuAction(actionName, contextMenu.noteId)
    }
}
