#include "provider_timeouts.h"

#include "app_setting.h"

#include <algorithm>

namespace {
std::optional<std::chrono::milliseconds> g_headersOverride;
std::optional<std::chrono::milliseconds> g_idleOverride;
} // namespace

QString ProviderTimeouts::idleSettingKey() {
    return QStringLiteral("ai_idle_timeout_seconds");
}

std::chrono::seconds ProviderTimeouts::idleSetting() {
    const qint64 seconds = AppSetting::getUserIntConfig(idleSettingKey(), kDefaultIdle.count());
    if (seconds <= 0)
        return kDefaultIdle;
    return std::min(std::chrono::seconds(seconds), kMaxIdle);
}

ProviderTimeouts ProviderTimeouts::current() {
    ProviderTimeouts timeouts;
    timeouts.headers = g_headersOverride.value_or(kDefaultHeaders);
    timeouts.idle = g_idleOverride ? *g_idleOverride : idleSetting();
    return timeouts;
}

void ProviderTimeouts::overrideHeaders(std::optional<std::chrono::milliseconds> limit) {
    g_headersOverride = limit;
}

void ProviderTimeouts::overrideIdle(std::optional<std::chrono::milliseconds> limit) {
    g_idleOverride = limit;
}
