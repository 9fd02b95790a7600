pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Verbisle.Controllers

// The note tree's context menu: rename, duplicate, copy, move, export, delete.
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
        onTriggered: contextMenu.treeState.menuAction(entry.actionName, contextMenu.noteId)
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
    }
    MenuEntry {
        objectName: "menuDuplicate"
        text: qsTr("aichatpage.menu.duplicate")
        iconName: "content_copy"
        actionName: "duplicate"
    }
    MenuEntry {
        objectName: "menuCopy"
        text: qsTr("aichatpage.menu.copy_to_folder")
        iconName: "file_copy"
        actionName: "copy"
    }
    MenuEntry {
        objectName: "menuMove"
        text: qsTr("aichatpage.menu.move_to_folder")
        iconName: "drive_file_move"
        actionName: "move"
    }
    MenuEntry {
        objectName: "menuExportMarkdown"
        text: qsTr("aichatpage.menu.export_markdown")
        iconName: "description"
        actionName: "export_md"
    }
    MenuEntry {
        objectName: "menuExportJson"
        text: qsTr("aichatpage.menu.export_json")
        iconName: "code"
        actionName: "export_json"
    }
    MenuEntry {
        objectName: "menuDelete"
        text: qsTr("aichatpage.menu.delete")
        iconName: "delete"
        actionName: "delete"
        danger: true
    }
}
