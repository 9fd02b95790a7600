import QtQuick
import QtQuick.Controls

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
    title: qsTr("aichatpage.rename.title")
    modal: true
    anchors.centerIn: Overlay.overlay
    TextField {
        id: renameField
        objectName: "renameField"
        implicitWidth: 300
        placeholderText: qsTr("aichatpage.rename.name")
        onAccepted: renameDialog.accept()
    }
    footer: DialogButtonBox {
        Button { text: qsTr("common.actions.cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
        Button { objectName: "renameButton"; text: qsTr("aichatpage.rename.confirm"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole } // qmllint disable type
    }
    onAccepted: treeState.renameNoteTitle(noteId, renameField.text.trim())
}
