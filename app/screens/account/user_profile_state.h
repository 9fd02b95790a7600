#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class AuthService;

// The account page of the settings. It keeps no account data: who is signed
// in is read from the account service each time. Form checks give
// translation keys ("" for a field that is fine); outcomes are snackbars.
class UserProfileState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ isAvailable NOTIFY accountChanged)
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY accountChanged)
    Q_PROPERTY(QString email READ email NOTIFY accountChanged)
    Q_PROPERTY(bool sessionRemembered READ isSessionRemembered NOTIFY accountChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressTextChanged)

public:
    explicit UserProfileState(QObject *parent = nullptr);

    // The service this page talks to; the process-wide one unless set.
    void setAuthService(AuthService *auth);
    AuthService *authService() const;

    bool isAvailable() const;
    bool isSignedIn() const;
    // The signed-in account's e-mail; "" when signed out or it has none.
    QString email() const;
    bool isSessionRemembered() const;
    // The text of the modal progress notice; "" when none is shown.
    QString progressText() const { return m_progressText; }

    // Each gives {"field": key-or-""} for the fields of one form.
    Q_INVOKABLE static QVariantMap validateChangeEmail(const QString &password,
                                                       const QString &newEmail);
    Q_INVOKABLE static QVariantMap validateChangePassword(const QString &current,
                                                          const QString &newPassword,
                                                          const QString &confirmation);
    Q_INVOKABLE static QString validatePassword(const QString &password);
    static bool matchesEmailPattern(const QString &email);

    Q_INVOKABLE void signOut();
    Q_INVOKABLE void changeEmail(const QString &newEmail, const QString &password);
    Q_INVOKABLE void changePassword(const QString &current, const QString &newPassword);
    Q_INVOKABLE void deleteAccount(const QString &password);
    // The view redraws after the login dialog closed with success.
    Q_INVOKABLE void refresh() { emit accountChanged(); }

    QCoro::Task<void> signOutTask();
    QCoro::Task<void> changeEmailTask(QString newEmail, QString password);
    QCoro::Task<void> changePasswordTask(QString current, QString newPassword);
    QCoro::Task<void> deleteAccountTask(QString password);

signals:
    void accountChanged();
    void progressTextChanged();
    void snackbar(const QString &title, const QString &message, bool isError);
    // The account is gone: back to the start page, every other page and dialog closed.
    void returnToStart();

private:
    void setProgressText(const QString &text);
    void watch(AuthService *auth);

    QPointer<AuthService> m_auth;
    bool m_useShared = true;
    QMetaObject::Connection m_watch;
    QString m_progressText;
};
