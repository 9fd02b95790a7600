pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs

// Export and import: the panel header's menu for the whole notebook, and the
// dialogs that ask where to write an export or which file to import. The work
// itself is the tree state's.
Item {
    id: transfer
    required property var treeState
    readonly property alias menu: menu
    readonly property alias fileDialog: fileDialog
    readonly property alias folderDialog: folderDialog
    readonly property alias importDialog: importDialog
    // The export being asked for: the item ("" for the notebook) and "md" or "json".
    property string noteId
    property string format

    function askExport(noteId, format) {
        transfer.noteId = noteId
        transfer.format = format
        if (treeState.exportTakesFolder(noteId, format)) {
            folderDialog.currentFolder = treeState.transferFolder()
            folderDialog.open()
        } else {
            fileDialog.title = format === "md" ? qsTr("aichatpage.menu.export_markdown")
                                               : qsTr("aichatpage.menu.export_json")
            fileDialog.nameFilters = treeState.transferNameFilters(format)
            fileDialog.currentFolder = treeState.transferFolder()
            fileDialog.selectedFile = treeState.exportSuggestion(noteId, format)
            fileDialog.open()
        }
    }

    function askImport() {
        importDialog.currentFolder = treeState.transferFolder()
        importDialog.open()
    }

    function openMenu(button) {
        menu.popup(button, 0, button.height)
    }

    Menu {
        id: menu
        objectName: "transferMenu"
        MenuItem {
            objectName: "exportNotebookMarkdown"
            text: qsTr("aichatpage.transfer.export_notebook_markdown")
            onTriggered: transfer.askExport("", "md")
        }
        MenuItem {
            objectName: "exportNotebookJson"
            text: qsTr("aichatpage.transfer.export_notebook_json")
            onTriggered: transfer.askExport("", "json")
        }
        MenuItem {
            objectName: "importFile"
            text: qsTr("aichatpage.transfer.import")
            onTriggered: transfer.askImport()
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "exportFileDialog"
        fileMode: FileDialog.SaveFile
        acceptLabel: qsTr("aichatpage.transfer.export_button") // the default says "Open"
        onAccepted: transfer.treeState.exportItem(transfer.noteId, transfer.format, selectedFile)
    }

    FolderDialog {
        id: folderDialog
        objectName: "exportFolderDialog"
        title: qsTr("aichatpage.transfer.choose_folder")
        onAccepted: transfer.treeState.exportItem(transfer.noteId, transfer.format,
                                                  selectedFolder)
    }

    FileDialog {
        id: importDialog
        objectName: "importDialog"
        title: qsTr("aichatpage.transfer.import")
        fileMode: FileDialog.OpenFile
        nameFilters: transfer.treeState.transferNameFilters("")
        onAccepted: transfer.treeState.importFile(selectedFile)
    }
}
