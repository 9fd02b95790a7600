/*
 * Builds a RelayConfig from JSON text, taking every key and the token secret from the environment
 * variables that the JSON names. UpstreamRoot::parse splits provider and account-backend addresses
 * into scheme, host, port and base path, and hostHeader joins them again for requests. fromJson
 * checks each value as it reads it and stops at the first problem. It turns JSON library errors
 * and address errors into std::runtime_error with a readable message. load only reads a file and
 * hands its text to fromJson.
 */
#include "relay_config.h"

#include <sched.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

using nlohmann::json;

UpstreamRoot UpstreamRoot::parse(const std::string &address) {
    UpstreamRoot root;
    std::string rest;
    if (address.rfind("https://", 0) == 0) {
        rest = address.substr(8);
    } else if (address.rfind("http://", 0) == 0) {
        root.tls = false;
        rest = address.substr(7);
    } else {
        throw std::invalid_argument("\"" + address + "\" is not an http(s) address");
    }
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    root.basePath = slash == std::string::npos ? "" : rest.substr(slash);
    while (!root.basePath.empty() && root.basePath.back() == '/')
        root.basePath.pop_back();
    // The authority may not contain "@", and neither part may contain "?" or "#". This matters
    // because the base path is joined directly to the app's path.
    if (authority.find_first_of("@?#") != std::string::npos ||
        root.basePath.find_first_of("?#") != std::string::npos)
        throw std::invalid_argument("\"" + address + "\" must be scheme, host, port and path only");
    const std::size_t colon = authority.rfind(':');
    const bool bracketed = !authority.empty() && authority.front() == '[';
    // A colon separates the port unless the authority is bracketed and the colon does not follow
    // "]". So "[::1]:8443" gives host "[::1]" and port "8443", while "[::1]" has no port and takes
    // the scheme's default.
    if (colon != std::string::npos && (!bracketed || authority[colon - 1] == ']')) {
        root.host = authority.substr(0, colon);
        root.port = authority.substr(colon + 1);
        if (root.port.empty() || root.port.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("\"" + address + "\" has a bad port");
    } else {
        root.host = authority;
        root.port = root.tls ? "443" : "80";
    }
    // Brackets are removed so host holds a bare IPv6 address; hostHeader adds them back.
    if (bracketed && root.host.size() > 2 && root.host.back() == ']')
        root.host = root.host.substr(1, root.host.size() - 2);
    if (root.host.empty())
        throw std::invalid_argument("\"" + address + "\" has no host");
    return root;
}

std::string UpstreamRoot::hostHeader() const {
    // A colon in the host marks an IPv6 address, which needs brackets. The port is left out when
    // it is the scheme's default, so "example.com" on 443 over TLS gives "example.com" and "::1"
    // on 8443 gives "[::1]:8443".
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return port == (tls ? "443" : "80") ? name : name + ":" + port;
}

// One per processor the relay may run on: a container's or taskset's limit,
// not the machine's count, or two loops would take turns on one processor.
int RelayConfig::defaultThreads() {
    cpu_set_t allowed;
    // Pid 0 asks for the calling thread's affinity mask.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return std::max(1, CPU_COUNT(&allowed));
    // hardware_concurrency may report 0 when the count is unknown, hence the floor of 1.
    return std::max(1, int(std::thread::hardware_concurrency()));
}

RelayConfig::Environment RelayConfig::processEnvironment() {
    return [](const std::string &name) -> std::optional<std::string> {
        const char *value = std::getenv(name.c_str());
        // An unset variable gives nothing. A variable set to "" gives an empty string, which
        // secretFromEnvironment then refuses.
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
}

namespace {
std::string secretFromEnvironment(const RelayConfig::Environment &environment,
                                  const std::string &variable, const std::string &what) {
    const std::optional<std::string> value = environment(variable);
    // Both unset and empty values are refused, so a loaded secret is never the empty string.
    if (!value || value->empty())
        throw std::runtime_error(what + ": the environment variable " + variable + " is not set");
    return *value;
}

KeyPlacement keyPlacement(const std::string &name) {
    if (name == "authorization")
        return KeyPlacement::Bearer;
    if (name == "x-api-key")
        return KeyPlacement::XApiKey;
    if (name == "x-goog-api-key")
        return KeyPlacement::GoogApiKey;
    if (name == "query")
        return KeyPlacement::KeyQueryParam;
    throw std::runtime_error("\"key_in\" must be \"authorization\", \"x-api-key\", "
                             "\"x-goog-api-key\" or \"query\", not \"" +
                             name + "\"");
}

std::uint32_t limit(const json &quotas, const char *name) {
    // A missing quota is 0, meaning no limit. Only JSON integers from 0 up to the uint32 maximum
    // pass, so 10.0, -1 or "10" throw.
    const json value = quotas.value(name, json(0));
    if (!value.is_number_integer() || value.get<long long>() < 0 ||
        value.get<long long>() > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error(std::string("quota \"") + name +
                                 "\" must be a whole number, 0 for none");
    return value.get<std::uint32_t>();
}
} // namespace

RelayConfig RelayConfig::fromJson(const std::string &text, const Environment &environment) {
    RelayConfig config;
    try {
        const json root = json::parse(text);
        if (root.contains("listen")) {
            const json &listen = root.at("listen");
            config.listenAddress = listen.value("address", config.listenAddress);
            config.listenPort = listen.value("port", config.listenPort);
        }
        // Trailing slashes are removed before the check, so "/relay/" becomes "/relay" and "/"
        // becomes "", meaning no prefix.
        config.pathPrefix = root.value("path_prefix", "");
        while (!config.pathPrefix.empty() && config.pathPrefix.back() == '/')
            config.pathPrefix.pop_back();
        if (!config.pathPrefix.empty() && config.pathPrefix.front() != '/')
            throw std::runtime_error("\"path_prefix\" must begin with \"/\"");
        config.threads = root.value("threads", config.threads);
        if (config.threads < 1)
            throw std::runtime_error("\"threads\" must be at least 1");
        // The JSON holds only the variable's name. The secret itself is read here, and a missing
        // one stops loading.
        config.clientTokenSecret = secretFromEnvironment(
            environment,
            root.value("client_token_secret_env", std::string("VERBISLE_CLIENT_TOKEN_SECRET")),
            "client token secret");
        config.allowLoopbackUpstreams = root.value("allow_loopback_upstreams", false);
        config.maxRequestBodyBytes =
            root.value("max_request_body_bytes", config.maxRequestBodyBytes);
        config.connectTimeout = std::chrono::seconds(
            root.value("connect_timeout_seconds", config.connectTimeout.count()));
        config.upstreamIdleTimeout = std::chrono::seconds(
            root.value("upstream_idle_timeout_seconds", config.upstreamIdleTimeout.count()));
        config.clientWriteTimeout = std::chrono::seconds(
            root.value("client_write_timeout_seconds", config.clientWriteTimeout.count()));

        // root.at throws when "providers" is absent, and the outer catch reports that as a bad
        // configuration.
        for (const json &entry : root.at("providers")) {
            ProviderRoute route;
            route.host = entry.at("host").get<std::string>();
            try {
                route.upstream = UpstreamRoot::parse(entry.at("upstream").get<std::string>());
            } catch (const std::invalid_argument &e) {
                throw std::runtime_error("provider " + route.host + ": " + e.what());
            }
            route.keyPlacement = keyPlacement(entry.value("key_in", std::string("authorization")));
            route.key = secretFromEnvironment(environment, entry.at("key_env").get<std::string>(),
                                              "provider " + route.host);
            route.accountId = entry.value("account_id", "");
            // Routes are keyed by the host the app names, and a second entry with the same host is
            // an error, not an override.
            if (!config.providers.emplace(route.host, route).second)
                throw std::runtime_error("provider " + route.host + " is listed twice");
        }
        if (config.providers.empty())
            throw std::runtime_error("\"providers\" lists no provider");

        const json quotas = root.value("quotas", json::object());
        // The order matches QuotaLimits' fields: device minute, device day, account minute,
        // account day, device streams.
        config.quotas = {limit(quotas, "device_per_minute"), limit(quotas, "device_per_day"),
                         limit(quotas, "account_per_minute"), limit(quotas, "account_per_day"),
                         limit(quotas, "device_streams")};
        // Without "redis" the optional stays empty. With it, "host" is required, and the port and
        // prefix keep their defaults when absent.
        if (root.contains("redis")) {
            const json &redis = root.at("redis");
            RedisAddress address;
            address.host = redis.at("host").get<std::string>();
            address.port = redis.value("port", address.port);
            address.keyPrefix = redis.value("key_prefix", address.keyPrefix);
            config.redis = address;
        }
        if (root.contains("account_status")) {
            const json &status = root.at("account_status");
            AccountStatusSource source;
            try {
                source.function = UpstreamRoot::parse(status.at("function").get<std::string>());
            } catch (const std::invalid_argument &e) {
                throw std::runtime_error(std::string("account_status: ") + e.what());
            }
            source.parameter = status.value("parameter", source.parameter);
            source.key = secretFromEnvironment(environment, status.at("key_env").get<std::string>(),
                                               "account_status");
            source.cacheTime =
                std::chrono::seconds(status.value("cache_seconds", source.cacheTime.count()));
            // Zero is accepted; only a negative cache time is refused.
            if (source.cacheTime.count() < 0)
                throw std::runtime_error("\"cache_seconds\" must not be negative");
            config.accountStatus = source;
        }
    } catch (const json::exception &e) {
        throw std::runtime_error(std::string("bad relay configuration: ") + e.what());
    }
    return config;
}

RelayConfig RelayConfig::load(const std::string &path, const Environment &environment) {
    // Only opening the file is checked here; its content is checked by fromJson.
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot read the configuration file " + path);
    std::stringstream text;
    text << file.rdbuf();
    return fromJson(text.str(), environment);
}
