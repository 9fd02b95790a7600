import QtQuick
import QtQuick.Controls
import Verbisle.Account
import Verbisle.Controllers

ApplicationWindow {
    width: 760
    height: 720
    visible: true
    title: "Account preview"
    Material.theme: Theme.isDarkMode ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface
    color: Theme.surface

    UserProfilePage {
        id: page
        anchors.fill: parent
    }

    Timer {
        interval: 300
        running: true
        onTriggered: {
            if (previewMode === "signed-out")
                return
            page.loginDialog.open()
            if (previewMode === "signup")
                page.loginDialog.formState.switchMode()
            if (previewMode === "signed-in") {
                page.loginDialog.formState.email = "ada.lovelace@example.org"
                page.loginDialog.formState.password = "analytical"
                page.loginDialog.formState.submit()
            }
        }
    }
}
