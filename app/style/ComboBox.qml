pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import QtQuick.Templates as T

M.ComboBox {
    id: control

    delegate: M.MenuItem {
        id: row
        required property var model
        required property int index
        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? model.modelData[control.textRole] : model[control.textRole])
                               : model.modelData
        Material.foreground: control.currentIndex === index ? ListView.view.contentItem.Material.accent
                                                            : ListView.view.contentItem.Material.foreground
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        background: ItemBackground {
            control: row
            highlighted: row.highlighted
            menuEntry: true
        }
    }

    // The icon font's arrow, not Material's picture: the first picture a
    // window loads makes Qt load every image-format plugin, and a combo box is
    // in the first frame.
    indicator: Text {
        x: control.mirrored ? control.padding : control.width - width - control.padding
        y: control.topPadding + (control.availableHeight - height) / 2
        text: "arrow_drop_down"
        font.family: "Verbisle Icons"
        font.pixelSize: 24
        color: control.enabled ? control.Material.foreground : control.Material.hintTextColor
    }

    background: RaisedBackground {
        implicitWidth: 120
        implicitHeight: control.Material.buttonHeight
        radius: control.flat ? 0 : 2
        color: !control.editable ? control.Material.dialogColor : "transparent"
        elevation: control.enabled && !control.editable && control.Material.background.a > 0
                   ? control.Material.elevation : 0

        // An editable box is a text field: underlined, and only its arrow is a button.
        Rectangle {
            visible: control.editable
            y: control.baselineOffset
            width: parent.width
            height: control.activeFocus ? 2 : 1
            color: control.activeFocus ? control.Material.accentColor : control.Material.hintTextColor
        }
        StateLayer {
            x: control.editable && control.indicator ? control.indicator.x : 0
            width: control.editable && control.indicator ? control.indicator.width : parent.width
            height: parent.height
            radius: parent.radius
            active: control.enabled && (control.hovered || control.visualFocus)
            pressed: control.pressed
        }
    }

    popup: T.Popup {
        y: control.editable ? control.height - 5 : 0
        width: control.width
        height: Math.min(contentItem.implicitHeight, control.Window.height - topMargin - bottomMargin)
        transformOrigin: Item.Top
        topMargin: 12
        bottomMargin: 12

        Material.theme: control.Material.theme
        Material.accent: control.Material.accent
        Material.primary: control.Material.primary

        enter: Transition {
            NumberAnimation { property: "scale"; from: 0.9; easing.type: Easing.OutQuint; duration: 220 }
            NumberAnimation { property: "opacity"; from: 0.0; easing.type: Easing.OutCubic; duration: 150 }
        }
        exit: Transition {
            NumberAnimation { property: "scale"; to: 0.9; easing.type: Easing.OutQuint; duration: 220 }
            NumberAnimation { property: "opacity"; to: 0.0; easing.type: Easing.OutCubic; duration: 150 }
        }

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            T.ScrollIndicator.vertical: M.ScrollIndicator {}
        }

        background: RaisedBackground {
            radius: 2
            color: parent.Material.dialogColor
            elevation: control.enabled ? 8 : 0
        }
    }
}
