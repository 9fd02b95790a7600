/*
 * Measures frame times and GUI-thread stalls of a Qt Quick window. The constructor hooks the
 * window's update requests and its sync and swap signals through direct connections, so frame
 * timing runs on whichever thread renders. It also starts a heartbeat thread that posts a beat to
 * the GUI thread each millisecond; the lag of each beat is a hold-up. begin() clears the sample
 * and turns sampling on, and end() turns it off and returns the collected Sample; m_mutex guards
 * that sample between the render thread and the GUI thread. printSample and printSampleLine
 * summarise a Sample.
 */
#include "frame_watch.h"

#include <QQuickWindow>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

long residentKb() {
    long pages = 0, resident = 0;
    // The second field of statm is resident pages. At 4096-byte pages, 1000 pages gives 4000 KB.
    // If the file cannot be read, resident stays 0.
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

FrameWatch::FrameWatch(QQuickWindow *window)
    : m_window(window) {
    m_clock.start();
    // The filter stamps the clock and the GUI thread's processor time at each UpdateRequest; the
    // sync handler reads both.
    window->installEventFilter(&m_requests);
    // The GUI thread starts frame N+1 while frame N is still drawn, so the
    // request time is taken over when the sync starts (the GUI thread waits
    // then), and the rest of the frame is followed on the render thread.
    connect(
        window, &QQuickWindow::beforeSynchronizing, this,
        [this] {
            // exchange(0) consumes the request, so a sync with no new request leaves m_frameStart
            // at 0 and the swap handler skips that frame.
            m_frameStart = m_requests.requested.exchange(0);
            m_frameStartCpuMs = m_requests.requestedCpuMs;
            // Only a sync that begins after afterNextFrame armed the timer counts, so a frame
            // already in flight at the call does not fire it.
            if (m_thenArmed > 0)
                m_thenSynced = true;
        },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::afterSynchronizing, this,
        [this] { m_syncEnd = m_clock.nsecsElapsed(); }, Qt::DirectConnection);
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_sampling && m_frameStart > 0) {
                const std::lock_guard lock(m_mutex);
                const double ms = (now - m_frameStart) / 1e6;
                m_sample.frames << ms;
                m_sample.synced << (m_syncEnd - m_frameStart) / 1e6;
                // Only frames over 16 ms are listed. Thread processor time means something only
                // when this handler runs on the GUI thread, whose time was noted at the request;
                // otherwise -1 is stored.
                if (ms > 16) {
                    const bool guiThreadDraws = QThread::currentThread() == thread();
                    m_sample.slowFrames
                        << std::tuple{(m_frameStart - m_began) / 1e6, ms,
                                      guiThreadDraws ? threadCpuMs() - m_frameStartCpuMs : -1.0};
                }
            }
            // Clearing it keeps a later swap without a fresh request from counting this frame
            // twice.
            m_frameStart = 0;
            // exchange(false) lets exactly one swap fire. The callback runs through a queued call
            // on the GUI thread, and std::exchange empties m_then so it runs once.
            if (m_thenSynced.exchange(false)) {
                const double ms = (now - m_thenArmed.exchange(0)) / 1e6;
                QMetaObject::invokeMethod(
                    this,
                    [this, ms] {
                        if (auto then = std::exchange(m_then, {}))
                            then(ms);
                    },
                    Qt::QueuedConnection);
            }
            // This is queued rather than called directly because the swap may arrive on the render
            // thread.
            if (m_sampling && m_redrawing)
                QMetaObject::invokeMethod(m_window, "update", Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    m_heart = std::thread([this] {
        while (m_beating) {
            const qint64 sent = m_clock.nsecsElapsed();
            QMetaObject::invokeMethod(
                this,
                [this, sent] {
                    // Beats sent while the thread was already held up are not
                    // counted again.
                    const qint64 now = m_clock.nsecsElapsed();
                    // After a stall, the first beat to run records the whole wait and sets
                    // m_lastBeat, and the beats queued behind it are dropped. For example, beats
                    // sent at 0 to 29 ms during a 30 ms stall give one 30 ms hold-up, since beats
                    // 1 to 29 were sent before m_lastBeat.
                    if (std::exchange(m_lastBeat, now) > sent || !m_sampling)
                        return;
                    const std::lock_guard lock(m_mutex);
                    m_sample.heldUp << (now - sent) / 1e6;
                    if (m_sample.heldUp.last() > 16)
                        m_sample.longHoldUps
                            << std::pair{(sent - m_began) / 1e6, m_sample.heldUp.last()};
                },
                Qt::QueuedConnection);
            // A beat posted every millisecond sets the resolution of hold-ups.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

FrameWatch::~FrameWatch() {
    m_beating = false;
    // The flag is cleared before the join so the heartbeat loop can end.
    m_heart.join();
}

void FrameWatch::begin() {
    const std::lock_guard lock(m_mutex);
    m_sample = {};
    m_began = m_clock.nsecsElapsed();
    m_beganCpuMs = processCpuMs();
    m_sampling = true;
    // Requesting a frame starts sampling at once instead of waiting for the page to change.
    m_window->update();
}

FrameWatch::Sample FrameWatch::end() {
    // Sampling is switched off before taking the lock, so the handlers stop adding while the
    // totals are filled in.
    m_sampling = false;
    const std::lock_guard lock(m_mutex);
    m_sample.wallMs = (m_clock.nsecsElapsed() - m_began) / 1e6;
    m_sample.cpuMs = processCpuMs() - m_beganCpuMs;
    return std::exchange(m_sample, {});
}

void FrameWatch::afterNextFrame(std::function<void(double ms)> then) {
    m_then = std::move(then);
    m_thenSynced = false;
    // A nonzero armed time marks a callback as pending, and m_thenSynced is cleared first so only
    // a later sync can set it.
    m_thenArmed = m_clock.nsecsElapsed();
    m_window->update();
}

qlonglong over16(const QList<double> &list) {
    return std::count_if(list.begin(), list.end(), [](double ms) { return ms > 16; });
}

double worstOf(const QList<double> &list) {
    return list.isEmpty() ? 0.0 : *std::max_element(list.begin(), list.end());
}

void printSample(const char *what, FrameWatch::Sample sample) {
    // The sample is taken by value, so sorting for the percentiles leaves the caller's lists
    // unchanged.
    for (QList<double> *list : {&sample.frames, &sample.synced, &sample.heldUp})
        std::sort(list->begin(), list->end());
    auto at = [](const QList<double> &list, double share) {
        // The index is (size - 1) * share, truncated: with 101 values, share 0.99 picks index 99,
        // the second highest.
        return list.isEmpty() ? 0.0 : list.at(qsizetype((list.size() - 1) * share));
    };
    std::printf("%s: %lld frames in %.1f s, processor %.1f s\n", what,
                qlonglong(sample.frames.size()), sample.wallMs / 1e3, sample.cpuMs / 1e3);
    const auto line = [&](const char *label, const QList<double> &list) {
        std::printf("  %-19s median %5.1f  p99 %5.1f  worst %5.1f ms, over 16 ms: %lld\n", label,
                    at(list, 0.5), at(list, 0.99), worstOf(list), over16(list));
    };
    line("whole frame:", sample.frames);
    line("page's part (sync):", sample.synced);
    line("GUI thread held up:", sample.heldUp);
    const auto list = [](const char *label, qsizetype count, auto print) {
        if (count == 0)
            return;
        std::printf("  %s at (ms into the phase: ms):", label);
        // Lists at most 12 entries and marks the rest with an ellipsis.
        for (qsizetype i = 0; i < std::min<qsizetype>(count, 12); ++i)
            print(i);
        std::printf("%s\n", count > 12 ? " …" : "");
    };
    list("slow frames", sample.slowFrames.size(), [&](qsizetype i) {
        const auto &[when, ms, cpuMs] = sample.slowFrames.at(i);
        std::printf(" %.0f: %.1f", when, ms);
        if (cpuMs >= 0)
            std::printf(" (GUI thread CPU %.1f)", cpuMs);
    });
    list("hold-ups", sample.longHoldUps.size(), [&](qsizetype i) {
        const auto &[when, ms] = sample.longHoldUps.at(i);
        std::printf(" %.0f: %.1f", when, ms);
    });
}

void printSampleLine(const char *what, const FrameWatch::Sample &sample) {
    std::printf("  %-10s %4lld frames, over 16 ms %3lld (worst %5.1f), hold-ups over 16 ms %3lld "
                "(worst %5.1f), processor %5.2f s of %5.2f s\n",
                what, qlonglong(sample.frames.size()), over16(sample.frames),
                worstOf(sample.frames), over16(sample.heldUp), worstOf(sample.heldUp),
                sample.cpuMs / 1e3, sample.wallMs / 1e3);
}
