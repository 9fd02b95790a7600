import QtQuick
import QtQuick.Controls
import Verbisle.Chat

// Asks before pictures go to a model that is not known to see them.
Dialog {
    id: visionDialog
    objectName: "visionQuestionDialog"
    required property ChatPageState pageState
    property string modelName
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: qsTr("aichatpage.images.no_vision_title")
    Label {
        width: Math.min(420, visionDialog.parent ? visionDialog.parent.width - 96 : 420)
        text: qsTr("aichatpage.images.no_vision_text").arg(visionDialog.modelName)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        Button {
            objectName: "visionCancel"
            text: qsTr("common.actions.cancel")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
        }
        Button {
            objectName: "visionSendAnyway"
            text: qsTr("aichatpage.images.send_anyway")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
        }
    }
    onAccepted: pageState.sendMessage(pageState.messageText)
}
