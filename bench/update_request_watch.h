#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <ctime>

// Processor time of the calling thread, which a busy machine cannot inflate.
inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Notes when a window is asked for a frame: the frame's work starts there,
// after whatever pacing the platform puts before the request.
class UpdateRequestWatch : public QObject {
public:
    explicit UpdateRequestWatch(const QElapsedTimer &clock)
        : m_clock(clock) {}
    // The clock's nanoseconds at the last request; 0 until there is one.
    std::atomic<qint64> requested = 0;
    // The GUI thread's processor time then.
    std::atomic<double> requestedCpuMs = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::UpdateRequest) {
            requested = m_clock.nsecsElapsed();
            requestedCpuMs = threadCpuMs();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_clock;
};
