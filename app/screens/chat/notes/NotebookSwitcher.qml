pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Verbisle.Controllers

// The open notebook's name at the top of the tree panel; a click lists the
// notebooks to switch to, and offers to make, rename or delete one.
T.AbstractButton {
    id: switcher
    objectName: "notebookSwitcher"
    required property var treeState
    readonly property alias menu: notebookMenu
    signal createRequested()
    signal renameRequested(string name)

    // The longest name it shows whole; longer ones are cut short.
    property real maximumNameWidth: 200
    implicitHeight: 36
    implicitWidth: nameRow.implicitWidth + 8
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.name: treeState.notebookId
    onClicked: notebookMenu.popup(switcher, 0, switcher.height)

    contentItem: Row {
        id: nameRow
        leftPadding: 8
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "menu_book"
            font.family: "Verbisle Icons"
            font.pixelSize: 20
            color: Theme.primary
        }
        Label {
            objectName: "notebookName"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, switcher.maximumNameWidth)
            elide: Text.ElideRight
            textFormat: Text.PlainText // the user named it
            text: switcher.treeState.notebookId
            font.bold: true
            font.pixelSize: 16
            color: Theme.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "arrow_drop_down"
            font.family: "Verbisle Icons"
            font.pixelSize: 20
            color: Theme.onSurfaceVariant
        }
    }
    background: Rectangle {
        radius: 18
        color: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b,
                       switcher.pressed ? 0.12 : switcher.hovered ? 0.08 : 0)
        border.width: switcher.visualFocus ? 2 : 0
        border.color: Theme.primary
    }

    component Entry: IconMenuEntry {
        implicitHeight: 44
    }

    Menu {
        id: notebookMenu
        objectName: "notebookMenu"
        Instantiator {
            model: switcher.treeState.notebookNames
            delegate: Entry {
                required property string modelData
                objectName: "notebook_" + modelData
                text: modelData
                iconName: modelData === switcher.treeState.notebookId ? "check" : ""
                onTriggered: switcher.treeState.switchNotebook(modelData)
            }
            onObjectAdded: (index, object) => notebookMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => notebookMenu.removeItem(object)
        }
        MenuSeparator {}
        Entry {
            objectName: "newNotebook"
            text: qsTr("aichatpage.notebooks.new")
            iconName: "add"
            onTriggered: switcher.createRequested()
        }
        Entry {
            objectName: "renameNotebook"
            text: qsTr("aichatpage.notebooks.rename")
            iconName: "edit"
            onTriggered: switcher.renameRequested(switcher.treeState.notebookId)
        }
        Entry {
            objectName: "deleteNotebook"
            text: qsTr("aichatpage.notebooks.delete")
            iconName: "delete"
            danger: true
            onTriggered: switcher.treeState.requestNotebookDelete(switcher.treeState.notebookId)
        }
    }
}
