pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers

// The move and copy target choice: "Root Folder" for the top level, then the
// notebook's folders as a tree; the item's own subtree is never offered.
Dialog {
    id: dialog
    objectName: "folderPickerDialog"
    required property var treeState
    readonly property var picker: treeState.folderPicker

    title: treeState.pickerCopies ? qsTr("aichatpage.menu.copy_to_folder") : qsTr("aichatpage.menu.move_to_folder")
    modal: true
    anchors.centerIn: Overlay.overlay
    closePolicy: Popup.CloseOnEscape
    onClosed: treeState.closeFolderPicker()

    Item {
        implicitWidth: 400
        implicitHeight: 500

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                objectName: "rootEntry"
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                radius: 4
                color: dialog.picker.rootChosen ? Qt.rgba(Theme.primaryContainer.r, Theme.primaryContainer.g, Theme.primaryContainer.b, 0.5) : "transparent"
                Row {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "folder"
                        font.family: "Verbisle Icons"
                        font.pixelSize: 22
                        color: dialog.picker.rootChosen ? Theme.primary : Theme.onSurfaceVariant
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("aichatpage.root_folder")
                        font.bold: true
                        color: dialog.picker.rootChosen ? Theme.primary : Theme.onSurface
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: dialog.picker.choose("root")
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.outlineVariant
            }

            ListView {
                id: folderList
                objectName: "folderList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: dialog.picker
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                }

                delegate: Item {
                    id: entry
                    required property string folderId
                    required property string folderTitle
                    required property int depth
                    required property bool expanded
                    required property bool chosen
                    width: ListView.view.width
                    height: 40

                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: entry.chosen ? Qt.rgba(Theme.primaryContainer.r, Theme.primaryContainer.g, Theme.primaryContainer.b, 0.5) : "transparent"
                    }
                    Row {
                        anchors.fill: parent
                        anchors.leftMargin: entry.depth * 12 + 8
                        spacing: 4
                        Text {
                            width: 24
                            height: 24
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.expanded ? "folder_open" : "folder"
                            font.family: "Verbisle Icons"
                            font.pixelSize: 20
                            color: entry.chosen ? Theme.primary : Theme.onSurfaceVariant
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            MouseArea {
                                objectName: "toggleArea"
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: dialog.picker.toggle(entry.folderId)
                            }
                        }
                        Label {
                            width: parent.width - 36
                            height: parent.height
                            verticalAlignment: Text.AlignVCenter
                            text: entry.folderTitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: entry.chosen ? Theme.primary : Theme.onSurface
                            MouseArea {
                                anchors.fill: parent
                                onClicked: dialog.picker.choose(entry.folderId)
                            }
                        }
                    }
                }

                Label {
                    objectName: "noFolders"
                    anchors.centerIn: parent
                    visible: folderList.count === 0
                    text: qsTr("aichatpage.picker.no_folders")
                    font.italic: true
                    color: "grey"
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "cancelButton"
            text: qsTr("common.actions.cancel")
            flat: true
            onClicked: dialog.close()
        }
        Button {
            objectName: "actionButton"
            text: dialog.treeState.pickerCopies ? qsTr("aichatpage.picker.copy") : qsTr("aichatpage.picker.move")
            flat: true
            enabled: dialog.picker.hasChoice
            onClicked: {
                if (dialog.treeState.confirmFolderPicker())
                    dialog.close();
            }
        }
    }
}
