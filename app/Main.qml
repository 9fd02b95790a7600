import QtQuick
import QtQuick.Controls
import Verbisle

ApplicationWindow {
    id: window
    title: "Verbisle"
    minimumWidth: 1140
    minimumHeight: 800
    width: 1140
    height: 800
    visible: true

    Material.theme: Theme.isDarkMode ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface
    color: Theme.surface

    HomePage {
        anchors.fill: parent
    }
}
