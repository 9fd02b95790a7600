#pragma once

#include "quota_store.h"
#include "relay_config.h"

#include <chrono>
#include <string>

// What the quotas say about one request or stream.
struct QuotaVerdict {
    bool allowed = true;
    std::chrono::seconds retryAfter{0};
    std::string limit;        // the configured name of the limit that refused
    std::string storeFailure; // set when the store failed and the request went through
};

// Requests per minute and per day for each device and each signed-in account
// (the signed-out account "0" is everybody's), and open streams per device,
// in fixed windows of the UTC clock.
class Quotas {
public:
    Quotas(QuotaLimits limits, QuotaStore &store);

    QuotaVerdict admit(const std::string &accountId, const std::string &deviceId,
                       std::chrono::system_clock::time_point now);
    // Takes one of the device's stream slots; a slot taken must be given back.
    QuotaVerdict openStream(const std::string &deviceId);
    void closeStream(const std::string &deviceId);

private:
    QuotaLimits m_limits;
    QuotaStore &m_store;
};
