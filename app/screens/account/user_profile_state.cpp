/*
 * Backs the user profile page: it exposes the signed-in state and email of an AuthService, checks
 * form input, and runs sign-out, email change, password change and account deletion as coroutines.
 * The service is the shared instance unless setAuthService supplies another, and watch keeps one
 * stateChanged connection at a time, forwarded as accountChanged. Each public action starts a task
 * without awaiting it. The task shows progress text, awaits the service and, once it has checked
 * that this object still exists, reports through snackbar, accountChanged or returnToStart. The
 * validators return translation keys, which are empty when a field is fine.
 */
#include "user_profile_state.h"

#include "app_error.h"
#include "auth_error.h"
#include "auth_service.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {
// Looks the key up in the UserProfilePage context; a key with no translation comes back unchanged.
QString translated(const char *key) {
    return QCoreApplication::translate("UserProfilePage", key);
}
} // namespace

// Watches the shared service from the start, so accountChanged follows its state even if
// setAuthService is never called.
UserProfileState::UserProfileState(QObject *parent)
    : QObject(parent) {
    watch(&AuthService::instance());
}

// A null argument returns to the shared service and follows it if AuthService::instance() later
// changes; a non-null service is kept as given. accountChanged fires either way, so the page
// rereads every value.
void UserProfileState::setAuthService(AuthService *auth) {
    m_useShared = auth == nullptr;
    watch(auth ? auth : &AuthService::instance());
    emit accountChanged();
}

// The previous connection is dropped before the new one is made, so switching services never
// leaves two sources emitting accountChanged.
void UserProfileState::watch(AuthService *auth) {
    disconnect(m_watch);
    m_auth = auth;
    m_watch = connect(auth, &AuthService::stateChanged, this, &UserProfileState::accountChanged);
}

// While following the shared service, this reattaches when AuthService::instance() now returns a
// different object. It is a const getter that may rewatch, which is the reason for the const_cast.
AuthService *UserProfileState::authService() const {
    if (m_useShared && m_auth != &AuthService::instance())
        const_cast<UserProfileState *>(this)->watch(&AuthService::instance());
    return m_auth;
}

// The getters below all go through authService, so a replaced shared instance is picked up before
// any value is read.
bool UserProfileState::isAvailable() const {
    const AuthService *auth = authService();
    return auth && auth->isAvailable();
}

bool UserProfileState::isSignedIn() const {
    const AuthService *auth = authService();
    return auth && auth->isAuthenticated();
}

QString UserProfileState::email() const {
    const AuthService *auth = authService();
    return auth ? auth->currentEmail() : QString();
}

bool UserProfileState::isSessionRemembered() const {
    const AuthService *auth = authService();
    // With no service, the session counts as remembered.
    return !auth || auth->isSessionRemembered();
}

// The signal fires only on a change, so clearing text that is already empty emits nothing.
void UserProfileState::setProgressText(const QString &text) {
    if (m_progressText == text)
        return;
    m_progressText = text;
    emit progressTextChanged();
}

bool UserProfileState::matchesEmailPattern(const QString &email) {
    static const QRegularExpression pattern(QStringLiteral(R"(^[\w\-.]+@([\w-]+\.)+[\w-]{2,4}$)"));
    return pattern.match(email).hasMatch();
}

QString UserProfileState::validatePassword(const QString &password) {
    // Only emptiness is checked here; the length rule is added by validateChangePassword.
    return password.isEmpty() ? QStringLiteral("settings.userpage.password_required") : QString();
}

QVariantMap UserProfileState::validateChangeEmail(const QString &password,
                                                  const QString &typedEmail) {
    // Trimming first means an address of only spaces is reported as required, not as invalid.
    const QString newEmail = typedEmail.trimmed();
    QString emailError;
    if (newEmail.isEmpty())
        emailError = QStringLiteral("settings.userpage.email_required");
    else if (!matchesEmailPattern(newEmail))
        emailError = QStringLiteral("settings.userpage.invalid_email");
    return {{QStringLiteral("password"), validatePassword(password)},
            {QStringLiteral("email"), emailError}};
}

// Each field reports only its first failure: an empty new password gets password_required, not
// password_too_short, and a five-character one gets password_too_short. The confirmation is
// compared only when it is non-empty, and the current password is only checked for emptiness.
QVariantMap UserProfileState::validateChangePassword(const QString &current,
                                                     const QString &newPassword,
                                                     const QString &confirmation) {
    QString newError = validatePassword(newPassword);
    if (newError.isEmpty() && newPassword.size() < 6)
        newError = QStringLiteral("settings.userpage.password_too_short");
    QString confirmError = validatePassword(confirmation);
    if (confirmError.isEmpty() && confirmation != newPassword)
        confirmError = QStringLiteral("settings.userpage.passwords_do_not_match");
    return {{QStringLiteral("current"), validatePassword(current)},
            {QStringLiteral("new"), newError},
            {QStringLiteral("confirm"), confirmError}};
}

// The public actions start their coroutine without awaiting it, and the outcome arrives through
// signals.
void UserProfileState::signOut() {
    signOutTask();
}

void UserProfileState::changeEmail(const QString &newEmail, const QString &password) {
    // Trimmed as in validateChangeEmail, so the service gets the same address the form checked.
    changeEmailTask(newEmail.trimmed(), password);
}

void UserProfileState::changePassword(const QString &current, const QString &newPassword) {
    changePasswordTask(current, newPassword);
}

void UserProfileState::deleteAccount(const QString &password) {
    deleteAccountTask(password);
}

QCoro::Task<void> UserProfileState::signOutTask() {
    // QPointers guard against the service or this page being destroyed while the call is pending.
    // accountChanged is emitted whether or not sign-out threw, as long as this object still
    // exists.
    QPointer<AuthService> auth(authService());
    if (!auth)
        co_return;
    QPointer<UserProfileState> self(this);
    try {
        co_await auth->signOut();
    } catch (const std::exception &) {
        // The page stays as it was; the service has logged why.
    }
    if (self)
        emit accountChanged();
}

// Does nothing unless a user is signed in. Only AppError is caught, and its message becomes the
// detail of the failure notice; a false result with no exception gets the plain failure notice.
// Progress is cleared before any notice, and the self check after the await keeps a destroyed page
// from touching its members.
QCoro::Task<void> UserProfileState::changeEmailTask(QString newEmail, QString password) {
    QPointer<UserProfileState> self(this);
    QPointer<AuthService> auth(authService());
    if (!auth || !auth->isAuthenticated())
        co_return;
    setProgressText(translated("settings.userpage.updating_email"));
    bool updated = false;
    QString failure;
    try {
        updated = co_await auth->updateEmail(newEmail, password);
    } catch (const AppError &e) {
        failure = e.message();
    }
    if (!self)
        co_return;
    setProgressText(QString());
    if (!failure.isEmpty()) {
        emit snackbar(translated("common.status.failed"),
                      withDetail(translated("settings.userpage.email_update_failed"), failure),
                      true);
    } else if (updated) {
        emit snackbar(translated("common.status.success"),
                      translated("settings.userpage.email_updated"), false);
        emit accountChanged();
    } else {
        emit snackbar(translated("common.status.failed"),
                      translated("settings.userpage.email_update_failed"), true);
    }
}

// Unlike the email change, a false result with no exception shows no notice, and success does not
// emit accountChanged.
QCoro::Task<void> UserProfileState::changePasswordTask(QString current, QString newPassword) {
    QPointer<UserProfileState> self(this);
    QPointer<AuthService> auth(authService());
    if (!auth || !auth->isAuthenticated())
        co_return;
    setProgressText(translated("settings.userpage.updating_password"));
    bool updated = false;
    QString failure;
    try {
        updated = co_await auth->updatePassword(current, newPassword);
    } catch (const AppError &e) {
        failure = e.message();
    }
    if (!self)
        co_return;
    setProgressText(QString());
    if (!failure.isEmpty())
        emit snackbar(translated("common.status.failed"),
                      withDetail(translated("settings.userpage.password_update_failed"), failure),
                      true);
    else if (updated)
        emit snackbar(translated("common.status.success"),
                      translated("settings.userpage.password_updated"), false);
}

// The current email is read and passed to the service; an empty one stops the task before any
// progress is shown. Success means a "status" of "success" in the result map. Any other status
// shows the map's "error" text as detail. On success, accountChanged is emitted before
// returnToStart.
QCoro::Task<void> UserProfileState::deleteAccountTask(QString password) {
    QPointer<UserProfileState> self(this);
    QPointer<AuthService> auth(authService());
    if (!auth || !auth->isAuthenticated())
        co_return;
    const QString email = auth->currentEmail();
    if (email.isEmpty())
        co_return;
    setProgressText(translated("settings.userpage.deleting_account"));
    QVariantMap result;
    QString failure;
    try {
        result = co_await auth->deleteAccount(email, password);
    } catch (const AppError &e) {
        failure = e.message();
    }
    if (!self)
        co_return;
    setProgressText(QString());
    if (!failure.isEmpty()) {
        emit snackbar(translated("common.status.failed"),
                      withDetail(translated("settings.userpage.account_delete_failed"), failure),
                      true);
    } else if (result.value(QStringLiteral("status")).toString() == QLatin1String("success")) {
        emit snackbar(translated("common.status.success"),
                      translated("settings.userpage.account_deleted"), false);
        emit accountChanged();
        emit returnToStart();
    } else {
        emit snackbar(translated("common.status.failed"),
                      withDetail(translated("settings.userpage.account_delete_failed"),
                                 result.value(QStringLiteral("error")).toString()),
                      true);
    }
}
