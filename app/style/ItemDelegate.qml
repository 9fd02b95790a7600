import QtQuick.Controls.Material as M

M.ItemDelegate {
    id: control
    background: ItemBackground {
        control: control
        highlighted: control.highlighted
    }
}
