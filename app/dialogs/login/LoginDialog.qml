import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Verbisle.Controllers
import Verbisle.Notices
import Verbisle.Login

// Sign in, sign up or ask for a password-reset e-mail. Opened with open();
// `finished(ok)` tells the opener whether somebody signed in.
Dialog {
    id: dialog
    objectName: "loginDialog"

    // True once a sign-in succeeded; the opener refreshes on it.
    property bool succeeded: false
    readonly property alias formState: loginState
    signal finished(bool ok)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 450
    modal: true
    focus: true
    padding: 24
    topPadding: 16
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        color: Theme.surface
        radius: 16
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300; easing.type: Easing.InQuad }
    }

    onAboutToShow: {
        succeeded = false
        form.opacity = 1
        loginState.open()
        emailField.forceActiveFocus()
    }
    onClosed: finished(succeeded)

    LoginDialogState {
        id: loginState
        onSignedIn: {
            dialog.succeeded = true
            dialog.close()
        }
        onSignUpSucceeded: signUpSuccess.open()
        onResetConfirmationRequested: resetConfirm.open()
        onSnackbar: (title, message, isError) => Notices.show(title, message, isError)
    }

    SequentialAnimation {
        id: modeSwitch
        NumberAnimation { target: form; property: "opacity"; to: 0; duration: 300; easing.type: Easing.InQuad }
        ScriptAction { script: loginState.switchMode() }
        NumberAnimation { target: form; property: "opacity"; to: 1; duration: 300; easing.type: Easing.InQuad }
    }

    contentItem: Item {
        implicitHeight: form.implicitHeight

        ColumnLayout {
            id: form
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 12

            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                font.family: "Verbisle Icons"
                font.pixelSize: 48
                color: Theme.primary
                text: loginState.signInMode ? "login" : "person_add"
            }

            Label {
                objectName: "loginTitle"
                Layout.alignment: Qt.AlignHCenter
                font.pixelSize: 22
                font.bold: true
                text: loginState.signInMode ? qsTr("auth.login.title") : qsTr("auth.signup.title")
            }

            Label {
                objectName: "notAvailable"
                Layout.fillWidth: true
                visible: !loginState.available
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.error
                text: qsTr("auth.not_available")
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    font.family: "Verbisle Icons"
                    font.pixelSize: 22
                    color: Theme.onSurfaceVariant
                    text: "email"
                }
                TextField {
                    id: emailField
                    objectName: "emailField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("auth.login.email")
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    text: loginState.email
                    onTextEdited: loginState.email = text
                    onAccepted: loginState.submit()
                }
            }
            Label {
                objectName: "emailError"
                Layout.leftMargin: 30
                visible: loginState.emailError !== ""
                color: Theme.error
                font.pixelSize: 12
                text: loginState.emailError === "" ? "" : qsTr(loginState.emailError)
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    font.family: "Verbisle Icons"
                    font.pixelSize: 22
                    color: Theme.onSurfaceVariant
                    text: "lock"
                }
                TextField {
                    id: passwordField
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("auth.login.password")
                    echoMode: loginState.passwordHidden ? TextInput.Password : TextInput.Normal
                    text: loginState.password
                    onTextEdited: loginState.password = text
                    onAccepted: loginState.submit()
                }
                ToolButton {
                    objectName: "togglePassword"
                    font.family: "Verbisle Icons"
                    font.pixelSize: 20
                    font.capitalization: Font.MixedCase
                    text: loginState.passwordHidden ? "visibility_off" : "visibility"
                    onClicked: loginState.passwordHidden = !loginState.passwordHidden
                }
            }
            Label {
                objectName: "passwordError"
                Layout.leftMargin: 30
                visible: loginState.passwordError !== ""
                color: Theme.error
                font.pixelSize: 12
                text: loginState.passwordError === "" ? "" : qsTr(loginState.passwordError)
            }

            Label {
                objectName: "errorMessage"
                Layout.fillWidth: true
                visible: loginState.errorMessage !== ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.error
                text: loginState.errorMessage
                textFormat: Text.PlainText
            }

            RowLayout {
                Layout.fillWidth: true
                visible: !loginState.signInMode
                spacing: 0
                CheckBox {
                    objectName: "termsBox"
                    checked: loginState.termsAccepted
                    onToggled: loginState.termsAccepted = checked
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.StyledText
                    linkColor: Theme.primary
                    readonly property var pieces: loginState.termsPieces(qsTr("auth.signup.terms_agreement"))
                    function escaped(s) {
                        return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                    }
                    text: escaped(pieces[0]) + "<a href=\"terms\">" + escaped(qsTr("auth.signup.terms_of_service"))
                          + "</a>" + escaped(pieces[1]) + "<a href=\"privacy\">"
                          + escaped(qsTr("auth.signup.privacy_policy")) + "</a>"
                    onLinkActivated: link => {
                        const url = link === "terms" ? loginState.termsUrl : loginState.privacyUrl
                        if (url !== "")
                            Qt.openUrlExternally(url)
                    }
                    HoverHandler { cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor }
                }
            }

            Button {
                id: submitButton
                objectName: "submitButton"
                Layout.fillWidth: true
                Layout.topMargin: 4
                highlighted: true
                enabled: !loginState.loading
                text: loginState.signInMode ? qsTr("auth.login.sign_in") : qsTr("auth.signup.submit")
                contentItem: Item {
                    implicitHeight: 24
                    Label {
                        anchors.centerIn: parent
                        visible: !loginState.loading
                        text: submitButton.text
                        color: Theme.onPrimary
                        font.bold: true
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        running: loginState.loading
                        visible: running
                    }
                }
                onClicked: loginState.submit()
            }

            Button {
                objectName: "modeButton"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                enabled: !loginState.loading
                text: loginState.signInMode ? qsTr("auth.login.no_account") : qsTr("auth.signup.has_account")
                onClicked: modeSwitch.start()
            }

            Button {
                objectName: "forgotButton"
                Layout.alignment: Qt.AlignHCenter
                visible: loginState.signInMode
                flat: true
                enabled: !loginState.loading
                text: qsTr("auth.login.forgot_password")
                onClicked: loginState.askForResetPassword()
            }
        }

        ToolButton {
            objectName: "closeButton"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: -8
            anchors.rightMargin: -12
            font.family: "Verbisle Icons"
            font.pixelSize: 20
            font.capitalization: Font.MixedCase
            text: "close"
            ToolTip.visible: hovered
            ToolTip.text: qsTr("auth.login.close")
            onClicked: {
                dialog.succeeded = false
                dialog.close()
            }
        }
    }

    Dialog {
        id: signUpSuccess
        objectName: "signUpSuccess"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 400
        modal: true
        closePolicy: Popup.NoAutoClose
        title: qsTr("auth.login.sign_up_success_title")
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("auth.login.sign_up_success_message")
        }
        footer: DialogButtonBox {
            Button {
                text: qsTr("auth.login.ok")
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            }
        }
        onAccepted: loginState.acknowledgeSignUp()
    }

    Dialog {
        id: resetConfirm
        objectName: "resetConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 400
        modal: true
        title: qsTr("auth.login.reset_password.confirm_title")
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("auth.login.reset_password.confirm_message")
        }
        footer: DialogButtonBox {
            Button {
                text: qsTr("common.actions.cancel")
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
            }
            Button {
                text: qsTr("common.actions.confirm")
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole // qmllint disable type
            }
        }
        onAccepted: loginState.resetPassword()
    }
}
