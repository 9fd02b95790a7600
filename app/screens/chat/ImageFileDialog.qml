import QtQuick
import QtQuick.Dialogs
import Verbisle.Chat

// Picks pictures for the next message.
FileDialog {
    objectName: "imageFileDialog"
    required property ChatPageState pageState
    title: qsTr("aichatpage.images.choose")
    fileMode: FileDialog.OpenFiles
    nameFilters: pageState.imageNameFilters(qsTr("aichatpage.images.files"))
    onAccepted: pageState.attachFiles(selectedFiles)
}
