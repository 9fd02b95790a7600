#pragma once

#include <QString>

#include <chrono>
#include <optional>

// How long a provider request may wait: for the response headers (connect
// included), and for the next body bytes. The idle limit is a user setting;
// the command line and tests may override either for the whole process.
struct ProviderTimeouts {
    std::chrono::milliseconds headers{kDefaultHeaders};
    std::chrono::milliseconds idle{kDefaultIdle};

    static constexpr std::chrono::seconds kDefaultHeaders{60};
    static constexpr std::chrono::seconds kDefaultIdle{120};
    // The longest idle limit that may be set.
    static constexpr std::chrono::seconds kMaxIdle{3600};
    // Settings key of the idle limit, in whole seconds.
    static QString idleSettingKey();

    // The idle limit the settings hold: the default when unset or not positive,
    // at most kMaxIdle.
    static std::chrono::seconds idleSetting();
    // The limits for a request sent now: an override, else the setting, else the default.
    static ProviderTimeouts current();
    // Process-wide overrides; nullopt drops one.
    static void overrideHeaders(std::optional<std::chrono::milliseconds> limit);
    static void overrideIdle(std::optional<std::chrono::milliseconds> limit);
};
