import QtQuick
import QtQuick.Controls
import Verbisle

// Asks before an item and everything below it is deleted.
Dialog {
    id: deleteDialog
    objectName: "deleteDialog"
    required property var treeState
    property string noteId
    function openFor(id) {
        noteId = id
        open()
    }
    title: qsTr("aichatpage.menu.delete_title")
    modal: true
    anchors.centerIn: Overlay.overlay
    Label {
        width: 320
        wrapMode: Text.Wrap
        text: qsTr("aichatpage.menu.delete_confirm")
        textFormat: Text.PlainText
    }
    footer: DialogButtonBox {
        Button { text: qsTr("common.actions.cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        Button {
            id: confirmDelete
            objectName: "confirmDeleteButton"
            text: qsTr("common.actions.delete")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            contentItem: Label {
                text: confirmDelete.text
                color: Theme.error
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
    onAccepted: treeState.deleteNote(noteId)
}
