/*
 * Holds the state of the login dialog as QML properties and runs its sign-in, sign-up and
 * password-reset requests as coroutines. Setters emit change signals only when the value actually
 * differs, and editing either field clears stale errors. submitTask validates the fields, checks
 * terms and service availability, and then awaits the AuthService. While it waits, the loading
 * flag blocks a second request. QPointer guards mean that if the dialog or service is destroyed
 * during an await, the rest of the task is skipped. Outcomes are reported through errorMessage or
 * through the signedIn, signUpSucceeded and snackbar signals.
 */
#include "login_dialog_state.h"

#include "app_error.h"
#include "app_setting.h"
#include "auth_error.h"
#include "auth_service.h"
#include "build_settings.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

namespace {

QString translated(const char *key) {
    return QCoreApplication::translate("LoginDialog", key);
}

// Without a configured site the link is empty; a trailing slash is dropped so "site/" and "/terms"
// join as "site/terms".
QString websitePage(const char *path) {
    QString site = QString::fromUtf8(BuildSettings::websiteUrl);
    if (site.isEmpty())
        return QString();
    if (site.endsWith(u'/'))
        site.chop(1);
    return site + QLatin1String(path);
}

} // namespace

LoginDialogState::LoginDialogState(QObject *parent)
    : QObject(parent) {}

void LoginDialogState::setAuthService(AuthService *auth) {
    m_auth = auth;
    // Passing null goes back to the process-wide service; a set service that is later destroyed
    // reads as null through the QPointer, and isAvailable is then false.
    m_useShared = auth == nullptr;
    emit availableChanged();
}

AuthService *LoginDialogState::authService() const {
    if (m_useShared)
        return &AuthService::instance();
    return m_auth;
}

bool LoginDialogState::isAvailable() const {
    const AuthService *auth = authService();
    return auth && auth->isAvailable();
}

QString LoginDialogState::termsUrl() const {
    return websitePage("/terms");
}

QString LoginDialogState::privacyUrl() const {
    return websitePage("/privacy");
}

void LoginDialogState::setPasswordHidden(bool hidden) {
    if (m_passwordHidden == hidden)
        return;
    m_passwordHidden = hidden;
    emit passwordHiddenChanged();
}

void LoginDialogState::setTermsAccepted(bool accepted) {
    if (m_termsAccepted == accepted)
        return;
    m_termsAccepted = accepted;
    emit termsAcceptedChanged();
}

void LoginDialogState::setEmail(const QString &email) {
    if (m_email == email)
        return;
    m_email = email;
    emit emailChanged();
    clearErrors(); // an error about what the user is changing is out of date
}

void LoginDialogState::setPassword(const QString &password) {
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
    clearErrors();
}

void LoginDialogState::clearErrors() {
    setErrorMessage(QString());
    // The error message is always cleared; fieldErrorsChanged is emitted only when a field error
    // was actually set.
    if (m_emailError.isEmpty() && m_passwordError.isEmpty())
        return;
    m_emailError.clear();
    m_passwordError.clear();
    emit fieldErrorsChanged();
}

// Pasted addresses often bring a space or a line break along.
QString LoginDialogState::typedEmail() const {
    return m_email.trimmed();
}

void LoginDialogState::setLoading(bool loading) {
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void LoginDialogState::setSignInMode(bool signInMode) {
    if (m_signInMode == signInMode)
        return;
    m_signInMode = signInMode;
    emit signInModeChanged();
}

void LoginDialogState::setErrorMessage(const QString &message) {
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void LoginDialogState::open() {
    setSignInMode(true);
    setLoading(false);
    setPassword(QString());
    setPasswordHidden(true);
    setTermsAccepted(false);
    clearErrors();
    // The e-mail is set last, and setEmail clears errors again when it changes the value.
    setEmail(AppSetting::getUserStringConfig(QStringLiteral("last_login_email"), QString()));
    // Emitted unconditionally, so the view re-reads whether the service became available since the
    // dialog was last shown.
    emit availableChanged();
}

void LoginDialogState::switchMode() {
    setSignInMode(!m_signInMode);
    // Field errors are cleared as well as the message, since they may not apply in the other mode.
    clearErrors();
}

void LoginDialogState::acknowledgeSignUp() {
    // The password stays filled in as well as the e-mail.
    setSignInMode(true);
}

QStringList LoginDialogState::termsPieces(const QString &agreement) {
    const qsizetype terms = agreement.indexOf(QLatin1String("{{terms}}"));
    const qsizetype privacy = agreement.indexOf(QLatin1String("{{privacy}}"));
    if (terms < 0 || privacy < terms)
        return {agreement, QString()};
    const qsizetype afterTerms = terms + qsizetype(strlen("{{terms}}"));
    return {agreement.left(terms), agreement.mid(afterTerms, privacy - afterTerms)};
}

bool LoginDialogState::isValidEmail(const QString &email) {
    // The usual syntax check: a dot-atom local part, then a domain of at
    // least two labels of letters, digits and inner hyphens.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*)"
        R"(@([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$)"));
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

QString LoginDialogState::validateEmail(const QString &email) {
    if (email.isEmpty())
        return QStringLiteral("auth.login.validation.email_required");
    if (!isValidEmail(email))
        return QStringLiteral("auth.login.validation.email_invalid");
    return QString();
}

QString LoginDialogState::validatePassword(const QString &password) {
    if (password.isEmpty())
        return QStringLiteral("auth.login.validation.password_required");
    // Length is counted in UTF-16 code units.
    if (password.size() < 6)
        return QStringLiteral("auth.login.validation.password_length");
    return QString();
}

QString LoginDialogState::localizedErrorMessage(const std::exception &error,
                                                const char *summaryKey) {
    const QString text = errorText(error);
    // Failures the backend names get their own text; only authentication
    // errors are matched, as other errors may quote anything.
    if (dynamic_cast<const AuthError *>(&error)) {
        // Case-insensitive substring match; rows are tried in order and the first hit wins, and
        // two fragments map to the same disabled-account key.
        const QString message = text.toLower();
        static const struct {
            const char *fragment;
            const char *key;
        } table[] = {
            {"email not confirmed", "auth.errors.email_not_confirmed"},
            {"invalid credentials", "auth.errors.invalid_credentials"},
            {"user not found", "auth.errors.user_not_found"},
            {"weak password", "auth.errors.weak_password"},
            {"email already exists", "auth.errors.email_already_exists"},
            {"user is not active", "auth.errors.account_disabled"},
            {"account disabled", "auth.errors.account_disabled"},
        };
        for (const auto &row : table)
            if (message.contains(QLatin1String(row.fragment)))
                return translated(row.key);
    }
    return withDetail(translated(summaryKey), text);
}

bool LoginDialogState::validateFields() {
    m_emailError = validateEmail(typedEmail());
    m_passwordError = validatePassword(m_password);
    // Emitted even when nothing changed, so the view shows the fresh results.
    emit fieldErrorsChanged();
    return m_emailError.isEmpty() && m_passwordError.isEmpty();
}

void LoginDialogState::submit() {
    // The task is not awaited; its outcome reaches the view through the properties and signals.
    submitTask();
}

QCoro::Task<void> LoginDialogState::submitTask() {
    // A request already in flight makes a second submit a no-op.
    if (m_loading)
        co_return;
    if (!validateFields())
        co_return;
    setEmail(typedEmail()); // the field shows what is sent
    // Only sign-up needs the terms; this check runs after field validation, so field errors are
    // shown first.
    if (!m_signInMode && !m_termsAccepted) {
        emit snackbar(translated("common.status.error"), translated("auth.signup.terms_required"),
                      true);
        co_return;
    }
    QPointer<AuthService> auth(authService());
    if (!auth || !auth->isAvailable()) {
        setErrorMessage(translated("auth.not_available"));
        co_return;
    }
    // The awaits below may outlive this object or the service; these guards are checked after each
    // await before members are touched.
    QPointer<LoginDialogState> self(this);
    setLoading(true);
    setErrorMessage(QString());
    co_await auth->initialize();
    if (!self || !auth)
        co_return;
    // The mode is captured now, so switching modes during the request does not change which error
    // key or success signal applies.
    const bool signIn = m_signInMode;
    QString failure;
    bool failed = false;
    AuthResponse response;
    try {
        if (signIn)
            response = co_await auth->signInWithPassword(typedEmail(), m_password);
        else
            response = co_await auth->signUp(typedEmail(), m_password);
    } catch (const std::exception &e) {
        failed = true;
        failure = localizedErrorMessage(e, signIn ? "auth.errors.signin_failed"
                                                  : "auth.errors.signup_failed");
    }
    // The failure text was built without touching members, so it can be dropped safely if the
    // dialog is gone.
    if (!self)
        co_return;
    setLoading(false);
    if (failed) {
        setErrorMessage(failure);
        co_return;
    }
    if (signIn) {
        emit signedIn();
    } else if (!response.session && !response.user) {
        setErrorMessage(translated("auth.errors.signup_failed"));
    } else {
        emit signUpSucceeded();
    }
}

void LoginDialogState::askForResetPassword() {
    // Checks the trimmed address, so a pasted trailing space does not block the reset.
    if (typedEmail().isEmpty() || !isValidEmail(typedEmail())) {
        setErrorMessage(translated("auth.login.reset_password.email_required"));
        return;
    }
    emit resetConfirmationRequested();
}

void LoginDialogState::resetPassword() {
    resetTask();
}

QCoro::Task<void> LoginDialogState::resetTask() {
    if (m_loading)
        co_return;
    // Unlike submit, the e-mail is not validated here; askForResetPassword does that before the
    // view confirms.
    QPointer<AuthService> auth(authService());
    if (!auth || !auth->isAvailable()) {
        setErrorMessage(translated("auth.not_available"));
        co_return;
    }
    QPointer<LoginDialogState> self(this);
    setLoading(true);
    setErrorMessage(QString());
    QString failure;
    bool failed = false;
    try {
        // Only AppError is turned into a message here.
        co_await auth->resetPassword(typedEmail());
    } catch (const AppError &e) {
        failed = true;
        failure = localizedErrorMessage(e, "auth.errors.reset_failed");
    }
    if (!self)
        co_return;
    if (failed)
        setErrorMessage(failure);
    else
        emit snackbar(translated("common.status.success"),
                      translated("auth.login.reset_password.success"), false);
    // Loading clears after the outcome is reported.
    setLoading(false);
}
