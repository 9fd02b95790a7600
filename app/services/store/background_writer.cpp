/*
 * Implements a single-worker write queue. queue adds a job, or merges it into a waiting job with
 * the same file and key, and starts a worker thread when none runs. run drains the deque and keeps
 * one SQLite connection for as long as jobs target the same file. It posts each outcome back
 * through report. wait blocks until the worker clears m_running, then joins it, and the destructor
 * relies on wait so that no queued write is dropped.
 */
#include "background_writer.h"

#include "app_error.h"

#include <QSqlError>

#include <algorithm>

BackgroundWriter::BackgroundWriter()
    : m_reporter(std::make_unique<QObject>()) {}

BackgroundWriter::~BackgroundWriter() {
    wait();
}

void BackgroundWriter::queue(const QString &filePath, const QString &key, Write write, Done done) {
    std::unique_lock lock(m_mutex);
    // Only jobs still in the deque can match: a job the worker has already popped is running, so
    // the new one queues behind it.
    const auto waiting = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const Job &job) {
        return job.filePath == filePath && job.key == key;
    });
    if (waiting != m_jobs.end()) {
        // The newer write holds what the older one would have written: both
        // callers hear how it went.
        waiting->write = std::move(write);
        if (waiting->done && done)
            waiting->done = [older = std::move(waiting->done),
                             newer = std::move(done)](const QString &error) {
                older(error);
                newer(error);
            };
        else if (done)
            waiting->done = std::move(done);
        return;
    }
    m_jobs.push_back({filePath, key, std::move(write), std::move(done)});
    if (m_running)
        return;
    // The flag is claimed under the lock, so two concurrent callers cannot both start a thread.
    m_running = true;
    lock.unlock();
    // The thread ends whenever the queue runs dry; the last one is done or
    // about to be, and its connection must be gone before the next opens.
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::thread(&BackgroundWriter::run, this);
}

void BackgroundWriter::wait() {
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_running; });
    }
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundWriter::run() {
    // One fixed connection name is enough, because the join in queue lets only one worker thread
    // exist at a time.
    const QString connection = QStringLiteral("verbisle_writer");
    // The file the worker's connection was last pointed at. It is local to this run, so a new
    // thread always opens afresh.
    QString openFile;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            if (m_jobs.empty()) {
                // Said under the lock: a job queued from now on starts a new thread.
                m_running = false;
                m_idle.notify_all();
                break;
            }
            // The job is moved out while the lock is held, and it runs after the lock is released,
            // so queue can add jobs meanwhile.
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        QString error;
        try {
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            // The connection is reused across jobs for one file. It is re-pointed when the file
            // changes or when the last open left it closed.
            if (openFile != job.filePath || !db.isOpen()) {
                db.close();
                if (!db.isValid())
                    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
                db.setDatabaseName(job.filePath);
                openFile = job.filePath;
                if (!db.open())
                    throw AppError(QStringLiteral("Cannot open notebook file %1: %2")
                                       .arg(job.filePath, db.lastError().text()));
            }
            job.write(db);
        } catch (const AppError &e) {
            error = e.message();
        }
        report(job.done, error);
    }
    // The connection is removed before the thread ends, which lets the next thread add one under
    // the same name.
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
}

void BackgroundWriter::report(const Done &done, const QString &error) {
    if (done)
        QMetaObject::invokeMethod(
            m_reporter.get(), [done, error] { done(error); }, Qt::QueuedConnection);
}
