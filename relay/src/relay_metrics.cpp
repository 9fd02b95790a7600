/*
 * Collects relay counters and an upstream latency histogram behind one mutex and renders them in
 * the Prometheus text format. Each count method adds one to a series keyed by HTTP status or limit
 * name, which is created on first use. The open-stream gauge is changed without the mutex and read
 * with load(). prometheusText holds the lock while it writes, so every mutex-guarded series comes
 * from one moment.
 */
#include "relay_metrics.h"

#include <sstream>

void RelayMetrics::countRequest(int status) {
    // Each distinct status gets its own series the first time it is counted.
    std::lock_guard lock(m_mutex);
    ++m_requestsByStatus[status];
}

void RelayMetrics::countQuotaRefusal(const std::string &limit) {
    std::lock_guard lock(m_mutex);
    ++m_quotaRefusals[limit];
}

void RelayMetrics::countQuotaStoreFailure() {
    std::lock_guard lock(m_mutex);
    ++m_quotaStoreFailures;
}

void RelayMetrics::countAccountCheckFailure() {
    std::lock_guard lock(m_mutex);
    ++m_accountCheckFailures;
}

void RelayMetrics::observeUpstreamLatency(std::chrono::microseconds toFirstByte) {
    // Microseconds become seconds, the unit of the histogram's bounds, so 250000 microseconds is
    // 0.25.
    const double seconds = double(toFirstByte.count()) / 1e6;
    std::lock_guard lock(m_mutex);
    // Buckets are cumulative, as the format requires: a 0.25 s sample counts in every bucket whose
    // bound is 0.25 or more.
    for (std::size_t i = 0; i < kLatencyBounds.size(); ++i)
        if (seconds <= kLatencyBounds[i])
            ++m_latencyBuckets[i];
    ++m_latencyCount;
    m_latencySum += seconds;
}

void RelayMetrics::streamOpened() {
    // This changes without the mutex, and opens and closes must be paired or the gauge drifts.
    ++m_openStreams;
}

void RelayMetrics::streamClosed() {
    --m_openStreams;
}

std::string RelayMetrics::prometheusText() const {
    std::ostringstream out;
    std::lock_guard lock(m_mutex);
    out << "# HELP verbisle_relay_requests_total Requests answered, by status.\n"
           "# TYPE verbisle_relay_requests_total counter\n";
    for (const auto &[status, count] : m_requestsByStatus)
        out << "verbisle_relay_requests_total{status=\"" << status << "\"} " << count << "\n";
    out << "# HELP verbisle_relay_quota_refusals_total Requests refused by a quota, by limit.\n"
           "# TYPE verbisle_relay_quota_refusals_total counter\n";
    for (const auto &[limit, count] : m_quotaRefusals)
        out << "verbisle_relay_quota_refusals_total{limit=\"" << limit << "\"} " << count << "\n";
    out << "# HELP verbisle_relay_quota_store_failures_total Quota checks skipped because the "
           "store failed.\n"
           "# TYPE verbisle_relay_quota_store_failures_total counter\n"
           "verbisle_relay_quota_store_failures_total "
        << m_quotaStoreFailures << "\n";
    out << "# HELP verbisle_relay_account_check_failures_total Requests let through unchecked "
           "because the account backend failed.\n"
           "# TYPE verbisle_relay_account_check_failures_total counter\n"
           "verbisle_relay_account_check_failures_total "
        << m_accountCheckFailures << "\n";
    out << "# HELP verbisle_relay_open_streams Answers being relayed now.\n"
           "# TYPE verbisle_relay_open_streams gauge\n"
           "verbisle_relay_open_streams "
        << m_openStreams.load() << "\n";
    out << "# HELP verbisle_relay_upstream_latency_seconds Time from sending a request upstream "
           "to the answer's header.\n"
           "# TYPE verbisle_relay_upstream_latency_seconds histogram\n";
    for (std::size_t i = 0; i < kLatencyBounds.size(); ++i)
        out << "verbisle_relay_upstream_latency_seconds_bucket{le=\"" << kLatencyBounds[i] << "\"} "
            << m_latencyBuckets[i] << "\n";
    // The +Inf bucket and _count both print the total number of samples, since every sample falls
    // under +Inf.
    out << "verbisle_relay_upstream_latency_seconds_bucket{le=\"+Inf\"} " << m_latencyCount << "\n"
        << "verbisle_relay_upstream_latency_seconds_sum " << m_latencySum << "\n"
        << "verbisle_relay_upstream_latency_seconds_count " << m_latencyCount << "\n";
    return out.str();
}
