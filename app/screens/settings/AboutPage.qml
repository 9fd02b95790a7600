pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Notices
import Verbisle.Settings

// Product name, version and fixed information; the update check only reports.
Item {
    id: page
    objectName: "aboutPage"

    readonly property var sections: [
        { key: "app_description", copy: false },
        { key: "features", copy: false },
        { key: "privacy_policy", copy: false },
        { key: "contact_us", copy: true },
        { key: "open_source", copy: false }
    ]

    // No request is made: the two notifications are all there is.
    function checkUpdate() {
        Notices.show("", qsTr("settings.about.checking_update"))
        Notices.showAfter(2000, "", qsTr("settings.about.latest_version"))
    }

    ClipboardHelper { id: clipboard }

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 0

            Label {
                text: qsTr("settings.about.title")
                font.pixelSize: 24
                font.bold: true
                color: Theme.primary
                Layout.bottomMargin: 24
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 32
                spacing: 6
                Image {
                    Layout.alignment: Qt.AlignHCenter
                    source: "image://bundled/icons/Icon-mac-128.png"
                    sourceSize.width: 100
                    sourceSize.height: 100
                    Layout.preferredWidth: 100
                    Layout.preferredHeight: 100
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Verbisle"
                    font.pixelSize: 24
                    font.bold: true
                    color: Theme.primary
                }
                Label {
                    objectName: "versionLabel"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("settings.about.version") + " 1.0.0"
                    font.pixelSize: 16
                    color: Theme.secondary
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("settings.about.copyright")
                    font.pixelSize: 14
                    color: Theme.secondary
                }
            }

            Repeater {
                model: page.sections
                delegate: ColumnLayout {
                    id: section
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Layout.topMargin: index === 0 ? 0 : 24
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: qsTr("settings.about." + section.modelData.key + ".title")
                            font.pixelSize: 18
                            font.bold: true
                            color: Theme.primary
                        }
                        ToolButton {
                            objectName: "copyButton_" + section.modelData.key
                            visible: section.modelData.copy
                            implicitHeight: 36
                            contentItem: SettingsIcon { text: "content_copy"; size: 20; color: Theme.secondary }
                            ToolTip.visible: hovered
                            ToolTip.text: qsTr("settings.about.copy_tooltip")
                            onClicked: clipboard.copyText(qsTr("settings.about." + section.modelData.key + ".content"))
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("settings.about." + section.modelData.key + ".content")
                        font.pixelSize: 14
                        color: Theme.secondary
                        lineHeight: 1.5
                        wrapMode: Text.Wrap
                    }
                }
            }

            Button {
                objectName: "checkUpdateButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                leftPadding: 24
                rightPadding: 24
                topPadding: 12
                bottomPadding: 12
                onClicked: page.checkUpdate()
                contentItem: RowLayout {
                    spacing: 8
                    SettingsIcon { text: "system_update"; size: 20; color: Theme.surface }
                    Label { text: qsTr("settings.about.check_update"); color: Theme.surface }
                }
                background: Rectangle { radius: 8; color: Theme.primary }
            }
        }
    }
}
