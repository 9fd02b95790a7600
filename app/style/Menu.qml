import QtQuick.Controls.Material
import QtQuick.Controls.Material as M

M.Menu {
    id: control
    // As wide as its widest entry, so that long labels (and longer
    // translations) are not cut at the background's width.
    width: {
        let widest = implicitWidth
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth + leftPadding + rightPadding)
        }
        return widest
    }
    background: RaisedBackground {
        implicitWidth: 200
        implicitHeight: control.Material.menuItemHeight
        radius: 3
        color: control.Material.dialogColor
        elevation: control.Material.elevation
    }
}
