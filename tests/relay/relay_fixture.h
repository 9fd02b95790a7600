#pragma once

// A relay served in this process, in front of a loopback fake provider.
#include "client_token.h"
#include "fake_http_server.h"
#include "relay_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <sstream>

class RelayFixture {
public:
    static constexpr const char *kSecret = "relay-test-secret";
    static constexpr const char *kBackendKey = "backend-service-key";

    // One provider entry of the configuration, sent to `provider`.
    static nlohmann::json providerEntry(const std::string &host, const FakeHttpServer &provider,
                                        const std::string &keyIn = "authorization") {
        return {{"host", host},
                {"upstream", provider.baseUrl().toStdString()},
                {"key_in", keyIn},
                {"key_env", "KEY_" + host}};
    }

    // `config` with the listen address, the secret and loopback upstreams filled in.
    void startRelay(nlohmann::json config, const std::string &secret = kSecret) {
        config["listen"] = {{"address", "127.0.0.1"}, {"port", 0}};
        if (!config.contains("allow_loopback_upstreams"))
            config["allow_loopback_upstreams"] = true;
        std::map<std::string, std::string> environment = {{"VERBISLE_CLIENT_TOKEN_SECRET", secret}};
        for (const auto &entry : config["providers"])
            environment["KEY_" + entry["host"].get<std::string>()] =
                "deployer-key-" + entry["host"].get<std::string>();
        if (config.contains("account_status"))
            environment[config["account_status"]["key_env"].get<std::string>()] = kBackendKey;
        RelayServer::Options options;
        options.clock = [this] { return now.load(); };
        options.accessLog = &accessLog;
        options.problemLog = &problemLog;
        relay = std::make_unique<RelayServer>(
            RelayConfig::fromJson(
                config.dump(),
                [environment](const std::string &name) -> std::optional<std::string> {
                    const auto found = environment.find(name);
                    if (found == environment.end())
                        return std::nullopt;
                    return found->second;
                }),
            options);
        relay->start();
    }

    std::string relayBase() const { return "http://127.0.0.1:" + std::to_string(relay->port()); }

    // The relay path prefix the app would build today for this account and device.
    std::string prefix(const std::string &host, const std::string &account = "0",
                       const std::string &device = "dev-1") const {
        const std::string token = ClientToken::make(
            kSecret, account, device, std::chrono::floor<std::chrono::days>(now.load()));
        return "/" + host + "/" + account + "/" + device + "/" + token + "/Linux/0.1.0";
    }

    // The relay's clock: token days and quota windows.
    std::atomic<std::chrono::system_clock::time_point> now{std::chrono::system_clock::now()};
    std::ostringstream accessLog;  // read it after stopping the relay
    std::ostringstream problemLog; // likewise
    std::unique_ptr<RelayServer> relay;
};
