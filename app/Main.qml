import QtQuick
import QtQuick.Window
import QtQuick.Controls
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

    Material.theme: Theme.isDarkMode ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface
    color: Theme.surface

    HomePage {
        anchors.fill: parent
        anchors.bottomMargin: noticeBar.reservedHeight
    }

    NoticeBar {
        id: noticeBar
    }
}
