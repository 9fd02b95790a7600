import QtQuick.Controls.Material as M

M.MenuItem {
    id: control
    background: ItemBackground {
        control: control
        highlighted: control.highlighted
        menuEntry: true
    }
}
