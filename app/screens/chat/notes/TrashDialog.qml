pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Widgets

// "Recently deleted": what was deleted from the tree in the last 30 days, to
// put back in its place or delete for good.
Dialog {
    id: dialog
    objectName: "trashDialog"
    required property var treeState
    readonly property var entries: treeState.trash
    readonly property alias confirmDialog: confirm

    title: qsTr("aichatpage.trash.title")
    modal: true
    anchors.centerIn: Overlay.overlay
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: treeState.loadTrash()

    ListView {
        id: entryList
        objectName: "trashList"
        implicitWidth: 480
        implicitHeight: 400
        clip: true
        model: dialog.entries
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: entry
            required property string trashId
            required property string itemTitle
            required property bool isFolder
            required property string details
            width: ListView.view.width
            height: 56

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                spacing: 8
                Text {
                    text: entry.isFolder ? "folder" : "chat_bubble_outline"
                    font.family: "Verbisle Icons"
                    font.pixelSize: 22
                    color: Theme.onSurfaceVariant
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "entryTitle"
                        Layout.fillWidth: true
                        text: entry.itemTitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.onSurface
                    }
                    Label {
                        objectName: "entryDetails"
                        Layout.fillWidth: true
                        text: entry.details
                        textFormat: Text.PlainText // it holds a folder's title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                }
                Button {
                    objectName: "restoreButton"
                    text: qsTr("aichatpage.trash.restore")
                    flat: true
                    onClicked: dialog.treeState.restoreFromTrash(entry.trashId)
                }
                IconButton {
                    objectName: "deleteForGoodButton"
                    iconName: "delete_forever"
                    iconColor: Theme.error
                    tip: qsTr("aichatpage.trash.delete_for_good")
                    onClicked: confirm.ask(entry.trashId)
                }
            }
        }

        Label {
            objectName: "trashEmpty"
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: entryList.count === 0
            text: qsTr("aichatpage.trash.nothing")
            font.italic: true
            color: Theme.onSurfaceVariant
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "emptyTrashButton"
            text: qsTr("aichatpage.trash.empty")
            flat: true
            enabled: entryList.count > 0
            onClicked: confirm.ask("")
        }
        Button {
            objectName: "closeTrashButton"
            text: qsTr("common.actions.close")
            flat: true
            onClicked: dialog.close()
        }
    }

    // Deleting one entry (trashId) or all of them ("") for good.
    Dialog {
        id: confirm
        objectName: "trashConfirmDialog"
        property string trashId
        property string question
        function ask(id) {
            trashId = id
            question = dialog.treeState.trashQuestion(id)
            open()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: trashId === "" ? qsTr("aichatpage.trash.empty") : qsTr("aichatpage.trash.delete_for_good")
        contentWidth: 320
        Label {
            objectName: "trashQuestion"
            width: 320
            wrapMode: Text.Wrap
            textFormat: Text.PlainText // it holds the item's title
            text: confirm.question
        }
        footer: DialogButtonBox {
            Button { text: qsTr("common.actions.cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
            Button {
                id: confirmButton
                objectName: "confirmTrashButton"
                text: qsTr("common.actions.delete")
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
                contentItem: Label {
                    text: confirmButton.text
                    color: Theme.error
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        onAccepted: {
            if (trashId === "")
                dialog.treeState.emptyTrash()
            else
                dialog.treeState.deleteFromTrash(trashId)
        }
    }
}
