import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material as MaterialStyle
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Login
import Verbisle.Notices
import Verbisle.Account

// The account page of the settings: who is signed in, sign-in and sign-out,
// e-mail and password changes and account deletion.
Item {
    id: page
    objectName: "userProfilePage"

    readonly property alias profileState: profile
    readonly property alias loginDialog: loginDialog
    // The account was deleted: the app goes back to its start page.
    signal returnToStartRequested()

    UserProfileState {
        id: profile
        onSnackbar: (title, message, isError) => Notices.show(title, message, isError)
        onReturnToStart: {
            changeEmailDialog.close()
            changePasswordDialog.close()
            deleteConfirm.close()
            deletePasswordDialog.close()
            page.returnToStartRequested()
        }
    }

    LoginDialog {
        id: loginDialog
        onFinished: ok => { if (ok) profile.refresh() }
    }

    component SectionHeader: Label {
        Layout.topMargin: 16
        font.pixelSize: 14
        font.bold: true
        color: Theme.primary
    }

    component AccountRow: ItemDelegate {
        id: row
        property string glyph
        property string heading
        property string detail
        property color iconColor: Theme.onSurfaceVariant
        Layout.fillWidth: true
        contentItem: RowLayout {
            spacing: 16
            // Material's disabled look, which the fixed colours below would hide.
            opacity: row.enabled ? 1 : 0.38
            Label {
                font.family: "Verbisle Icons"
                font.pixelSize: 24
                color: row.iconColor
                text: row.glyph
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    font.pixelSize: 15
                    text: row.heading
                    color: Theme.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    text: row.detail
                    color: Theme.onSurfaceVariant
                }
            }
            Label {
                font.family: "Verbisle Icons"
                font.pixelSize: 20
                color: Theme.onSurfaceVariant
                text: "chevron_right"
            }
        }
    }

    // One text field of a form with its message underneath.
    component FormField: ColumnLayout {
        id: field
        property alias text: input.text
        property alias placeholder: input.placeholderText
        property alias echoMode: input.echoMode
        property alias inputHints: input.inputMethodHints
        property string error
        Layout.fillWidth: true
        spacing: 2
        TextField {
            id: input
            objectName: "fieldInput"
            Layout.fillWidth: true
            // An error about what the user is changing is out of date.
            onTextEdited: field.error = ""
        }
        Label {
            visible: parent.error !== ""
            color: Theme.error
            font.pixelSize: 12
            text: parent.error === "" ? "" : qsTr(parent.error)
        }
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 8

            Label {
                Layout.leftMargin: 24
                Layout.topMargin: 24
                font.pixelSize: 22
                font.bold: true
                text: qsTr("settings.userpage.title")
            }

            Label {
                objectName: "pageNotAvailable"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                visible: !profile.available
                wrapMode: Text.Wrap
                color: Theme.error
                text: qsTr("auth.not_available")
            }

            Pane {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                padding: 16
                background: Rectangle {
                    radius: 12
                    color: Theme.surfaceVariant
                }
                RowLayout {
                    anchors.fill: parent
                    spacing: 16
                    Rectangle {
                        width: 56
                        height: 56
                        radius: 28
                        color: Theme.primary
                        Label {
                            anchors.centerIn: parent
                            text: qsTr("settings.userpage.avatar")
                            font.pixelSize: 18
                            font.bold: true
                            color: Theme.onPrimary
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label {
                            text: qsTr("settings.userpage.user_name")
                            font.pixelSize: 17
                            font.bold: true
                            color: Theme.onSurfaceVariant
                        }
                        Label {
                            objectName: "accountEmail"
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            color: Theme.onSurfaceVariant
                            text: profile.email !== "" ? profile.email : qsTr("settings.userpage.not_logged_in")
                            textFormat: Text.PlainText
                        }
                    }
                    Button {
                        objectName: "accountButton"
                        highlighted: !profile.signedIn
                        enabled: profile.available
                        text: profile.signedIn ? qsTr("settings.userpage.logout")
                                               : qsTr("settings.userpage.sign_in_register")
                        onClicked: profile.signedIn ? signOutConfirm.open() : loginDialog.open()
                    }
                }
            }

            Label {
                objectName: "notRemembered"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                visible: profile.signedIn && !profile.sessionRemembered
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
                text: qsTr("settings.userpage.session_not_remembered")
            }

            SectionHeader {
                Layout.leftMargin: 24
                text: qsTr("settings.userpage.account_security")
            }
            AccountRow {
                objectName: "changePasswordRow"
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                glyph: "lock"
                heading: qsTr("settings.userpage.change_password")
                detail: qsTr("settings.userpage.change_password_description")
                enabled: profile.signedIn
                onClicked: changePasswordDialog.open()
            }
            AccountRow {
                objectName: "changeEmailRow"
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                glyph: "email"
                heading: qsTr("settings.userpage.change_email")
                detail: qsTr("settings.userpage.change_email_description")
                enabled: profile.signedIn
                onClicked: changeEmailDialog.open()
            }

            SectionHeader {
                Layout.leftMargin: 24
                visible: profile.signedIn
                text: qsTr("settings.userpage.account_operations")
            }
            AccountRow {
                objectName: "deleteAccountRow"
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.bottomMargin: 24
                visible: profile.signedIn
                glyph: "delete_forever"
                iconColor: Theme.error
                heading: qsTr("settings.userpage.delete_account")
                detail: qsTr("settings.userpage.delete_account_description")
                onClicked: deleteConfirm.open()
            }
        }
    }

    Dialog {
        id: signOutConfirm
        objectName: "signOutConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 400
        modal: true
        title: qsTr("settings.userpage.confirm_sign_out")
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("settings.userpage.confirm_sign_out_message")
        }
        footer: DialogButtonBox {
            Button { text: qsTr("common.actions.cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
            Button { text: qsTr("settings.userpage.sign_out"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole } // qmllint disable type
        }
        onAccepted: profile.signOut()
    }

    Dialog {
        id: changeEmailDialog
        objectName: "changeEmailDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("settings.userpage.change_email")
        function confirm() {
            const errors = profile.validateChangeEmail(emailPassword.text, newEmail.text)
            emailPassword.error = errors.password // qmllint disable type
            newEmail.error = errors.email
            if (errors.password !== "" || errors.email !== "")
                return
            close()
            profile.changeEmail(newEmail.text, emailPassword.text)
        }
        onAboutToShow: {
            emailPassword.text = ""
            emailPassword.error = ""
            newEmail.text = ""
            newEmail.error = ""
        }
        ColumnLayout {
            anchors.fill: parent
            FormField {
                id: emailPassword
                objectName: "emailPasswordField"
                placeholder: qsTr("settings.userpage.current_password")
                echoMode: TextInput.Password
            }
            FormField {
                id: newEmail
                objectName: "newEmailField"
                placeholder: qsTr("settings.userpage.new_email")
                inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            }
        }
        footer: DialogButtonBox {
            Button { text: qsTr("common.actions.cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
            Button { objectName: "confirmButton"; text: qsTr("common.actions.confirm"); flat: true; onClicked: changeEmailDialog.confirm() }
        }
    }

    Dialog {
        id: changePasswordDialog
        objectName: "changePasswordDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("settings.userpage.change_password")
        function confirm() {
            const errors = profile.validateChangePassword(currentPassword.text, newPassword.text,
                                                          confirmPassword.text)
            currentPassword.error = errors.current // qmllint disable type
            newPassword.error = errors["new"]
            confirmPassword.error = errors.confirm
            if (errors.current !== "" || errors["new"] !== "" || errors.confirm !== "")
                return
            close()
            profile.changePassword(currentPassword.text, newPassword.text)
        }
        onAboutToShow: {
            for (const field of [currentPassword, newPassword, confirmPassword]) {
                field.text = ""
                field.error = ""
            }
        }
        ColumnLayout {
            anchors.fill: parent
            FormField {
                id: currentPassword
                objectName: "currentPasswordField"
                placeholder: qsTr("settings.userpage.current_password")
                echoMode: TextInput.Password
            }
            FormField {
                id: newPassword
                objectName: "newPasswordField"
                placeholder: qsTr("settings.userpage.new_password")
                echoMode: TextInput.Password
            }
            FormField {
                id: confirmPassword
                objectName: "confirmPasswordField"
                placeholder: qsTr("settings.userpage.confirm_password")
                echoMode: TextInput.Password
            }
        }
        footer: DialogButtonBox {
            Button { text: qsTr("common.actions.cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
            Button { objectName: "confirmButton"; text: qsTr("common.actions.confirm"); flat: true; onClicked: changePasswordDialog.confirm() }
        }
    }

    Dialog {
        id: deleteConfirm
        objectName: "deleteConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        modal: true
        title: qsTr("settings.userpage.delete_account")
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("settings.userpage.confirm_delete_account")
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.italic: true
                font.pixelSize: 12
                text: qsTr("settings.userpage.delete_account_local_data_notice")
            }
        }
        footer: DialogButtonBox {
            Button { text: qsTr("common.actions.cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
            Button {
                text: qsTr("common.actions.confirm")
                flat: true
                MaterialStyle.Material.foreground: Theme.error
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            }
        }
        onAccepted: deletePasswordDialog.open()
    }

    Dialog {
        id: deletePasswordDialog
        objectName: "deletePasswordDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("settings.userpage.delete_account")
        function confirm() {
            deletePassword.error = profile.validatePassword(deletePassword.text)
            if (deletePassword.error !== "")
                return
            close()
            profile.deleteAccount(deletePassword.text)
        }
        onAboutToShow: {
            deletePassword.text = ""
            deletePassword.error = ""
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("settings.userpage.delete_account_description")
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                font.italic: true
                font.pixelSize: 12
                text: qsTr("settings.userpage.delete_account_local_data_notice")
            }
            FormField {
                id: deletePassword
                objectName: "deletePasswordField"
                placeholder: qsTr("settings.userpage.current_password")
                echoMode: TextInput.Password
            }
        }
        footer: DialogButtonBox {
            Button { text: qsTr("common.actions.cancel"); flat: true; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
            Button {
                objectName: "confirmButton"
                text: qsTr("common.actions.confirm")
                flat: true
                MaterialStyle.Material.foreground: Theme.error
                onClicked: deletePasswordDialog.confirm()
            }
        }
    }

    // The modal notice shown while a change is being made.
    Popup {
        objectName: "progressNotice"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: profile.progressText !== ""
        padding: 24
        background: Rectangle { radius: 12; color: Theme.surface }
        contentItem: RowLayout {
            spacing: 16
            BusyIndicator { running: true }
            Label { text: profile.progressText }
        }
    }
}
