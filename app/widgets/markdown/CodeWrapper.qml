import QtQuick
import QtQuick.Controls
import Verbisle.Markdown

// The frame of a code block: the language name and a copy button over the code.
Item {
    id: wrapper

    property string language
    // What the copy button copies: the block's whole text, untrimmed.
    property string code
    // {frame, border, header, label} from MarkdownSupport.codeFrame().
    property var colors: ({frame: "#eff1f3", border: null, header: "#e0e2e6", label: "#44474f"})
    property real fontScale: 1
    default property alias content: body.data

    implicitHeight: frame.height + 16

    Rectangle {
        id: frame
        objectName: "codeFrame"
        y: 8
        width: wrapper.width
        height: header.height + body.implicitHeight + 32
        radius: 8
        color: wrapper.colors.frame
        border.width: wrapper.colors.border ? 1 : 0
        border.color: wrapper.colors.border ? wrapper.colors.border : "transparent"

        Rectangle {
            id: header
            objectName: "codeHeader"
            x: frame.border.width
            y: frame.border.width
            width: frame.width - 2 * frame.border.width
            height: Math.max(label.implicitHeight, copyButton.implicitHeight) + 16
            radius: 8 - frame.border.width
            color: wrapper.colors.header

            // Square bottom corners.
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.radius
                color: parent.color
            }
            Rectangle {
                visible: !!wrapper.colors.border
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: wrapper.colors.border ? wrapper.colors.border : "transparent"
            }

            Text {
                id: label
                objectName: "codeLanguage"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: wrapper.language
                textFormat: Text.PlainText
                color: wrapper.colors.label
                font.pixelSize: 12 * wrapper.fontScale
                font.bold: true
            }

            ToolButton {
                id: copyButton
                objectName: "copyButton"
                anchors.right: parent.right
                anchors.rightMargin: 16 - padding
                anchors.verticalCenter: parent.verticalCenter
                padding: 1
                implicitWidth: 28
                implicitHeight: 28
                contentItem: Text {
                    text: "content_copy"
                    font.family: "Verbisle Icons"
                    font.pixelSize: 18
                    color: wrapper.colors.label
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 8
                    color: copyButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
                }
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: qsTr("markdown.code_wrapper.copyto_clipboard")
                onClicked: MarkdownSupport.copyText(wrapper.code)
            }
        }

        Item {
            id: body
            x: 16
            y: header.y + header.height + 16
            width: frame.width - 32
            implicitHeight: childrenRect.height
        }
    }
}
