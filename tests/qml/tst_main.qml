import QtQuick
import QtTest
import Verbisle.Controllers
import Verbisle.Home
import Verbisle.Notices

TestCase {
    name: "MainWindow"
    when: windowShown
    width: 1140
    height: 800

    Component {
        id: homePage
        HomePage {}
    }

    function test_loads() {
        const page = createTemporaryObject(homePage, this)
        verify(page !== null, "the home page loads from the Verbisle module")
        compare(page.objectName, "homePage")
        const logo = findChild(page, "logoButton").contentItem
        compare(logo.status, Image.Ready, "the app's own pictures come from the engine's provider")
        compare(logo.implicitWidth, 32, "at the size the view asks for")
    }

    // The first frame's combo box draws its arrow with the icon font, and the
    // logo is read as the PNG it is: no picture makes Qt load its image plugins.
    function test_comboArrowIsAGlyph() {
        const combo = createTemporaryQmlObject(
            'import QtQuick; import QtQuick.Controls; ComboBox { model: ["a"] }', this)
        compare(combo.indicator.font.family, "Verbisle Icons")
        compare(combo.indicator.text, "arrow_drop_down")
    }

    function test_settingsAndPromptSheetAreMadeOnDemand() {
        const page = createTemporaryObject(homePage, this)
        compare(findChild(page, "settingsDialog"), null)
        page.openSettings(1)
        const dialog = findChild(page, "settingsDialog")
        verify(dialog !== null)
        tryCompare(dialog, "opened", true)
        dialog.close()
        tryCompare(dialog, "opened", false)
        page.openPromptSheet()
        const sheet = findChild(page, "promptSheetLoader").item
        verify(sheet !== null)
        tryCompare(sheet, "opened", true)
        sheet.close()
    }

    function test_keysTranslateAndThemeIsShared() {
        compare(qsTr("common.actions.cancel"), "Cancel")
        compare(qsTr("no.such.key"), "no.such.key")
        verify(Theme.schemes.length > 50)
        compare(I18n.currentLocale.length > 0, true)
    }

    function test_iconFontIsAvailable() {
        const icon = createTemporaryQmlObject(
            'import QtQuick; Text { font.family: "Verbisle Icons"; text: "settings" }', this)
        compare(icon.fontInfo.family, "Verbisle Icons")
        verify(icon.contentWidth < 40, "the ligature draws one glyph")
    }

    function test_mainWindow() {
        const component = Qt.createComponent("qrc:/Verbisle/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        const window = createTemporaryObject(component, null)
        compare(window.title, "Verbisle")
        // 1140 × 800 where the screen has room; never more than its free area
        // (the window frame comes on top of the height).
        compare(window.minimumWidth, Math.min(1140, window.screen.desktopAvailableWidth))
        verify(window.minimumHeight <= 800)
        verify(window.minimumHeight + 40 <= window.screen.desktopAvailableHeight)
        compare(window.width, window.minimumWidth)
        compare(window.height, window.minimumHeight)
        compare(window.color, Theme.surface, "the window follows the theme")
    }

    function test_noticesQueueAboveThePageAndCoverNoText() {
        const component = Qt.createComponent("qrc:/Verbisle/Main.qml")
        const window = createTemporaryObject(component, null)
        const bar = findChild(window.contentItem.parent, "noticeBar")
        const home = findChild(window.contentItem, "homePage")
        verify(bar !== null && home !== null)
        while (Notices.showing)
            Notices.dismiss()
        compare(bar.visible, false)
        compare(home.height, window.contentItem.height)

        Notices.show("Not saved", "<b>disk</b> full", true)
        Notices.show("", "Copied")
        tryCompare(bar, "visible", true)
        compare(findChild(bar, "noticeTitle").text, "Not saved")
        compare(findChild(bar, "noticeMessage").textFormat, Text.PlainText)
        // The page gives the bar its room instead of lying under it.
        compare(home.height, window.contentItem.height - bar.height)
        Notices.dismiss()
        compare(findChild(bar, "noticeMessage").text, "Copied", "the second waited its turn")
        Notices.dismiss()
        compare(bar.visible, false)
        compare(home.height, window.contentItem.height)
    }
}
