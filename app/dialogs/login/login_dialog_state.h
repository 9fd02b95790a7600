#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <QtQml/qqmlregistration.h>
#include <exception>

class AuthService;

// The login dialog: sign in, sign up or ask for a password-reset e-mail.
// Field messages are translation keys (the view translates them); the error
// message is translated already, with the backend's own text on a line below.
class LoginDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool signInMode READ isSignInMode NOTIFY signInModeChanged)
    Q_PROPERTY(bool passwordHidden READ isPasswordHidden WRITE setPasswordHidden NOTIFY
                   passwordHiddenChanged)
    Q_PROPERTY(
        bool termsAccepted READ isTermsAccepted WRITE setTermsAccepted NOTIFY termsAcceptedChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString termsUrl READ termsUrl CONSTANT)
    Q_PROPERTY(QString privacyUrl READ privacyUrl CONSTANT)

public:
    explicit LoginDialogState(QObject *parent = nullptr);

    // The service this dialog talks to; the process-wide one unless set.
    void setAuthService(AuthService *auth);
    AuthService *authService() const;

    bool isAvailable() const;
    bool isLoading() const { return m_loading; }
    bool isSignInMode() const { return m_signInMode; }
    bool isPasswordHidden() const { return m_passwordHidden; }
    void setPasswordHidden(bool hidden);
    bool isTermsAccepted() const { return m_termsAccepted; }
    void setTermsAccepted(bool accepted);
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }
    QString errorMessage() const { return m_errorMessage; }
    QString termsUrl() const;
    QString privacyUrl() const;

    // A fresh dialog: sign-in mode, the last signed-in e-mail filled in.
    Q_INVOKABLE void open();
    // Flips between sign-in and sign-up and clears the error message.
    Q_INVOKABLE void switchMode();
    Q_INVOKABLE void submit();
    // Checks the e-mail before a reset; asks the view to confirm when it is fine.
    Q_INVOKABLE void askForResetPassword();
    Q_INVOKABLE void resetPassword();
    // The user read the sign-up notice: back to sign-in with the e-mail kept.
    Q_INVOKABLE void acknowledgeSignUp();

    // The agreement text before "{{terms}}" and between it and "{{privacy}}".
    Q_INVOKABLE static QStringList termsPieces(const QString &agreement);
    // A translation key, or "" when the field is fine.
    static QString validateEmail(const QString &email);
    static QString validatePassword(const QString &password);
    static bool isValidEmail(const QString &email);
    // What the user is told for a failed request: the text of a failure the
    // backend names, else the summary `summaryKey` over the backend's own text.
    static QString localizedErrorMessage(const std::exception &error, const char *summaryKey);

    // The running request, for tests that wait for it.
    QCoro::Task<void> submitTask();
    QCoro::Task<void> resetTask();

signals:
    void availableChanged();
    void loadingChanged();
    void signInModeChanged();
    void passwordHiddenChanged();
    void termsAcceptedChanged();
    void emailChanged();
    void passwordChanged();
    void fieldErrorsChanged();
    void errorMessageChanged();
    // Signed in: the dialog closes with the result true.
    void signedIn();
    void signUpSucceeded();
    void resetConfirmationRequested();
    void snackbar(const QString &title, const QString &message, bool isError);

private:
    bool validateFields();
    void setLoading(bool loading);
    void setSignInMode(bool signInMode);
    void setErrorMessage(const QString &message);
    void clearErrors();
    QString typedEmail() const;

    QPointer<AuthService> m_auth;
    bool m_useShared = true;
    bool m_loading = false;
    bool m_signInMode = true;
    bool m_passwordHidden = true;
    bool m_termsAccepted = false;
    QString m_email;
    QString m_password;
    QString m_emailError;
    QString m_passwordError;
    QString m_errorMessage;
};
