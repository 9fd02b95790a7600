#pragma once

#include "relay_config.h"

#include <optional>
#include <string>
#include <string_view>

// A request target as the app builds it:
// /<provider host>/<account id>/<device id>/<token>/<platform>/<version>/<path…>[?query]
struct RelayAddress {
    std::string host;
    std::string accountId; // percent-decoded
    std::string deviceId;  // percent-decoded
    std::string token;
    std::string platform;
    std::string version;
    std::string path;  // "/…" as sent, "/" when the address ends at the version
    std::string query; // without the "?"

    // Nothing when the target is not a relay address under `pathPrefix`, or
    // its path climbs with "." or ".." segments.
    static std::optional<RelayAddress> parse(std::string_view target, std::string_view pathPrefix);

    // The target to send upstream: the root's base path, this path (with the
    // route's account in place of the app's), and this query with the app's
    // "key" parameter dropped, or replaced by the deployer's key.
    std::string upstreamTarget(const ProviderRoute &route) const;
};

// Headers the client's request must not carry upstream: its credentials (the
// device id stands in for a key) and what belongs to one connection.
bool isDroppedRequestHeader(std::string_view lowerCaseName);
// Connection-level headers of an answer, rewritten by the relay.
bool isHopByHopHeader(std::string_view lowerCaseName);
