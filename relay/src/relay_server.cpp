// All of the relay's networking, in one file: Beast is slow to compile.
#include "relay_server.h"

#include "account_status.h"
#include "client_token.h"
#include "quota_store.h"
#include "quotas.h"
#include "relay_address.h"
#include "relay_metrics.h"

// Boost 1.74's awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using Request = http::request<http::string_body>;
using Clock = std::chrono::steady_clock;

namespace {
// Armed before each request read, so it also limits how long an idle keep-alive connection may
// wait for its next request.
constexpr std::chrono::seconds kRequestReadTimeout{30};
// What one read from a provider takes in, and so the most one piece carries.
// Without room reserved, reads take 512 bytes at a time.
constexpr std::size_t kPieceBufferSize = 4096;

// Makes a co_await finish normally and store any failure in error instead of throwing, so each
// step below checks error itself.
auto withError(beast::error_code &error) {
    return asio::redirect_error(asio::use_awaitable, error);
}

// Converts without copying: the result points into the request's own storage and must not outlive
// it.
std::string_view view(beast::string_view text) {
    return {text.data(), text.size()};
}

// Header names are lower-cased before the drop and hop-by-hop checks, since HTTP field names are
// case-insensitive; the unsigned char lambda keeps tolower defined for bytes above 127.
std::string lowerCase(beast::string_view text) {
    std::string lower(text.data(), text.size());
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

// Public unicast addresses only: the relay must not become a way into the
// deployer's own network.
bool isPublic(const asio::ip::address &address) {
    if (address.is_v6()) {
        const asio::ip::address_v6 v6 = address.to_v6();
        if (v6.is_v4_mapped())
            return isPublic(asio::ip::make_address_v4(asio::ip::v4_mapped, v6));
        const auto bytes = v6.to_bytes();
        // Masking the low bit covers both fc and fd: 0xfd & 0xfe gives 0xfc.
        const bool uniqueLocal = (bytes[0] & 0xfe) == 0xfc;
        return !(v6.is_unspecified() || v6.is_loopback() || v6.is_link_local() ||
                 v6.is_site_local() || v6.is_multicast() || uniqueLocal);
    }
    const auto b = address.to_v4().to_bytes();
    // Masks test prefixes on the second byte: for 172, (b[1] & 0xf0) == 16 refuses 16 through 31,
    // so 172.31.x.x is refused and 172.32.x.x passes; for 100, (b[1] & 0xc0) == 64 refuses 64
    // through 127.
    return !(b[0] == 0 || b[0] == 10 || b[0] == 127 || b[0] >= 224 ||
             (b[0] == 100 && (b[1] & 0xc0) == 64) || (b[0] == 169 && b[1] == 254) ||
             (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
             (b[0] == 192 && b[1] == 0 && b[2] == 0) || (b[0] == 198 && (b[1] & 0xfe) == 18));
}

// Every refusal has the same JSON shape, {"error":{"message":...}}.
std::string errorBody(const std::string &message) {
    return nlohmann::json{{"error", {{"message", message}}}}.dump();
}

// Only these statuses count as redirects; a 300 or 304 passes through to the client.
bool isRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one access log line says.
struct AccessRecord {
    // Set when the record is made, which session does after the request is read, so duration_ms
    // leaves out the time spent reading it.
    Clock::time_point start = Clock::now();
    std::string method;
    std::string provider;
    std::string path;
    std::string account;
    std::string device;
    int status = 0;
    std::uint64_t bytes = 0;
    // Negative means no provider header arrived; writeAccessLog then omits upstream_ms.
    double upstreamMs = -1;
    std::string note;
};

// Shared by a relayed exchange and the waits that end it early: the client
// leaving, the provider falling silent, a client that stops reading. One
// timer per stream, not one per piece: a piece only notes the time.
struct ExchangeWatch {
    explicit ExchangeWatch(const asio::any_io_executor &executor)
        : timer(executor) {}
    // Set by the exchange's WatchEnd as it leaves; each watcher checks it after waking and stops
    // without touching the connections.
    bool finished = false;
    // Set only by watchClient, so the exchange can tell a client that left from a provider that
    // failed.
    bool clientGone = false;
    // Both closers hold references into the exchange's frame and may be called only while finished
    // is false.
    std::function<void()> closeUpstream;
    std::function<void()> closeClient;
    // Reset after every body read; watchTimeouts measures the provider's silence from here.
    Clock::time_point lastUpstreamRead = Clock::now();
    // Holds a value only while a write to the client is pending; empty means no client deadline is
    // running.
    std::optional<Clock::time_point> clientWriteStarted;
    asio::steady_timer timer;
};

awaitable<void> watchClient(tcp::socket &socket, std::shared_ptr<ExchangeWatch> watch) {
    beast::error_code error;
    co_await socket.async_wait(tcp::socket::wait_read, withError(error));
    // WatchEnd cancels this wait when the exchange ends; the finished check keeps that
    // cancellation from being taken as the client leaving.
    if (watch->finished)
        co_return;
    // Readable with nothing to read: the client closed or reset. Bytes of a
    // next request are left for the session.
    beast::error_code availableError;
    // An error, or readable with zero bytes available, means the client closed; closing the
    // upstream then makes the exchange's pending provider read fail.
    if (error || socket.available(availableError) == 0 || availableError) {
        watch->clientGone = true;
        watch->closeUpstream();
    }
}

awaitable<void> watchTimeouts(std::shared_ptr<ExchangeWatch> watch,
                              std::chrono::seconds upstreamIdle, std::chrono::seconds clientWrite) {
    // Each wake rechecks both deadlines and rearms the one timer for the earlier of them.
    while (!watch->finished) {
        const auto now = Clock::now();
        // Closing the provider connection makes the pending body read fail, and the exchange notes
        // that the provider broke off.
        if (now - watch->lastUpstreamRead >= upstreamIdle) {
            watch->closeUpstream();
            co_return;
        }
        // Closing the client makes the pending write fail, and the exchange ends with the client
        // gone.
        if (watch->clientWriteStarted && now - *watch->clientWriteStarted >= clientWrite) {
            watch->closeClient();
            co_return;
        }
        // Never late: a write that starts after now ends its time after now + clientWrite.
        watch->timer.expires_at(std::min(watch->lastUpstreamRead + upstreamIdle,
                                         watch->clientWriteStarted.value_or(now) + clientWrite));
        beast::error_code error;
        // The error is not checked: a cancel from WatchEnd wakes the wait, and the loop condition
        // then sees finished.
        co_await watch->timer.async_wait(withError(error));
    }
}
} // namespace

// Members are built in declaration order, so store exists before quotas takes a reference to it.
struct RelayServer::Impl {
    Impl(RelayConfig relayConfig, Options relayOptions)
        : config(std::move(relayConfig))
        , options(std::move(relayOptions))
        , store(makeQuotaStore(config))
        , quotas(config.quotas, *store) {
        // Provider certificates are checked against the system's default CA paths; AccountStatus
        // shares this context.
        tls.set_default_verify_paths();
        tls.set_verify_mode(asio::ssl::verify_peer);
        if (config.accountStatus)
            accountStatus = std::make_unique<AccountStatus>(*config.accountStatus, tls);
    }

    awaitable<void> acceptLoop();
    awaitable<void> session(tcp::socket socket);
    awaitable<bool> handle(beast::tcp_stream &client, Request &request, AccessRecord &record);
    awaitable<bool> relay(beast::tcp_stream &client, Request &request, const RelayAddress &address,
                          const ProviderRoute &route, AccessRecord &record);
    template <class Upstream>
    awaitable<bool> exchange(Upstream &upstream, const std::vector<tcp::endpoint> &endpoints,
                             beast::tcp_stream &client, Request &upstreamRequest,
                             const Request &request, AccessRecord &record);
    awaitable<bool> answer(beast::tcp_stream &client, const Request &request, http::status status,
                           std::string body, AccessRecord &record,
                           std::chrono::seconds retryAfter = {},
                           const char *contentType = "application/json");
    awaitable<bool> refuse(beast::tcp_stream &client, const Request &request, http::status status,
                           const std::string &message, AccessRecord &record,
                           std::chrono::seconds retryAfter = {}) {
        record.note = message;
        return answer(client, request, status, errorBody(message), record, retryAfter);
    }
    bool permitted(const asio::ip::address &address) const {
        // Loopback upstreams are reachable only when the config allows them; every other
        // non-public address is always refused.
        return isPublic(address) || (config.allowLoopbackUpstreams && address.is_loopback());
    }
    // Reports a quota store that failed; gives the verdict back.
    const QuotaVerdict &noted(const QuotaVerdict &verdict) {
        // An empty storeFailure means the store answered; otherwise the failure is counted and
        // reported, and the verdict is still returned to decide the request.
        if (!verdict.storeFailure.empty()) {
            metrics.countQuotaStoreFailure();
            reportProblem(verdict.storeFailure + " (quota not checked)");
        }
        return verdict;
    }
    void writeAccessLog(const AccessRecord &record);
    void reportProblem(const std::string &problem);

    RelayConfig config;
    Options options;
    std::unique_ptr<QuotaStore> store;
    Quotas quotas;
    RelayMetrics metrics;
    // Shared by the access and problem logs, so lines written from different loop threads do not
    // interleave even when both point at one stream.
    std::mutex logMutex;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    // One event loop per thread, declared after what sessions use: their
    // destruction ends the sessions first. A connection stays on the loop that
    // took it, so nothing of one stream needs a strand.
    std::vector<std::unique_ptr<asio::io_context>> loops = [this] {
        std::vector<std::unique_ptr<asio::io_context>> made;
        made.reserve(config.threads);
        for (int i = 0; i < config.threads; ++i)
            made.push_back(std::make_unique<asio::io_context>(1));
        return made;
    }();
    // Filled by start; the guards keep each loop's run from returning while the loop has no work.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    // The first loop owns the listener and also runs acceptLoop.
    tcp::acceptor acceptor{*loops.front()};
    std::vector<std::thread> threads;
    // Null when accounts are not checked. After the loops: the requests
    // waiting in it for an answer must go while their loops still exist.
    std::unique_ptr<AccountStatus> accountStatus;
};

awaitable<void> RelayServer::Impl::acceptLoop() {
    for (std::size_t accepted = 0;; ++accepted) {
        beast::error_code error;
        // Connections are spread round robin: with 4 loops, connections 0 to 5 go to loops 0, 1,
        // 2, 3, 0, 1. The count also advances on a failed accept.
        asio::io_context &loop = *loops[accepted % loops.size()];
        tcp::socket socket = co_await acceptor.async_accept(loop, withError(error));
        // Raised when the acceptor is closed or cancelled, which ends accepting; any other failure
        // is skipped.
        if (error == asio::error::operation_aborted)
            co_return;
        if (error)
            continue;
        const auto executor = socket.get_executor();
        // Spawned on the socket's own executor, so the whole session runs on the loop that
        // accepted it.
        asio::co_spawn(executor, session(std::move(socket)), asio::detached);
    }
}

awaitable<void> RelayServer::Impl::session(tcp::socket socket) {
    beast::tcp_stream client(std::move(socket));
    // Pieces go out as they come: no waiting to fill a segment.
    beast::error_code ignored;
    client.socket().set_option(tcp::no_delay(true), ignored);
    // Kept across requests, since it may already hold bytes of the next pipelined request.
    beast::flat_buffer buffer;
    for (;;) {
        // A fresh parser per request; the body limit applies to each request separately.
        http::request_parser<http::string_body> parser;
        parser.body_limit(config.maxRequestBodyBytes);
        client.expires_after(kRequestReadTimeout);
        beast::error_code error;
        co_await http::async_read(client, buffer, parser, withError(error));
        // Timers are cleared after the read so later steps arm their own deadlines.
        client.expires_never();
        // An oversized body gets a 413, and the still-set error then ends the session, whatever
        // the 413's Connection header says.
        if (error == http::error::body_limit) {
            AccessRecord record;
            record.method = std::string(parser.get().method_string());
            co_await refuse(client, parser.get(), http::status::payload_too_large,
                            "the request body is too large", record);
            writeAccessLog(record);
        }
        if (error)
            break;
        Request request = parser.release();
        AccessRecord record;
        record.method = std::string(request.method_string());
        // handle returns whether the connection may carry another request.
        const bool keepAlive = co_await handle(client, request, record);
        writeAccessLog(record);
        if (!keepAlive)
            break;
    }
    // Only the send side is shut so the client sees the end of the stream; the socket closes when
    // client is destroyed.
    client.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

awaitable<bool> RelayServer::Impl::answer(beast::tcp_stream &client, const Request &request,
                                          http::status status, std::string body,
                                          AccessRecord &record, std::chrono::seconds retryAfter,
                                          const char *contentType) {
    // The answer uses the request's HTTP version and follows its keep-alive choice.
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::server, "verbisle-relay");
    response.set(http::field::content_type, contentType);
    if (retryAfter.count() > 0)
        response.set(http::field::retry_after, std::to_string(retryAfter.count()));
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    response.prepare_payload();
    record.status = int(status);
    record.bytes = response.body().size();
    // Counted before the write, so a status is counted even when the client has gone.
    metrics.countRequest(record.status);
    client.expires_after(config.clientWriteTimeout);
    beast::error_code error;
    co_await http::async_write(client, response, withError(error));
    // The connection continues only if the write succeeded and the response kept it alive.
    co_return !error && response.keep_alive();
}

awaitable<bool> RelayServer::Impl::handle(beast::tcp_stream &client, Request &request,
                                          AccessRecord &record) {
    const std::string_view target = view(request.target());
    // Logged without its query string; for relay addresses it is replaced below by the parsed
    // path.
    record.path = std::string(target.substr(0, target.find('?')));
    // Exact matches only: "/healthz?x" goes on to the relay address parser.
    if (target == "/healthz")
        co_return co_await answer(client, request, http::status::ok, "ok\n", record, {},
                                  "text/plain");
    if (target == "/metrics")
        co_return co_await answer(client, request, http::status::ok, metrics.prometheusText(),
                                  record, {}, "text/plain; version=0.0.4");

    const std::optional<RelayAddress> address = RelayAddress::parse(target, config.pathPrefix);
    if (!address)
        co_return co_await refuse(client, request, http::status::not_found, "not a relay address",
                                  record);
    record.provider = address->host;
    record.path = address->path;
    record.account = address->accountId;
    record.device = address->deviceId;
    const auto route = config.providers.find(address->host);
    if (route == config.providers.end())
        co_return co_await refuse(client, request, http::status::forbidden,
                                  "this relay does not serve " + address->host, record);

    // The injectable clock drives both the token's day and the quota windows; the token is checked
    // against the day this time point falls in.
    const auto now = options.clock();
    if (!ClientToken::accepts(config.clientTokenSecret, address->accountId, address->deviceId,
                              address->token, std::chrono::floor<std::chrono::days>(now)))
        co_return co_await refuse(client, request, http::status::unauthorized,
                                  "the client token is not valid", record);
    // Account "0" is never sent to the account backend.
    if (accountStatus && address->accountId != "0") {
        const AccountStatus::Answer status = co_await accountStatus->check(address->accountId);
        if (status.state == AccountStatus::State::Disabled)
            co_return co_await refuse(client, request, http::status::forbidden,
                                      "this account is disabled", record);
        // An account that cannot be checked is counted and reported, and the request goes on.
        if (status.state == AccountStatus::State::Unknown) {
            metrics.countAccountCheckFailure();
            reportProblem(status.problem + " (account not checked)");
        }
    }

    const QuotaVerdict admitted = noted(quotas.admit(address->accountId, address->deviceId, now));
    const QuotaVerdict slot =
        admitted.allowed ? noted(quotas.openStream(address->deviceId)) : QuotaVerdict{};
    if (const QuotaVerdict &refusal = admitted.allowed ? slot : admitted; !refusal.allowed) {
        metrics.countQuotaRefusal(refusal.limit);
        co_return co_await refuse(client, request, http::status::too_many_requests,
                                  "quota reached: " + refusal.limit, record, refusal.retryAfter);
    }
    // Gives the stream slot back when handle ends, on every path out of relay. It holds nothing
    // when the store failed on openStream, so no slot the store never recorded is closed.
    struct SlotRelease {
        Quotas &quotas;
        const std::string &deviceId;
        bool held;
        ~SlotRelease() {
            if (held)
                quotas.closeStream(deviceId);
        }
    } release{quotas, address->deviceId, slot.storeFailure.empty()};
    co_return co_await relay(client, request, *address, route->second, record);
}

awaitable<bool> RelayServer::Impl::relay(beast::tcp_stream &client, Request &request,
                                         const RelayAddress &address, const ProviderRoute &route,
                                         AccessRecord &record) {
    const auto executor = client.get_executor();
    const UpstreamRoot &root = route.upstream;
    tcp::resolver resolver(executor);
    beast::error_code error;
    // Resolved afresh on each request.
    const auto resolved = co_await resolver.async_resolve(root.host, root.port, withError(error));
    if (error)
        co_return co_await refuse(client, request, http::status::bad_gateway,
                                  "cannot resolve the provider", record);
    std::vector<tcp::endpoint> endpoints;
    // Only allowed addresses are kept, so a provider name resolving to a private address is never
    // connected to.
    for (const auto &entry : resolved)
        if (permitted(entry.endpoint().address()))
            endpoints.push_back(entry.endpoint());
    if (endpoints.empty())
        co_return co_await refuse(client, request, http::status::bad_gateway,
                                  "the provider resolves to no public address", record);

    // The provider is always spoken to in HTTP/1.1.
    Request upstreamRequest{request.method(), address.upstreamTarget(route), 11};
    for (const auto &field : request)
        if (!isDroppedRequestHeader(lowerCase(field.name_string())))
            upstreamRequest.insert(field.name_string(), field.value());
    // Host always names the provider, whatever the client sent.
    upstreamRequest.set(http::field::host, root.hostHeader());
    switch (route.keyPlacement) {
    case KeyPlacement::Bearer:
        upstreamRequest.set(http::field::authorization, "Bearer " + route.key);
        break;
    case KeyPlacement::XApiKey:
        upstreamRequest.set("x-api-key", route.key);
        break;
    case KeyPlacement::GoogApiKey:
        upstreamRequest.set("x-goog-api-key", route.key);
        break;
    // This placement adds no header here.
    case KeyPlacement::KeyQueryParam:
        break;
    }
    // The client's body is moved out, leaving the original request's body empty; prepare_payload
    // then sets the framing for the new body.
    upstreamRequest.body() = std::move(request.body());
    upstreamRequest.prepare_payload();

    if (!root.tls) {
        beast::tcp_stream upstream(executor);
        co_return co_await exchange(upstream, endpoints, client, upstreamRequest, request, record);
    }
    beast::ssl_stream<beast::tcp_stream> upstream(executor, tls);
    // Sets SNI so the provider can present the right certificate; failure answers 502.
    if (!SSL_set_tlsext_host_name(upstream.native_handle(), root.host.c_str()))
        co_return co_await refuse(client, request, http::status::bad_gateway,
                                  "cannot name the provider for TLS", record);
    // The certificate must match the provider's host name, on top of the chain check set up in the
    // constructor.
    upstream.set_verify_callback(asio::ssl::host_name_verification(root.host));
    co_return co_await exchange(upstream, endpoints, client, upstreamRequest, request, record);
}

template <class Upstream>
awaitable<bool> RelayServer::Impl::exchange(Upstream &upstream,
                                            const std::vector<tcp::endpoint> &endpoints,
                                            beast::tcp_stream &client, Request &upstreamRequest,
                                            const Request &request, AccessRecord &record) {
    // Decided at compile time, so a plain connection never reaches the handshake code.
    constexpr bool kTls = !std::is_same_v<Upstream, beast::tcp_stream>;
    // Timeouts and closing act on the TCP layer under any TLS layer.
    beast::tcp_stream &connection = beast::get_lowest_layer(upstream);
    beast::error_code error;
    // One deadline covers connecting, the socket option and the TLS handshake.
    connection.expires_after(config.connectTimeout);
    // Endpoints are tried in order until one connects.
    co_await connection.async_connect(endpoints, withError(error));
    if (!error)
        connection.socket().set_option(tcp::no_delay(true), error);
    if constexpr (kTls) {
        if (!error)
            co_await upstream.async_handshake(asio::ssl::stream_base::client, withError(error));
    }
    // A timed-out connect answers 504, any other failure 502.
    if (error)
        co_return co_await refuse(client, request,
                                  error == beast::error::timeout ? http::status::gateway_timeout
                                                                 : http::status::bad_gateway,
                                  "cannot connect to the provider", record);

    // From here on a client that leaves ends the upstream exchange at once.
    const auto watch = std::make_shared<ExchangeWatch>(client.get_executor());
    watch->closeUpstream = [&connection] { connection.close(); };
    watch->closeClient = [&client] { client.close(); };
    asio::co_spawn(client.get_executor(), watchClient(client.socket(), watch), asio::detached);
    // On every way out of the exchange, marks it finished and wakes both watchers, so neither
    // calls a closer whose references point into this ended frame. The timer cancel may throw and
    // is caught.
    struct WatchEnd {
        ExchangeWatch &watch;
        tcp::socket &socket;
        ~WatchEnd() {
            watch.finished = true;
            try {
                watch.timer.cancel();
            } catch (const boost::system::system_error &) {
                // Its watch still ends: it sees the exchange finished when it wakes.
            }
            beast::error_code ignored;
            socket.cancel(ignored);
        }
    } watchEnd{*watch, client.socket()};

    // Latency runs from before the request is written to when the provider's header has been read.
    const auto sent = Clock::now();
    // The idle deadline covers both writing the request and reading the header.
    connection.expires_after(config.upstreamIdleTimeout);
    co_await http::async_write(upstream, upstreamRequest, withError(error));
    beast::flat_buffer upstreamBuffer;
    upstreamBuffer.reserve(kPieceBufferSize);
    http::response_parser<http::buffer_body> parser;
    // The provider's body has no size limit: it is streamed piece by piece, never held whole.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // A HEAD answer has no body even when it carries a Content-Length.
    if (request.method() == http::verb::head)
        parser.skip(true);
    if (!error)
        co_await http::async_read_header(upstream, upstreamBuffer, parser, withError(error));
    // Checked before error, since a client that left causes the upstream failure; nothing is
    // written to the departed client and the session ends.
    if (watch->clientGone) {
        record.note = "the client went away";
        co_return false;
    }
    if (error)
        co_return co_await refuse(client, request,
                                  error == beast::error::timeout ? http::status::gateway_timeout
                                                                 : http::status::bad_gateway,
                                  "the provider did not answer", record);
    // Recorded only once a header has arrived, so failures never enter the histogram.
    const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
    metrics.observeUpstreamLatency(latency);
    record.upstreamMs = double(latency.count()) / 1000;

    const auto &upstreamHeader = parser.get();
    if (isRedirect(upstreamHeader.result_int()))
        co_return co_await refuse(client, request, http::status::bad_gateway,
                                  "the provider answered with a redirect, which the relay "
                                  "does not follow",
                                  record);

    // The response is rebuilt in HTTP/1.1 with the provider's status and reason and all headers
    // except hop-by-hop ones.
    http::response<http::buffer_body> response;
    response.version(11);
    response.result(upstreamHeader.result_int());
    response.reason(upstreamHeader.reason());
    for (const auto &field : upstreamHeader)
        if (!isHopByHopHeader(lowerCase(field.name_string())))
            response.insert(field.name_string(), field.value());
    // Framing: the provider's Content-Length when given; otherwise chunked if a body is still to
    // come; a body already complete with no length gets neither.
    if (const auto length = parser.content_length())
        response.content_length(*length);
    else if (!parser.is_done())
        response.chunked(true);
    response.keep_alive(request.keep_alive());
    // No data and more set as needed: the serializer writes the header alone first.
    response.body().data = nullptr;
    response.body().more = !parser.is_done();
    http::response_serializer<http::buffer_body> serializer(response);
    record.status = upstreamHeader.result_int();
    // The provider's status is counted, not a relay one.
    metrics.countRequest(record.status);
    client.expires_after(config.clientWriteTimeout);
    co_await http::async_write_header(client, serializer, withError(error));
    if (error) {
        record.note = "the client went away";
        co_return false;
    }

    // The gauge rises only once the header reached the client; StreamEnd lowers it on every later
    // exit.
    metrics.streamOpened();
    struct StreamEnd {
        RelayMetrics &metrics;
        ~StreamEnd() { metrics.streamClosed(); }
    } streamEnd{metrics};
    // The body's pieces are timed by the watch, not by a timer per read and write.
    connection.expires_never();
    client.expires_never();
    // Restarted so the wait for the header does not count as silence during the body.
    watch->lastUpstreamRead = Clock::now();
    asio::co_spawn(client.get_executor(),
                   watchTimeouts(watch, config.upstreamIdleTimeout, config.clientWriteTimeout),
                   asio::detached);
    // Each read fills at most this buffer, and each write sends what it got.
    char piece[kPieceBufferSize];
    do {
        std::size_t received = 0;
        if (!parser.is_done()) {
            parser.get().body().data = piece;
            parser.get().body().size = sizeof piece;
            // After the read, body().size is the room left in piece, so 4096 bytes given and 1096
            // left means 3000 received.
            co_await http::async_read_some(upstream, upstreamBuffer, parser, withError(error));
            watch->lastUpstreamRead = Clock::now();
            // need_buffer only means piece is full and is not a failure.
            if (error == http::error::need_buffer)
                error = {};
            if (error) {
                // Without the body's end the client sees the answer broken off, as it was.
                record.note = watch->clientGone ? "the client went away" : "the provider broke off";
                // Closing the client without the body's end shows it the answer broken off; the
                // close overwrites error, which is not read again.
                client.socket().close(error);
                co_return false;
            }
            received = sizeof piece - parser.get().body().size;
            // A read that brought framing but no body bytes, such as a chunk header, is followed
            // by another read with nothing written.
            if (received == 0 && !parser.is_done())
                continue;
        }
        // When the parser finishes with nothing left, an empty write with more false makes the
        // serializer end the body, adding the final chunk when chunked.
        response.body().data = received ? piece : nullptr;
        response.body().size = received;
        response.body().more = !parser.is_done();
        // Set only while the write is pending, so watchTimeouts applies the client deadline to it
        // alone.
        watch->clientWriteStarted = Clock::now();
        co_await http::async_write(client, serializer, withError(error));
        watch->clientWriteStarted.reset();
        // From the serializer need_buffer means this piece was sent and it wants the next.
        if (error == http::error::need_buffer)
            error = {};
        if (error) {
            record.note = "the client went away";
            co_return false;
        }
        // Counted only after the piece reached the client.
        record.bytes += received;
    } while (!serializer.is_done());
    co_return response.keep_alive();
}

void RelayServer::Impl::writeAccessLog(const AccessRecord &record) {
    if (!options.accessLog)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    // gmtime_r gives UTC, matching the trailing Z in the format.
    gmtime_r(&seconds, &utc);
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
    nlohmann::json line = {
        {"time", time},
        {"method", record.method},
        {"path", record.path},
        {"status", record.status},
        {"bytes", record.bytes},
        {"duration_ms",
         double(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - record.start)
                    .count()) /
             1000}};
    // Fields that were never filled in are left out of the line.
    if (!record.provider.empty())
        line["provider"] = record.provider;
    if (!record.account.empty())
        line["account"] = record.account;
    if (!record.device.empty())
        line["device"] = record.device;
    if (record.upstreamMs >= 0)
        line["upstream_ms"] = record.upstreamMs;
    if (!record.note.empty())
        line["note"] = record.note;
    // Invalid UTF-8 in any field is replaced instead of making dump throw.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Only the write itself is under the lock; the line is built beforehand.
    std::lock_guard lock(logMutex);
    *options.accessLog << text << '\n' << std::flush;
}

void RelayServer::Impl::reportProblem(const std::string &problem) {
    if (!options.problemLog)
        return;
    // Every problem line carries the relay's name, so it can be found in a shared log.
    std::lock_guard lock(logMutex);
    *options.problemLog << "verbisle-relay: " << problem << "\n" << std::flush;
}

// Delegates with default Options: system clock and no logs.
RelayServer::RelayServer(RelayConfig config)
    : RelayServer(std::move(config), Options()) {}

RelayServer::RelayServer(RelayConfig config, Options options)
    : m_impl(std::make_unique<Impl>(std::move(config), std::move(options))) {}

RelayServer::~RelayServer() {
    // Joins the threads before m_impl is destroyed, so no loop is running while the Impl members
    // go.
    stop();
}

void RelayServer::start() {
    Impl &impl = *m_impl;
    try {
        // make_address throws on bad text, which is reported like a failed bind.
        const tcp::endpoint endpoint(asio::ip::make_address(impl.config.listenAddress),
                                     impl.config.listenPort);
        impl.acceptor.open(endpoint.protocol());
        // Lets a restarted relay bind a port with connections still in TIME_WAIT.
        impl.acceptor.set_option(asio::socket_base::reuse_address(true));
        impl.acceptor.bind(endpoint);
        impl.acceptor.listen(asio::socket_base::max_listen_connections);
    } catch (const boost::system::system_error &e) {
        throw std::runtime_error("cannot listen on " + impl.config.listenAddress + ":" +
                                 std::to_string(impl.config.listenPort) + ": " + e.what());
    }
    // Queued before any thread runs, so the first loop picks it up once started.
    asio::co_spawn(*impl.loops.front(), impl.acceptLoop(), asio::detached);
    for (const auto &loop : impl.loops) {
        // Each loop gets a guard, so its run does not return while the loop has no work.
        impl.keepRunning.push_back(asio::make_work_guard(*loop));
        // The lambda holds a reference to the io_context owned by loops, which outlives the
        // thread.
        impl.threads.emplace_back([&loop = *loop] { loop.run(); });
    }
}

std::uint16_t RelayServer::port() const {
    return m_impl->acceptor.local_endpoint().port();
}

void RelayServer::stop() {
    if (!m_impl)
        return;
    // Stopped loops stop running handlers; sessions still waiting are not resumed.
    for (const auto &loop : m_impl->loops)
        loop->stop();
    for (std::thread &thread : m_impl->threads)
        thread.join();
    // Cleared so a later call, such as the destructor's after an explicit stop, has nothing left
    // to join.
    m_impl->threads.clear();
}

std::string RelayServer::quotaStoreDescription() const {
    return m_impl->store->description();
}
