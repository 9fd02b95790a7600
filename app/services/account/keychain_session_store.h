#pragma once

#include "session_store.h"

#include <QString>

// Keeps the session in the operating system's keychain. Never falls back to
// a plain file: without a keychain service, `save` reports false.
class KeychainSessionStore : public SessionStore {
public:
    explicit KeychainSessionStore(QString service = QStringLiteral("Verbisle"),
                                  QString key = QStringLiteral("account-session"));

    QCoro::Task<std::optional<QByteArray>> load() override;
    QCoro::Task<bool> save(QByteArray session) override;
    QCoro::Task<void> clear() override;

private:
    QString m_service;
    QString m_key;
};
