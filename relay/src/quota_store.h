#pragma once

#include "relay_config.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Counters that expire, shared by every relay instance that uses the same store.
class QuotaStore {
public:
    struct Counter {
        std::string key;
        std::chrono::seconds lifetime; // from its first increment
    };

    virtual ~QuotaStore() = default;
    // Adds one to each counter and gives the new values, in order. Throws
    // std::runtime_error when the store cannot be reached.
    virtual std::vector<long long> increment(const std::vector<Counter> &counters) = 0;
    virtual void decrement(const std::string &key) = 0;
    // Said once at start, so that a deployer sees where counters live.
    virtual std::string description() const = 0;
};

// For a single instance: the counters die with the process.
class MemoryQuotaStore : public QuotaStore {
public:
    std::vector<long long> increment(const std::vector<Counter> &counters) override;
    void decrement(const std::string &key) override;
    std::string description() const override;

private:
    struct Entry {
        long long value = 0;
        std::chrono::steady_clock::time_point expiry;
    };
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::chrono::steady_clock::time_point m_nextSweep;
};

// Counters in Redis, for any number of instances. Its client is synchronous
// and not thread-safe: each call takes a connection of its own from a small
// pool (made when none is free, so at most one per serving thread), and one
// that failed is dropped.
class RedisQuotaStore : public QuotaStore {
public:
    explicit RedisQuotaStore(RedisAddress address);
    ~RedisQuotaStore() override;
    std::vector<long long> increment(const std::vector<Counter> &counters) override;
    void decrement(const std::string &key) override;
    std::string description() const override;

private:
    struct Connection;
    std::unique_ptr<Connection> take();
    void giveBack(std::unique_ptr<Connection> connection);

    RedisAddress m_address;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
};

std::unique_ptr<QuotaStore> makeQuotaStore(const RelayConfig &config);
