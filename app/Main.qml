import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import Verbisle.Controllers
import Verbisle.Home
import Verbisle.Notices

ApplicationWindow {
    id: window
    title: "Verbisle"
    // 1140 × 800, or less where the screen is smaller: the whole window, its
    // frame included, must fit the screen's free area (1366 × 768 with a panel).
    readonly property int frameAllowance: 40
    minimumWidth: Math.min(1140, Screen.desktopAvailableWidth)
    minimumHeight: Math.min(800, Screen.desktopAvailableHeight - frameAllowance)
    width: minimumWidth
    height: minimumHeight
    visible: true

    MaterialStyle.Material.theme: Theme.isDarkMode ? MaterialStyle.Material.Dark : MaterialStyle.Material.Light
    MaterialStyle.Material.primary: Theme.primary
    MaterialStyle.Material.accent: Theme.primary
    MaterialStyle.Material.background: Theme.surface
    MaterialStyle.Material.foreground: Theme.onSurface
    color: Theme.surface

    HomePage {
        anchors.fill: parent
        anchors.bottomMargin: noticeBar.reservedHeight
    }

    NoticeBar {
        id: noticeBar
    }
}
