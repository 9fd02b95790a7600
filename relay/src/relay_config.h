#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

// Where the deployer's key goes in a provider request.
enum class KeyPlacement {
    Bearer,        // "authorization: Bearer <key>"
    XApiKey,       // "x-api-key: <key>"
    GoogApiKey,    // "x-goog-api-key: <key>", and no "key" query parameter
    KeyQueryParam, // "key=<key>" in the query
};

// An absolute http(s) address split into what a connection needs.
struct UpstreamRoot {
    bool tls = true;
    std::string host;
    std::string port;
    std::string basePath; // "" or "/prefix" without a trailing slash

    // Throws std::invalid_argument on anything but http(s)://host[:port][/path].
    static UpstreamRoot parse(const std::string &address);
    // The Host header of a request to it.
    std::string hostHeader() const;
};

// One allowed provider host: the only hosts the relay talks to.
struct ProviderRoute {
    std::string host; // as the app names it in a relay address
    UpstreamRoot upstream;
    KeyPlacement keyPlacement = KeyPlacement::Bearer;
    std::string key;
    // When set, the account in a ".../accounts/<id>/..." path is replaced by it,
    // so builds need not carry the deployer's account.
    std::string accountId;
};

// Limits per window; 0 means no limit.
struct QuotaLimits {
    std::uint32_t devicePerMinute = 0;
    std::uint32_t devicePerDay = 0;
    std::uint32_t accountPerMinute = 0;
    std::uint32_t accountPerDay = 0;
    std::uint32_t deviceStreams = 0;
};

struct RedisAddress {
    std::string host;
    int port = 6379;
    std::string keyPrefix = "verbisle-relay:";
};

// The account backend's function that says whether a signed-in account may
// use the relay, called with the account id.
struct AccountStatusSource {
    UpstreamRoot function; // its whole address; basePath is the function's path
    std::string parameter = "p_user_id";
    std::string key;
    std::chrono::seconds cacheTime{60};
};

struct RelayConfig {
    std::string listenAddress = "127.0.0.1";
    std::uint16_t listenPort = 8080;
    // Path in front of every relay address, when the relay shares a host.
    std::string pathPrefix;
    int threads = defaultThreads();
    std::string clientTokenSecret;
    std::map<std::string, ProviderRoute> providers; // by host
    QuotaLimits quotas;
    std::optional<RedisAddress> redis;
    // Without it, accounts are not checked.
    std::optional<AccountStatusSource> accountStatus;
    // Lets upstream roots resolve to loopback addresses (tests, a local gateway).
    bool allowLoopbackUpstreams = false;
    std::size_t maxRequestBodyBytes = 8 * 1024 * 1024;
    std::chrono::seconds connectTimeout{10};
    std::chrono::seconds upstreamIdleTimeout{300};
    std::chrono::seconds clientWriteTimeout{60};

    // One per core.
    static int defaultThreads();

    using Environment = std::function<std::optional<std::string>(const std::string &name)>;
    static Environment processEnvironment();

    // Reads the JSON text; keys and the token secret come from the environment
    // variables it names. Throws std::runtime_error with what is wrong.
    static RelayConfig fromJson(const std::string &text, const Environment &environment);
    static RelayConfig load(const std::string &path, const Environment &environment);
};
