#pragma once

// Frame times of a window and how long its GUI thread was held up, gathered
// over whatever the caller does between begin() and end().
#include "update_request_watch.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

class QQuickWindow;

class FrameWatch : public QObject {
public:
    struct Sample {
        // Each frame from its update request (the GUI thread then delivers
        // hover, polishes and lays out) to the swap, and its part up to the end
        // of the scene graph sync: what the page costs before the renderer draws.
        QList<double> frames, synced;
        // How long each heartbeat waited for the GUI thread.
        QList<double> heldUp;
        // When (ms into the sample) a frame passed 16 ms, how long it took, and
        // the GUI thread's processor time in it when that thread draws (the
        // software renderer), else -1. A slow frame with little processor time
        // was the machine's doing.
        QList<std::tuple<double, double, double>> slowFrames;
        // When a hold-up passed 16 ms and how long it was.
        QList<std::pair<double, double>> longHoldUps;
        double wallMs = 0;
        double cpuMs = 0; // the whole process's
    };

    explicit FrameWatch(QQuickWindow *window);
    ~FrameWatch() override;

    void begin();
    Sample end();
    // While sampling, asks for a new frame as soon as one is swapped: with
    // nothing changed, that shows what drawing the window alone costs.
    void setRedrawing(bool redrawing) { m_redrawing = redrawing; }
    // Calls `then` on the GUI thread once a frame whose sync began after this
    // call has been swapped, with the ms from this call to that swap.
    void afterNextFrame(std::function<void(double ms)> then);

private:
    void beat();

    QQuickWindow *m_window;
    QElapsedTimer m_clock;
    UpdateRequestWatch m_requests{m_clock};
    std::mutex m_mutex; // guards m_sample across the render and heartbeat threads
    Sample m_sample;
    std::atomic<bool> m_sampling = false;
    std::atomic<bool> m_redrawing = false;
    std::atomic<qint64> m_began = 0;
    double m_beganCpuMs = 0;
    // Render thread only (the GUI thread, when it draws).
    qint64 m_frameStart = 0, m_syncEnd = 0;
    double m_frameStartCpuMs = 0;
    // afterNextFrame: armed on the GUI thread, seen by a sync, fired by its swap.
    std::function<void(double)> m_then;
    std::atomic<qint64> m_thenArmed = 0;
    std::atomic<bool> m_thenSynced = false;
    // The heartbeat: a thread posting a beat to the GUI thread every millisecond.
    std::atomic<bool> m_beating = true;
    qint64 m_lastBeat = 0; // GUI thread only
    std::thread m_heart;
};

// Milliseconds of processor time (user and system) of the whole process.
double processCpuMs();
// Resident memory now, and the highest it has been, in KB.
long residentKb();
long peakResidentKb();

// How many of the times passed 16 ms, and the longest (0 for none).
qlonglong over16(const QList<double> &list);
double worstOf(const QList<double> &list);

// Median, share 0.99 and worst of a sample's lists, how many passed 16 ms, and
// where the slow ones fell.
void printSample(const char *what, FrameWatch::Sample sample);
// One line: frames and hold-ups over 16 ms, the worst of each, processor time.
void printSampleLine(const char *what, const FrameWatch::Sample &sample);
