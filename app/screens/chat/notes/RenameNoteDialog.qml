import QtQuick
import QtQuick.Controls
import Verbisle

// Asks for an item's new title.
Dialog {
    id: renameDialog
    objectName: "renameDialog"
    required property var treeState
    property string noteId
    function openFor(id, title) {
        noteId = id
        renameField.text = title
        open()
        renameField.forceActiveFocus()
        renameField.selectAll()
    }
    title: "Rename Folder"
    modal: true
    anchors.centerIn: Overlay.overlay
    TextField {
        id: renameField
        objectName: "renameField"
        implicitWidth: 300
        placeholderText: "Folder Name"
        onAccepted: renameDialog.accept()
    }
    footer: DialogButtonBox {
        Button { text: "Cancel"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        Button { objectName: "renameButton"; text: "Rename"; flat: true; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
    }
    onAccepted: treeState.renameNoteTitle(noteId, renameField.text.trim())
}
