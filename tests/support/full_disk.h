#pragma once

#include <csignal>
#include <sys/resource.h>

// While it lives, every file this process writes fails once it would grow past
// `bytes`, as on a full disk ("File too large"). Unlike a read-only folder this
// also stops root, and it needs no mount or privilege.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes = 256) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of killing us
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};
