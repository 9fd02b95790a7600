import QtQuick
import QtQuick.Controls
import QtTest
import Verbisle.Controllers
import Verbisle.Notices
import Verbisle.Settings

TestCase {
    id: root
    name: "Settings"
    when: windowShown
    width: 1140
    height: 800
    visible: true

    property int folderCount: 0
    // A prompt folder of its own for each test.
    function freshFolder() {
        folderCount += 1
        return helper.defaultFolder() + "_qml_" + Date.now() + "_" + folderCount
    }
    PromptsPageState { id: helper }
    ClipboardHelper { id: clipboard }

    Component { id: dialogComponent; SettingsDialog {} }
    Component { id: promptsComponent; PromptsPage { anchors.fill: parent } }
    Component { id: sheetComponent; UsePromptSheet {} }
    Component { id: modelsComponent; AIModelsPage { anchors.fill: parent } }
    Component { id: appComponent; AppSettingsPage { anchors.fill: parent } }
    Component { id: aboutComponent; AboutPage { anchors.fill: parent } }
    Component { id: spyComponent; SignalSpy {} }

    function clearNotices() {
        while (Notices.showing)
            Notices.dismiss()
    }

    function findChild(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const kids = item.children
        if (kids) {
            for (let i = 0; i < kids.length; ++i) {
                const found = findChild(kids[i], name)
                if (found)
                    return found
            }
        }
        if (item.contentItem && item.contentItem.parent !== item)
            return findChild(item.contentItem, name)
        return null
    }
    function typeText(text) {
        for (const ch of text)
            keyClick(ch)
    }
    function rowTitles(model) {
        const titles = []
        for (let i = 0; i < model.rowCount(); ++i)
            titles.push(model.data(model.index(i, 0), Qt.UserRole + 1))
        return titles
    }

    // The dialog

    function test_dialogOpensAtTheAskedSectionAndClosesWithEscape() {
        const dialog = createTemporaryObject(dialogComponent, root, {promptsFolder: freshFolder()})
        compare(dialog.width, 760)
        compare(dialog.height, 720)
        compare(dialog.modal, true)

        dialog.openAt(2)
        tryCompare(dialog, "opened", true)
        tryVerify(() => dialog.currentPage && dialog.currentPage.objectName === "promptsPage")

        dialog.openAt(0) // from the home page or the model picker
        tryVerify(() => dialog.currentPage && dialog.currentPage.objectName === "profileSection")
        // Without the account page the section still shows something.
        tryVerify(() => findChild(dialog.currentPage, "userProfilePlaceholder") !== null
                        || findChild(dialog.currentPage, "userProfilePage") !== null)

        const names = ["profileSection", "aiModelsPage", "promptsPage", "appSettingsPage", "aboutPage"]
        for (let i = 4; i >= 0; --i) {
            mouseClick(findChild(dialog.contentItem, "sectionButton" + i))
            tryVerify(() => dialog.currentPage && dialog.currentPage.objectName === names[i], 2000, names[i])
        }
        dialog.currentIndex = 7
        tryVerify(() => dialog.currentPage.objectName === "appSettingsPage")

        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
    }

    function test_dialogClosesOnAClickOutside() {
        const dialog = createTemporaryObject(dialogComponent, root)
        dialog.openAt(3)
        tryCompare(dialog, "opened", true)
        mouseClick(root, 5, 5)
        tryCompare(dialog, "visible", false)
    }

    // Prompts page

    function test_emptyFolderShowsTheTwoDefaults() {
        const page = createTemporaryObject(promptsComponent, root, {folder: freshFolder()})
        tryCompare(page.pageState, "loading", false)
        compare(page.pageState.prompts.rowCount(), 2)
        compare(rowTitles(page.pageState.prompts),
                [qsTr("settings.prompts.default_prompts.translator"),
                 qsTr("settings.prompts.default_prompts.writer")])
        waitForRendering(page)
        for (let i = 0; i < 2; ++i)
            compare(findChild(page, "deletePrompt" + i).enabled, false)
        compare(findChild(page, "editorHeading").text, qsTr("settings.prompts.create_new"))
    }

    function test_savedTitleIsListedUnderItsFileName() {
        const folder = freshFolder()
        const page = createTemporaryObject(promptsComponent, root, {folder: folder})
        tryCompare(page.pageState, "loading", false)
        const title = findChild(page, "promptTitleField")
        mouseClick(title)
        typeText("a/b:c")
        page.pageState.contentText = "Body"
        mouseClick(findChild(page, "savePromptButton"))
        compare(page.pageState.selectedIndex, 2)
        compare(findChild(page, "editorHeading").text, qsTr("settings.prompts.edit"))

        const again = createTemporaryObject(promptsComponent, root, {folder: folder})
        tryCompare(again.pageState, "loading", false)
        compare(rowTitles(again.pageState.prompts)[0], "a_b_c")
    }

    function test_emptyFieldsAreRefusedWithANotification() {
        clearNotices()
        const page = createTemporaryObject(promptsComponent, root, {folder: freshFolder()})
        tryCompare(page.pageState, "loading", false)
        page.pageState.titleText = "Only a title"
        mouseClick(findChild(page, "savePromptButton"))
        compare(Notices.message, qsTr("settings.prompts.empty_fields_error"))
        compare(page.pageState.prompts.rowCount(), 2)
    }

    function test_renamingLeavesTwoPromptsAndDeletingAboveKeepsTheSelection() {
        const folder = freshFolder()
        const page = createTemporaryObject(promptsComponent, root, {folder: folder})
        tryCompare(page.pageState, "loading", false)
        for (const name of ["First", "Second"]) {
            page.pageState.createNewPrompt()
            page.pageState.titleText = name
            page.pageState.contentText = name + " text"
            page.pageState.savePrompt()
        }
        page.pageState.titleText = "Second renamed"
        page.pageState.savePrompt()

        const reloaded = createTemporaryObject(promptsComponent, root, {folder: folder})
        tryCompare(reloaded.pageState, "loading", false)
        const titles = rowTitles(reloaded.pageState.prompts).slice(0, 3).sort()
        compare(titles, ["First", "Second", "Second renamed"])
        reloaded.visible = false

        // Rows of the first page: translator, writer, First, Second renamed.
        page.pageState.selectPrompt(3)
        waitForRendering(page)
        mouseClick(findChild(page, "deletePrompt2"))
        tryCompare(page.deleteDialog, "opened", true)
        verify(page.deleteDialog.message.indexOf("First") >= 0)
        mouseClick(findChild(page.deleteDialog.footer, "confirmDeletePromptButton"))
        tryCompare(page.deleteDialog, "visible", false)
        compare(page.pageState.selectedIndex, 2)
        compare(page.pageState.titleText, "Second renamed")
    }

    // Prompt sheet

    function test_sheetSendsAndClosesCopiesAndStaysOpenAndAsksForSettings() {
        const sheet = createTemporaryObject(sheetComponent, root, {folder: freshFolder()})
        const chosen = createTemporaryObject(spyComponent, root, {target: sheet, signalName: "promptChosen"})
        const settings = createTemporaryObject(spyComponent, root, {target: sheet, signalName: "settingsRequested"})
        sheet.open()
        tryCompare(sheet, "opened", true)
        tryCompare(sheet.pageState, "loading", false)
        compare(sheet.pageState.prompts.rowCount(), 2)
        waitForRendering(sheet.contentItem)

        clearNotices()
        mouseClick(findChild(sheet.contentItem, "copyPrompt1"))
        verify(sheet.visible, "copy keeps the sheet open")
        compare(Notices.message, qsTr("settings.prompts.copied_to_clipboard"))

        mouseClick(findChild(sheet.contentItem, "addPromptButton"))
        compare(settings.count, 1)
        compare(settings.signalArguments[0][0], 2)

        mouseClick(findChild(sheet.contentItem, "usePrompt0"))
        compare(chosen.count, 1)
        compare(chosen.signalArguments[0][0], qsTr("settings.prompts.default_prompts.translator_content"))
        tryCompare(sheet, "visible", false)
    }

    function test_sheetCardShowsTenLinesButSendsAll() {
        const folder = freshFolder()
        const page = createTemporaryObject(promptsComponent, root, {folder: folder})
        tryCompare(page.pageState, "loading", false)
        let text = ""
        for (let i = 1; i <= 14; ++i)
            text += "line " + i + "\n"
        page.pageState.titleText = "Long"
        page.pageState.contentText = text
        page.pageState.savePrompt()

        const sheet = createTemporaryObject(sheetComponent, root, {folder: folder})
        const chosen = createTemporaryObject(spyComponent, root, {target: sheet, signalName: "promptChosen"})
        sheet.open()
        tryCompare(sheet.pageState, "loading", false)
        waitForRendering(sheet.contentItem)
        const label = findChild(sheet.contentItem, "promptContent0")
        compare(label.lineCount, 10)
        verify(label.truncated)
        sheet.usePrompt(0)
        compare(chosen.signalArguments[0][0], text)
    }

    // AI models page

    function test_lastEnabledSwitchStaysOn() {
        const page = createTemporaryObject(modelsComponent, root)
        const models = page.pageState.defaultModels
        const ids = []
        for (let i = 0; i < models.rowCount(); ++i)
            ids.push(models.data(models.index(i, 0), Qt.UserRole + 1))
        for (let i = 1; i < ids.length; ++i)
            page.pageState.toggleModel(ids[i], false)
        waitForRendering(page)
        const lastSwitch = findChild(page, "switch_" + ids[0])
        verify(lastSwitch.checked)
        mouseClick(lastSwitch)
        verify(lastSwitch.checked, "the last enabled model cannot be switched off")
        verify(page.pageState.isEnabled(ids[0]))
        compare(page.pageState.canDelete(), false)

        mouseClick(findChild(page, "switch_" + ids[1]))
        verify(page.pageState.isEnabled(ids[1]))
        for (const id of ids)
            page.pageState.toggleModel(id, true)
    }

    function test_relayNoticeInABuildWithoutRelay() {
        const page = createTemporaryObject(modelsComponent, root)
        compare(page.pageState.hasRelay, false)
        verify(findChild(page, "relayNotice").visible)
    }

    function test_modelDialogValidatesMasksTheKeyAndDuplicates() {
        const page = createTemporaryObject(modelsComponent, root)
        page.tabIndex = 1
        const before = page.pageState.customModels.rowCount()
        mouseClick(findChild(page, "addModelButton"))
        const dialog = page.modelDialog
        tryCompare(dialog, "opened", true)
        compare(dialog.title, qsTr("settings.ai_models.add_model"))
        const field = name => findChild(dialog.contentItem, "field_" + name)
        const error = name => findChild(dialog.contentItem, "error_" + name)

        compare(field("apiKey").echoMode, TextInput.Password)
        mouseClick(findChild(dialog.contentItem, "showKeyButton"))
        compare(field("apiKey").echoMode, TextInput.Normal)

        const typeInto = (name, text) => {
            mouseClick(field(name))
            field(name).selectAll()
            keyClick(Qt.Key_Delete)
            typeText(text)
        }
        typeInto("displayName", "Local")
        typeInto("modelName", "llama")
        typeInto("baseUrl", "http://localhost:8080/v1")
        typeInto("apiKey", "sk-local")

        const cases = [
            ["temperature", "-0.1", "settings.ai_models.model_info.temperature_error"],
            ["temperature", "1.1", "settings.ai_models.model_info.temperature_error"],
            ["temperature", "", "common.errors.required"],
            ["maxTokens", "0", "settings.ai_models.model_info.max_tokens_error"],
            ["maxTokens", "1.5", "settings.ai_models.model_info.max_tokens_error"],
        ]
        for (const [name, value, key] of cases) {
            typeInto(name, value)
            mouseClick(findChild(dialog.footer, "submitModelButton"))
            compare(error(name).text, qsTr(key), name + "=" + value)
            verify(dialog.visible)
            typeInto(name, name === "temperature" ? "0" : "100")
        }
        typeInto("temperature", "1")
        mouseClick(findChild(dialog.footer, "submitModelButton"))
        tryCompare(dialog, "visible", false)
        compare(page.pageState.customModels.rowCount(), before + 1)

        const customs = page.pageState.customModels
        const id = customs.data(customs.index(before, 0), Qt.UserRole + 1)
        waitForRendering(page)
        mouseClick(findChild(page, "duplicate_" + id))
        tryCompare(dialog, "opened", true)
        compare(dialog.title, qsTr("settings.ai_models.edit_model"))
        compare(field("displayName").text, "Local Copy")
        compare(findChild(dialog.footer, "submitModelButton").text, qsTr("settings.ai_models.add_model"))
        compare(field("apiKey").echoMode, TextInput.Password, "masked again on each opening")
        mouseClick(findChild(dialog.footer, "submitModelButton"))
        tryCompare(dialog, "visible", false)
        compare(customs.rowCount(), before + 2)
        const copyId = customs.data(customs.index(before + 1, 0), Qt.UserRole + 1)
        verify(copyId !== id)
        compare(customs.data(customs.index(before, 0), Qt.UserRole + 2), "Local")

        waitForRendering(page)
        mouseClick(findChild(page, "delete_" + copyId))
        tryCompare(page.deleteDialog, "opened", true)
        mouseClick(findChild(page.deleteDialog.footer, "confirmDeleteButton"))
        tryCompare(page.deleteDialog, "visible", false)
        compare(customs.rowCount(), before + 1)
    }

    function test_modelDialogAsksTheProviderOnlyWithAnAddressAndAKeyOrALocalServer() {
        const page = createTemporaryObject(modelsComponent, root)
        page.pageState.beginAdd()
        page.modelDialog.open()
        tryCompare(page.modelDialog, "opened", true)
        const content = page.modelDialog.contentItem
        const fetch = findChild(content, "fetchModelsButton")
        const test = findChild(content, "testModelButton")
        verify(!fetch.enabled)
        verify(!test.enabled)
        page.pageState.baseUrl = "https://api.example.com/v1"
        verify(!fetch.enabled, "a remote address needs a key")
        page.pageState.apiKey = "sk-1"
        verify(fetch.enabled)
        verify(!test.enabled, "the test reply needs a model id")
        page.pageState.modelName = "gpt-4o"
        verify(test.enabled)

        mouseClick(findChild(content, "localServerButton"))
        const menu = page.modelDialog.localServerMenu
        tryCompare(menu, "opened", true)
        compare(menu.count, 4)
        mouseClick(menu.itemAt(0))
        tryCompare(menu, "visible", false)
        compare(findChild(content, "field_baseUrl").text, "http://localhost:11434/v1")
        compare(findChild(content, "field_apiKey").text, "")
        compare(findChild(content, "field_apiKey").placeholderText,
                qsTr("settings.ai_models.model_info.api_key_optional_hint"))
        // The list is asked for at once; nothing listens there, which is told in the dialog.
        verify(page.pageState.fetchStatus !== "idle")
        tryCompare(page.pageState, "fetchStatus", "failed", 15000)
        const status = findChild(content, "fetchStatusLabel")
        verify(status.visible)
        compare(status.text, page.pageState.fetchError)
        verify(!findChild(content, "fetchedModelsCombo").visible)

        verify(!findChild(content, "field_accountId").parent.parent.visible)
        page.pageState.providerIndex = page.pageState.providerKeys.indexOf("settings.ai_models.providers.cloudflare")
        verify(findChild(content, "field_accountId").parent.parent.visible)
        page.modelDialog.close()
        tryCompare(page.pageState, "fetchStatus", "idle")
    }

    function test_urlHelpFillsTheBaseUrl() {
        const page = createTemporaryObject(modelsComponent, root)
        page.pageState.beginAdd()
        page.pageState.providerIndex = 2
        page.modelDialog.open()
        tryCompare(page.modelDialog, "opened", true)
        mouseClick(findChild(page.modelDialog.contentItem, "urlHelpButton"))
        const help = page.modelDialog.urlHelp
        tryCompare(help, "opened", true)
        mouseClick(findChild(help.contentItem, "useExampleUrlButton"))
        tryCompare(help, "visible", false)
        verify(page.pageState.baseUrl.endsWith("/v1"))
        compare(findChild(page.modelDialog.contentItem, "field_baseUrl").text, page.pageState.baseUrl)
        page.modelDialog.close()
    }

    function test_thinkingBudgetFieldOnlyForKindsThatTakeOne() {
        const page = createTemporaryObject(modelsComponent, root)
        page.pageState.beginAdd()
        page.modelDialog.open()
        tryCompare(page.modelDialog, "opened", true)
        const budget = findChild(page.modelDialog.contentItem, "field_thinkingBudget")
        const keys = page.pageState.providerKeys
        for (const [kind, shown] of [["openai", false], ["claude", true], ["deepseek", false], ["gemini", true]]) {
            page.pageState.providerIndex = keys.indexOf("settings.ai_models.providers." + kind)
            compare(budget.visible, shown, kind)
        }
        mouseClick(budget)
        typeText("-1")
        compare(page.pageState.thinkingBudget, "-1")
        mouseClick(findChild(page.modelDialog.footer, "submitModelButton"))
        compare(findChild(page.modelDialog.contentItem, "error_thinkingBudget").text,
                qsTr("settings.ai_models.model_info.thinking_budget_error"))
        page.modelDialog.close()
    }

    // The box follows what the kind usually does until the user says otherwise.
    function test_visionBoxFollowsTheKindUntilTicked() {
        const page = createTemporaryObject(modelsComponent, root)
        page.pageState.beginAdd()
        page.modelDialog.open()
        tryCompare(page.modelDialog, "opened", true)
        const box = findChild(page.modelDialog.contentItem, "visionCheck")
        const keys = page.pageState.providerKeys
        page.pageState.providerIndex = keys.indexOf("settings.ai_models.providers.openai")
        verify(!box.checked)
        page.pageState.providerIndex = keys.indexOf("settings.ai_models.providers.claude")
        verify(box.checked)
        mouseClick(box)
        verify(!box.checked)
        compare(page.pageState.vision, false)
        page.pageState.providerIndex = keys.indexOf("settings.ai_models.providers.gemini")
        verify(!box.checked, "the user's word stays")
        page.modelDialog.close()
    }

    // App settings and about

    function test_languageAndDarkModeApplyAtOnce() {
        const page = createTemporaryObject(appComponent, root)
        const combo = findChild(page, "languageCombo")
        const start = I18n.currentLocale
        compare(combo.displayText.indexOf(qsTr("settings.general.language.locales." + start)) >= 0, true)
        combo.activated(3) // de_DE
        compare(I18n.currentLocale, "de_DE")
        tryVerify(() => combo.displayText.indexOf(I18n.text("settings.general.language.locales.de_DE")) >= 0)
        combo.activated(0)
        compare(I18n.currentLocale, "en_US")
        I18n.changeLocale(start)

        const dark = findChild(page, "darkModeSwitch")
        const wasDark = Theme.isDarkMode
        mouseClick(dark)
        compare(Theme.isDarkMode, !wasDark)
        compare(dark.checked, Theme.isDarkMode)
        mouseClick(dark)
        compare(Theme.isDarkMode, wasDark)
    }

    function test_schemesShowNamesAndLanguageNamesFit() {
        const page = createTemporaryObject(appComponent, root)
        const schemes = findChild(page, "schemeCombo")
        const current = Theme.currentScheme
        compare(schemes.currentValue, current)
        verify(schemes.displayText !== current || current === "material", "a name, not the id")
        schemes.activated(Theme.schemes.indexOf("sanJuanBlue"))
        compare(Theme.currentScheme, "sanJuanBlue")
        compare(schemes.displayText, "San Juan Blue")
        Theme.setScheme(current)

        // The widest language name of every language fits without eliding.
        const languages = findChild(page, "languageCombo")
        const metrics = Qt.createQmlObject("import QtQuick; TextMetrics {}", page)
        metrics.font = languages.font
        const start = I18n.currentLocale
        for (const code of ["de_DE", "pt_BR", "fr_FR", "en_US"]) {
            languages.activated(languages.indexOfValue(code))
            for (const item of languages.model) {
                metrics.text = item.label
                verify(metrics.advanceWidth <= languages.contentItem.width + 1,
                       code + ": " + item.label + " fits")
            }
        }
        I18n.changeLocale(start)
    }

    function test_idleTimeOutIsStoredFromTheSpinBox() {
        const page = createTemporaryObject(appComponent, root)
        const spin = findChild(page, "idleTimeoutSpin")
        const start = spin.value
        verify(start >= 1 && start < 3600)
        compare(spin.to, 3600)
        spin.forceActiveFocus()
        keyClick(Qt.Key_Up)
        compare(spin.value, start + 1)
        const again = createTemporaryObject(appComponent, root)
        compare(findChild(again, "idleTimeoutSpin").value, start + 1)
        keyClick(Qt.Key_Down)
        compare(spin.value, start)
    }

    // Stored when the field is left; an emptied field stays empty (sends none).
    function test_systemPromptIsStoredWhenTheFieldIsLeft() {
        const page = createTemporaryObject(appComponent, root)
        const field = findChild(page, "systemPromptField")
        compare(field.text, "You are a helpful assistant.")
        compare(field.textFormat, TextEdit.PlainText)
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_B)
        keyClick(Qt.Key_E)
        const storedText = () => findChild(createTemporaryObject(appComponent, root),
                                           "systemPromptField").text
        compare(storedText(), "You are a helpful assistant.", "nothing stored while typing")
        field.focus = false
        compare(storedText(), "be")
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        field.focus = false
        compare(storedText(), "")
        field.text = "You are a helpful assistant."
        field.editingFinished()
        compare(storedText(), "You are a helpful assistant.")
    }

    function test_aboutShowsTheFixedVersionAndReportsTheUpdateCheck() {
        clearNotices()
        const page = createTemporaryObject(aboutComponent, root)
        compare(findChild(page, "versionLabel").text, qsTr("settings.about.version") + " 1.0.0")
        findChild(page, "copyButton_contact_us").clicked()
        compare(clipboard.text(), qsTr("settings.about.contact_us.content"))
        verify(!findChild(page, "copyButton_features").visible)
        const shown = []
        const collect = () => {
            if (Notices.showing)
                shown.push(Notices.message)
        }
        Notices.currentChanged.connect(collect)
        findChild(page, "checkUpdateButton").clicked() // below the fold
        compare(Notices.message, qsTr("settings.about.checking_update"))
        tryVerify(() => shown.length === 2, 6000)
        Notices.currentChanged.disconnect(collect)
        compare(shown, [qsTr("settings.about.checking_update"), qsTr("settings.about.latest_version")])
    }
}
