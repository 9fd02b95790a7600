pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers

// Asks for a folder's name and its parent: the top level, or the folder of
// the current selection.
Dialog {
    id: dialog
    objectName: "newFolderDialog"
    property var entries: []
    signal createRequested(string name, string parentId)

    function openWith(choices) {
        entries = choices.entries || [];
        nameField.text = choices.name || "";
        parentBox.currentIndex = choices.chosen !== undefined ? choices.chosen : 0;
        open();
        nameField.forceActiveFocus();
        nameField.selectAll();
    }

    title: qsTr("aichatpage.create_new_folder")
    modal: true
    anchors.centerIn: Overlay.overlay

    Item {
        implicitWidth: 300
        implicitHeight: 200

        ColumnLayout {
            anchors.fill: parent
            spacing: 12

            TextField {
                id: nameField
                objectName: "folderNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("aichatpage.folder_name")
                onAccepted: dialog.accept()
            }
            Label {
                text: qsTr("aichatpage.select_parent_folder")
                font.bold: true
            }
            ComboBox {
                id: parentBox
                objectName: "parentBox"
                Layout.fillWidth: true
                model: dialog.entries
                textRole: "label"
                valueRole: "folderId"
                delegate: ItemDelegate {
                    id: folderOption
                    required property var modelData
                    required property int index
                    width: parentBox.width
                    contentItem: Row {
                        spacing: 8
                        Text {
                            text: "folder"
                            font.family: "Verbisle Icons"
                            font.pixelSize: 20
                            color: Theme.onSurfaceVariant
                        }
                        Label {
                            text: folderOption.modelData.label
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
            Item {
                Layout.fillHeight: true
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cancelButton"
            text: qsTr("common.actions.cancel")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
        }
        Button {
            objectName: "createButton"
            text: qsTr("aichatpage.create")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
        }
    }

    onAccepted: createRequested(nameField.text, parentBox.currentValue || "0")
}
