import QtQuick
import QtQuick.Controls
import QtTest
import Verbisle.Account
import Verbisle.Login
import Verbisle.Notices
import Verbisle.Settings

// The account page and the login dialog in a build without an account
// backend: forms check their fields and nothing is sent.
TestCase {
    id: testCase
    name: "Account"
    when: windowShown
    visible: true
    width: 900
    height: 800

    Component {
        id: pageComponent
        UserProfilePage {
            width: 700
            height: 700
        }
    }

    Component {
        id: loginComponent
        LoginDialog {}
    }

    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Backspace)
        for (const ch of text)
            keyClick(ch)
    }

    function openLogin() {
        const dialog = createTemporaryObject(loginComponent, testCase)
        dialog.open()
        tryCompare(dialog, "opened", true)
        return dialog
    }

    function test_signedOutPage() {
        const page = createTemporaryObject(pageComponent, testCase)
        verify(page, "the page loads without required properties")
        compare(findChild(page, "accountEmail").text, qsTr("settings.userpage.not_logged_in"))
        compare(findChild(page, "accountButton").text, qsTr("settings.userpage.sign_in_register"))
        compare(findChild(page, "deleteAccountRow").visible, false)
        compare(findChild(page, "pageNotAvailable").visible, true)
        compare(findChild(page, "pageNotAvailable").text, qsTr("auth.not_available"))
        // The change rows are disabled while signed out.
        compare(findChild(page, "changePasswordRow").enabled, false)
        compare(findChild(page, "changeEmailRow").enabled, false)
        mouseClick(findChild(page, "changePasswordRow"))
        mouseClick(findChild(page, "changeEmailRow"))
        wait(50)
        compare(findChild(page, "changePasswordDialog").visible, false)
        compare(findChild(page, "changeEmailDialog").visible, false)
    }

    function test_loginValidation_data() {
        return [
            { tag: "empty", email: "", password: "",
              emailError: "auth.login.validation.email_required",
              passwordError: "auth.login.validation.password_required" },
            { tag: "bad address, short password", email: "ada@example", password: "12345",
              emailError: "auth.login.validation.email_invalid",
              passwordError: "auth.login.validation.password_length" },
            { tag: "six characters pass", email: "ada@example.org", password: "123456",
              emailError: "", passwordError: "" },
        ]
    }

    function test_loginValidation(data) {
        const dialog = openLogin()
        typeInto(findChild(dialog.contentItem, "emailField"), data.email)
        typeInto(findChild(dialog.contentItem, "passwordField"), data.password)
        mouseClick(findChild(dialog.contentItem, "submitButton"))
        const emailError = findChild(dialog.contentItem, "emailError")
        const passwordError = findChild(dialog.contentItem, "passwordError")
        compare(emailError.visible, data.emailError !== "")
        compare(passwordError.visible, data.passwordError !== "")
        if (data.emailError !== "")
            compare(emailError.text, qsTr(data.emailError))
        if (data.passwordError !== "")
            compare(passwordError.text, qsTr(data.passwordError))
        // Valid fields reach the request, which this build cannot make.
        const error = findChild(dialog.contentItem, "errorMessage")
        compare(error.visible, data.emailError === "" && data.passwordError === "")
        if (error.visible)
            compare(error.text, qsTr("auth.not_available"))
        verify(dialog.opened)
    }

    function test_loginFlows() {
        const dialog = openLogin()
        compare(findChild(dialog.contentItem, "loginTitle").text, qsTr("auth.login.title"))
        // Forgot-password with no address asks for one and no confirmation.
        typeInto(findChild(dialog.contentItem, "emailField"), "")
        mouseClick(findChild(dialog.contentItem, "forgotButton"))
        compare(findChild(dialog.contentItem, "errorMessage").text,
                qsTr("auth.login.reset_password.email_required"))
        compare(findChild(dialog, "resetConfirm").visible, false)
        typeInto(findChild(dialog.contentItem, "emailField"), "ada@example.org")
        mouseClick(findChild(dialog.contentItem, "forgotButton"))
        tryCompare(findChild(dialog, "resetConfirm"), "visible", true)
        findChild(dialog, "resetConfirm").reject()
        tryCompare(findChild(dialog, "resetConfirm"), "visible", false)

        // Sign-up needs the terms.
        mouseClick(findChild(dialog.contentItem, "modeButton"))
        tryCompare(findChild(dialog.contentItem, "loginTitle"), "text", qsTr("auth.signup.title"))
        compare(findChild(dialog.contentItem, "errorMessage").visible, false)
        typeInto(findChild(dialog.contentItem, "passwordField"), "abcdef")
        while (Notices.showing)
            Notices.dismiss()
        mouseClick(findChild(dialog.contentItem, "submitButton"))
        tryCompare(Notices, "showing", true)
        compare(Notices.message, qsTr("auth.signup.terms_required"))
        compare(Notices.isError, true)

        // The eye button shows the password.
        const password = findChild(dialog.contentItem, "passwordField")
        compare(password.echoMode, TextInput.Password)
        mouseClick(findChild(dialog.contentItem, "togglePassword"))
        compare(password.echoMode, TextInput.Normal)

        const finished = signalSpy.createObject(testCase, { target: dialog, signalName: "finished" })
        mouseClick(findChild(dialog.contentItem, "closeButton"))
        tryCompare(finished, "count", 1)
        compare(finished.signalArguments[0][0], false)
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }

    function test_changeEmailPattern_data() {
        return [
            { tag: "two-letter end", email: "ada@example.co", error: "" },
            { tag: "four-letter end", email: "a.b-c@mail.example.info", error: "" },
            { tag: "no dot", email: "ada@localhost", error: "settings.userpage.invalid_email" },
            { tag: "five-letter end", email: "ada@example.abcde", error: "settings.userpage.invalid_email" },
            { tag: "empty", email: "", error: "settings.userpage.email_required" },
        ]
    }

    function test_changeEmailPattern(data) {
        const page = createTemporaryObject(pageComponent, testCase)
        const dialog = findChild(page, "changeEmailDialog")
        dialog.open()
        tryCompare(dialog, "opened", true)
        const password = findChild(dialog.contentItem, "emailPasswordField")
        const email = findChild(dialog.contentItem, "newEmailField")
        email.text = data.email
        mouseClick(findChild(dialog.footer, "confirmButton"))
        compare(password.error, "settings.userpage.password_required")
        compare(email.error, data.error)
        compare(dialog.visible, true, "a form with a failing field stays open")
        // Typing clears the error about that field only.
        typeInto(findChild(password, "fieldInput"), "x")
        compare(password.error, "")
        compare(email.error, data.error)
    }

    Component {
        id: settingsComponent
        SettingsDialog {}
    }

    function test_deletedAccountClosesEveryDialog() {
        const settings = createTemporaryObject(settingsComponent, testCase)
        const back = signalSpy.createObject(testCase, { target: settings, signalName: "returnToStartRequested" })
        settings.openAt(0)
        tryCompare(settings, "opened", true)
        const page = findChild(settings.contentItem, "userProfilePage")
        verify(page)
        const emailDialog = findChild(page, "changeEmailDialog")
        emailDialog.open()
        tryCompare(emailDialog, "opened", true)
        page.profileState.returnToStart()
        tryCompare(settings, "visible", false)
        // The page and its dialogs close with the settings.
        tryVerify(() => emailDialog.visible !== true)
        compare(back.count, 1)
    }

    function test_changePasswordChecks() {
        const page = createTemporaryObject(pageComponent, testCase)
        const dialog = findChild(page, "changePasswordDialog")
        dialog.open()
        tryCompare(dialog, "opened", true)
        const current = findChild(dialog.contentItem, "currentPasswordField")
        const fresh = findChild(dialog.contentItem, "newPasswordField")
        const confirm = findChild(dialog.contentItem, "confirmPasswordField")
        current.text = "old-pass"
        fresh.text = "12345"
        confirm.text = "12345"
        mouseClick(findChild(dialog.footer, "confirmButton"))
        compare(fresh.error, "settings.userpage.password_too_short")
        fresh.text = "123456"
        confirm.text = "123457"
        mouseClick(findChild(dialog.footer, "confirmButton"))
        compare(fresh.error, "")
        compare(confirm.error, "settings.userpage.passwords_do_not_match")
        verify(dialog.visible)
        confirm.text = "123456"
        mouseClick(findChild(dialog.footer, "confirmButton"))
        tryCompare(dialog, "visible", false)
    }
}
