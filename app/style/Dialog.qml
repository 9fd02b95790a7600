import QtQuick.Controls.Material
import QtQuick.Controls.Material as M

M.Dialog {
    id: control
    background: RaisedBackground {
        radius: 2
        color: control.Material.dialogColor
        elevation: control.Material.elevation
    }
}
