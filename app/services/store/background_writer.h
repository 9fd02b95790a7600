#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Runs writes to notebook files on a thread of its own, so that a commit and
// its disk sync never hold up the window. Writes run in the order queued; a
// write queued under the key of one that has not started yet replaces it, and
// both callers hear its outcome.
class BackgroundWriter {
public:
    // Runs on the writer's thread with a connection to the file; throws AppError.
    using Write = std::function<void(const QSqlDatabase &)>;
    // Runs on the thread that made the writer, after the write: "" or why it failed.
    using Done = std::function<void(const QString &error)>;

    BackgroundWriter();
    ~BackgroundWriter(); // waits for what is queued
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;

    void queue(const QString &filePath, const QString &key, Write write, Done done = {});
    // Returns once everything queued is on disk (or has failed).
    void wait();

private:
    struct Job {
        QString filePath;
        QString key;
        Write write;
        Done done;
    };
    void run();
    void report(const Done &done, const QString &error);

    std::unique_ptr<QObject> m_reporter; // lives on the queueing thread
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_running = false;
    std::thread m_thread;
};
