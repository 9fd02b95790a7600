import QtQuick
import QtQuick.Controls
import Verbisle.Controllers
import Verbisle.Widgets

// "‹ 2/3 ›": the versions of a regenerated reply, one shown at a time.
Row {
    id: versions
    required property MessageFoot foot
    IconButton {
        objectName: "previousVersionButton"
        implicitWidth: 24
        implicitHeight: 24
        iconName: "chevron_left"
        iconSize: 18
        enabled: !versions.foot.busy && versions.foot.versionShown > 0
        tip: qsTr("aichatpage.version.previous")
        onClicked: versions.foot.pageState.showReplyVersion(versions.foot.messageIndex, versions.foot.versionShown - 1)
    }
    Label {
        objectName: "versionLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: (versions.foot.versionShown + 1) + "/" + versions.foot.versionCount
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
    }
    IconButton {
        objectName: "nextVersionButton"
        implicitWidth: 24
        implicitHeight: 24
        iconName: "chevron_right"
        iconSize: 18
        enabled: !versions.foot.busy && versions.foot.versionShown < versions.foot.versionCount - 1
        tip: qsTr("aichatpage.version.next")
        onClicked: versions.foot.pageState.showReplyVersion(versions.foot.messageIndex, versions.foot.versionShown + 1)
    }
}
