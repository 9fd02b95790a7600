#pragma once

#include <QByteArray>
#include <qcoro/qcorotask.h>

#include <optional>

// Where the signed-in session is kept between runs. The session is a secret,
// so a store either keeps it safely or reports that it cannot.
class SessionStore {
public:
    virtual ~SessionStore() = default;

    // The stored session, or none (also when the store cannot be reached).
    virtual QCoro::Task<std::optional<QByteArray>> load() = 0;
    // False when the session could not be kept.
    virtual QCoro::Task<bool> save(QByteArray session) = 0;
    virtual QCoro::Task<void> clear() = 0;
};

// Keeps the session in memory only; `available` false acts like a machine
// without a keychain service.
class MemorySessionStore : public SessionStore {
public:
    explicit MemorySessionStore(bool available = true)
        : m_available(available) {}

    QCoro::Task<std::optional<QByteArray>> load() override {
        if (!m_available)
            co_return std::nullopt;
        co_return std::optional<QByteArray>(m_session);
    }
    QCoro::Task<bool> save(QByteArray session) override {
        if (m_available)
            m_session = std::move(session);
        co_return m_available;
    }
    QCoro::Task<void> clear() override {
        m_session.reset();
        co_return;
    }

    // What a test can look at: the bytes kept, if any.
    const std::optional<QByteArray> &stored() const { return m_session; }

private:
    bool m_available;
    std::optional<QByteArray> m_session;
};
