import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import Verbisle.Chat

// Asks before every message of the open chat is cleared.
Dialog {
    id: clearDialog
    objectName: "clearDialog"
    required property ChatPageState pageState
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: qsTr("aichatpage.clear_all_messages")
    Label {
        text: qsTr("aichatpage.confirm_clear_all_messages")
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        Button {
            objectName: "clearCancel"
            text: qsTr("common.actions.cancel")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
        }
        Button {
            objectName: "clearConfirm"
            text: qsTr("common.actions.clean")
            flat: true
            MaterialStyle.Material.foreground: "#D32F2F"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
        }
    }
    onAccepted: pageState.clearAllMessages()
}
