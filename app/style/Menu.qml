import QtQuick.Controls.Material
import QtQuick.Controls.Material as M

M.Menu {
    id: control
    background: RaisedBackground {
        implicitWidth: 200
        implicitHeight: control.Material.menuItemHeight
        radius: 3
        color: control.Material.dialogColor
        elevation: control.Material.elevation
    }
}
