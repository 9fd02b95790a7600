pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The note tree's context menu: rename, duplicate, copy, move, export, delete.
Menu {
    id: contextMenu
    objectName: "noteContextMenu"
    required property var treeState
    property string noteId

    component MenuEntry: IconMenuEntry {
        id: entry
        property string actionName
        onTriggered: contextMenu.treeState.menuAction(entry.actionName, contextMenu.noteId)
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
