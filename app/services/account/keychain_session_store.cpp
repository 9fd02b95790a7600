/*
 * Reads, writes and deletes the saved session as binary data under one service name and key in the
 * operating system's keychain, using keychain jobs. Each method creates a job, starts it and
 * suspends until the job's finished signal. The job is held by a `unique_ptr` whose deleter calls
 * `deleteLater`. Insecure fallback is turned off, so a missing keychain shows up as a failure
 * rather than as data written elsewhere.
 */
#include "keychain_session_store.h"

#include "account_logging.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {
struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString &service, const QString &key) {
    std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
    // Auto-delete is off because the `unique_ptr` owns the job; a job that also deleted itself
    // after finishing would be freed twice.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}
} // namespace

KeychainSessionStore::KeychainSessionStore(QString service, QString key)
    : m_service(std::move(service))
    , m_key(std::move(key)) {}

QCoro::Task<std::optional<QByteArray>> KeychainSessionStore::load() {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, m_key);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError)
        co_return job->binaryData();
    // A missing entry just means nothing was saved, so only other errors are logged.
    if (job->error() != QKeychain::EntryNotFound)
        qCWarning(lcAccount).noquote() << QStringLiteral("Keychain unavailable (error %1): %2")
                                              .arg(int(job->error()))
                                              .arg(job->errorString());
    co_return std::nullopt;
}

QCoro::Task<bool> KeychainSessionStore::save(QByteArray session) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, m_key);
    job->setBinaryData(session);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError)
        co_return true;
    qCWarning(lcAccount).noquote() << QStringLiteral("Keychain unavailable (error %1): %2")
                                          .arg(int(job->error()))
                                          .arg(job->errorString());
    co_return false;
}

QCoro::Task<void> KeychainSessionStore::clear() {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, m_key);
    job->start();
    // Errors are ignored, including a missing entry.
    co_await qCoro(job.get(), &QKeychain::Job::finished);
}
