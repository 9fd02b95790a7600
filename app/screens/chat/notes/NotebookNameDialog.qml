import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers

// Asks for a new notebook's name, or a new name for one; says at once why a
// name cannot be taken.
Dialog {
    id: nameDialog
    objectName: "notebookNameDialog"
    required property var treeState
    // The notebook being renamed; "" for a new one.
    property string renaming
    readonly property string problem: nameField.text === renaming
                                      ? "" : treeState.notebookNameProblem(nameField.text, renaming)
    function openFor(name) {
        renaming = name
        nameField.text = name
        open()
        nameField.forceActiveFocus()
        nameField.selectAll()
    }
    title: renaming === "" ? qsTr("aichatpage.notebooks.new_title")
                           : qsTr("aichatpage.notebooks.rename_title")
    modal: true
    anchors.centerIn: Overlay.overlay
    contentWidth: 320
    ColumnLayout {
        width: 320
        TextField {
            id: nameField
            objectName: "notebookNameField"
            Layout.fillWidth: true
            placeholderText: qsTr("aichatpage.rename.name")
            onAccepted: {
                if (confirmButton.enabled)
                    nameDialog.accept()
            }
        }
        Label {
            objectName: "notebookNameProblem"
            Layout.fillWidth: true
            // Quiet while nothing is typed yet.
            visible: nameField.text !== "" && nameDialog.problem !== ""
            wrapMode: Text.Wrap
            textFormat: Text.PlainText // it repeats the typed name
            text: nameDialog.problem
            color: Theme.error
        }
    }
    footer: DialogButtonBox {
        Button { text: qsTr("common.actions.cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
        Button {
            id: confirmButton
            objectName: "notebookNameConfirm"
            text: nameDialog.renaming === "" ? qsTr("aichatpage.create")
                                             : qsTr("aichatpage.rename.confirm")
            flat: true
            enabled: nameDialog.problem === "" && nameField.text !== ""
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
        }
    }
    // A name the store still refuses keeps the dialog open.
    onAccepted: {
        const name = nameField.text
        const done = renaming === "" ? treeState.createNotebook(name)
                                     : treeState.renameNotebook(renaming, name)
        if (!done)
            open()
    }
}
