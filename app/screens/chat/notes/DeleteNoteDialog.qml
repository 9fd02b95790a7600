import QtQuick
import QtQuick.Controls
import Verbisle.Controllers

// Asks before an item and everything below it is deleted, naming the item
// and what goes with it; or, for a notebook, its name and size.
Dialog {
    id: deleteDialog
    objectName: "deleteDialog"
    required property var treeState
    property bool notebook: false
    // The item's id, or the notebook's name.
    property string noteId
    property string question
    function openFor(id, text) {
        noteId = id
        question = text
        open()
    }
    title: notebook ? qsTr("aichatpage.notebooks.delete_title") : qsTr("aichatpage.menu.delete_title")
    modal: true
    anchors.centerIn: Overlay.overlay
    // Fixed, so that a new question does not resize the dialog around itself.
    contentWidth: 320
    Label {
        objectName: "deleteQuestion"
        width: 320
        wrapMode: Text.Wrap
        textFormat: Text.PlainText // it holds the item's title
        text: deleteDialog.question
    }
    footer: DialogButtonBox {
        Button { text: qsTr("common.actions.cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
        Button {
            id: confirmDelete
            objectName: "confirmDeleteButton"
            text: qsTr("common.actions.delete")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            contentItem: Label {
                text: confirmDelete.text
                color: Theme.error
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
    onAccepted: {
        if (notebook)
            treeState.deleteNotebook(noteId)
        else
            treeState.deleteNote(noteId)
    }
}
