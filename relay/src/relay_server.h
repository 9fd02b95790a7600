#pragma once

#include "relay_config.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

// The relay: takes the app's requests for built-in models, checks who sends
// them and how often, and streams each to its allowed provider with the
// deployer's key in place of the device id.
class RelayServer {
public:
    struct Options {
        // The time for token days and quota windows.
        std::function<std::chrono::system_clock::time_point()> clock =
            &std::chrono::system_clock::now;
        // One JSON line per answered request; none when null.
        std::ostream *accessLog = nullptr;
        // Problems that do not stop a request (a quota store or an account
        // backend that failed).
        std::ostream *problemLog = nullptr;
    };

    explicit RelayServer(RelayConfig config);
    RelayServer(RelayConfig config, Options options);
    ~RelayServer();
    RelayServer(const RelayServer &) = delete;
    RelayServer &operator=(const RelayServer &) = delete;

    // Binds the configured address and serves on the configured number of
    // threads. Throws std::runtime_error when it cannot bind.
    void start();
    // Port actually bound: the configured one, or the system's pick for 0.
    std::uint16_t port() const;
    // Closes the listener and every connection, and joins the threads.
    void stop();
    // Where the quota counters live, for the start-up line.
    std::string quotaStoreDescription() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
