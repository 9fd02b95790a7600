#pragma once

// What a process started by bench_chatpage prints at its first frame of
// interest, for the parent to read back: the time since the parent started it
// (BENCH_LAUNCHED_NS, CLOCK_MONOTONIC), its peak memory and its processor time.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

inline long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Frames already queued may still arrive before the process ends: only the
// first call prints.
inline void reportFirstFrame() {
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    const char *launched = std::getenv("BENCH_LAUNCHED_NS");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::printf("frame %.3f\nrss %ld\ncpu %.1f\n",
                (monotonicNs() - (launched ? std::atoll(launched) : 0)) / 1e6, usage.ru_maxrss,
                cpuMs);
    std::fflush(stdout);
}
