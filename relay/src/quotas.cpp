/*
 * Decides whether a request or stream may go ahead by counting it in the shared QuotaStore. admit
 * builds one counter key per limited window, named by device or account and by the window's index
 * on the UTC clock. It increments all of them in one store call and refuses at the first count
 * above its limit. openStream and closeStream keep a per-device count of open streams and must be
 * paired. A std::runtime_error from the store lets the request through, with its text in
 * storeFailure.
 */
#include "quotas.h"

#include <stdexcept>
#include <vector>

namespace {
constexpr std::chrono::seconds kMinute{60};
constexpr std::chrono::seconds kDay{86400};
// A slot left by an instance that died is given back after this.
constexpr std::chrono::seconds kStreamSlotLifetime{3600};
// A client refused a stream slot tries again after this.
constexpr std::chrono::seconds kStreamRetryAfter{5};

std::string streamKey(const std::string &deviceId) {
    return "ds:" + deviceId;
}
} // namespace

Quotas::Quotas(QuotaLimits limits, QuotaStore &store)
    : m_limits(limits)
    , m_store(store) {}

QuotaVerdict Quotas::admit(const std::string &accountId, const std::string &deviceId,
                           std::chrono::system_clock::time_point now) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    struct Window {
        std::uint32_t limit;
        const char *name;
        std::string key;
        std::chrono::seconds length;
    };
    // Window indexes since the epoch: at 125 s past it, minute is "2" and day is "0", so every
    // request in one clock minute shares a key.
    const std::string minute = std::to_string(seconds / kMinute.count());
    const std::string day = std::to_string(seconds / kDay.count());
    std::vector<Window> windows = {
        {m_limits.devicePerMinute, "device_per_minute", "dm:" + deviceId + ":" + minute, kMinute},
        {m_limits.devicePerDay, "device_per_day", "dd:" + deviceId + ":" + day, kDay}};
    if (accountId != "0") {
        windows.push_back({m_limits.accountPerMinute, "account_per_minute",
                           "am:" + accountId + ":" + minute, kMinute});
        windows.push_back(
            {m_limits.accountPerDay, "account_per_day", "ad:" + accountId + ":" + day, kDay});
    }
    std::erase_if(windows, [](const Window &window) { return window.limit == 0; });
    if (windows.empty())
        return {};

    std::vector<QuotaStore::Counter> counters;
    counters.reserve(windows.size());
    for (const Window &window : windows)
        counters.push_back({window.key, window.length + kMinute});
    std::vector<long long> counts;
    try {
        counts = m_store.increment(counters);
    } catch (const std::runtime_error &e) {
        return {true, {}, {}, e.what()};
    }
    // Every counter has already been incremented, refused or not; the first window over its limit,
    // in the order device minute, device day, account minute, account day, is the one reported.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (counts[i] > windows[i].limit) {
            const auto length = windows[i].length.count();
            // Retry after the rest of the window: at 125 s with a minute window, 60 - 125 % 60 =
            // 55 s.
            return {false, std::chrono::seconds(length - seconds % length), windows[i].name, {}};
        }
    }
    return {};
}

QuotaVerdict Quotas::openStream(const std::string &deviceId) {
    if (m_limits.deviceStreams == 0)
        return {};
    try {
        const long long open =
            m_store.increment({{streamKey(deviceId), kStreamSlotLifetime}}).front();
        // With a limit of 2, a third open reads 3, is decremented back to 2 and is told to retry
        // after 5 s, so a refused open holds no slot.
        if (open > m_limits.deviceStreams) {
            m_store.decrement(streamKey(deviceId));
            return {false, kStreamRetryAfter, "device_streams", {}};
        }
    } catch (const std::runtime_error &e) {
        return {true, {}, {}, e.what()};
    }
    return {};
}

void Quotas::closeStream(const std::string &deviceId) {
    if (m_limits.deviceStreams == 0)
        return;
    try {
        m_store.decrement(streamKey(deviceId));
    } catch (const std::runtime_error &) {
        // The slot runs out with its lifetime.
    }
}
