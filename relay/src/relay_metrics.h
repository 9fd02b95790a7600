/*
 * Collects the relay's counters: requests by status, quota refusals by limit, store and
 * account-check failures, an upstream-latency histogram and an open-stream gauge, and renders them
 * as Prometheus text. A mutable mutex sits beside the maps and counters so the const
 * prometheusText can lock it, while the gauge is an atomic of its own.
 */
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

// The relay's counters, written out in the Prometheus text format.
class RelayMetrics {
public:
    void countRequest(int status);
    void countQuotaRefusal(const std::string &limit);
    void countQuotaStoreFailure();
    void countAccountCheckFailure();
    void observeUpstreamLatency(std::chrono::microseconds toFirstByte);
    void streamOpened();
    void streamClosed();

    std::string prometheusText() const;

private:
    // Upper bounds of the latency histogram; m_latencyBuckets holds one counter per bound, so the
    // two arrays always have the same length.
    static constexpr std::array<double, 10> kLatencyBounds = {0.005, 0.01, 0.025, 0.05, 0.1,
                                                              0.25,  0.5,  1,     2.5,  10};
    mutable std::mutex m_mutex;
    std::map<int, unsigned long long> m_requestsByStatus;
    std::map<std::string, unsigned long long> m_quotaRefusals;
    std::array<unsigned long long, kLatencyBounds.size()> m_latencyBuckets{};
    unsigned long long m_latencyCount = 0;
    double m_latencySum = 0;
    unsigned long long m_quotaStoreFailures = 0;
    unsigned long long m_accountCheckFailures = 0;
    std::atomic<long long> m_openStreams{0};
};
