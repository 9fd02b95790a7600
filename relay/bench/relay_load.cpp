// bench_relay_load: many concurrent slow streams through one verbisle-relay
// process, beside the same streams fetched from the provider directly.
// Loopback only, bounded in count and time. Prints memory per open stream of
// the relay process, the latency each piece gains through the relay and the
// throughput of unpaced streams.
//
//   bench_relay_load <path to verbisle-relay> [streams] [pieces] [interval ms]
#include "client_token.h"

// Boost 1.74's awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using Clock = std::chrono::steady_clock;

namespace {
constexpr const char *kSecret = "bench-secret";
constexpr const char *kHost = "bench.example";

auto withError(beast::error_code &error) {
    return asio::redirect_error(asio::use_awaitable, error);
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

struct Pacing {
    int pieces;
    std::chrono::milliseconds interval;
    std::size_t padding; // bytes of filler in each piece
};

// The provider: answers every request with a chunked event stream whose
// pieces carry the moment they were written.
awaitable<void> provide(tcp::socket socket, Pacing pacing) {
    beast::error_code error;
    std::string request;
    co_await asio::async_read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n",
                                    withError(error));
    if (error)
        co_return;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                             "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(head), withError(error));
    asio::steady_timer timer(socket.get_executor());
    const std::string filler(pacing.padding, 'x');
    for (int i = 0; i < pacing.pieces && !error; ++i) {
        if (pacing.interval.count() > 0) {
            timer.expires_after(pacing.interval);
            co_await timer.async_wait(withError(error));
        }
        const std::string event = "data: " + std::to_string(nowNs()) + " " + filler + "\n\n";
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", event.size());
        const std::string chunk = size + event + "\r\n";
        co_await asio::async_write(socket, asio::buffer(chunk), withError(error));
    }
    if (!error)
        co_await asio::async_write(socket, asio::buffer(std::string("0\r\n\r\n")),
                                   withError(error));
}

awaitable<void> acceptForever(tcp::acceptor &acceptor, Pacing &pacing) {
    for (;;) {
        beast::error_code error;
        tcp::socket socket = co_await acceptor.async_accept(withError(error));
        if (error)
            co_return;
        asio::co_spawn(acceptor.get_executor(), provide(std::move(socket), pacing), asio::detached);
    }
}

struct Totals {
    std::vector<double> delaysUs; // per piece: arrival minus writing
    std::uint64_t bytes = 0;
    int completed = 0;
    int failed = 0;
    int open = 0;
    int peakOpen = 0;
};

// One client: fetches `target` and times every piece.
awaitable<void> fetch(tcp::endpoint endpoint, std::string target, Totals &totals) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    beast::error_code error;
    co_await stream.async_connect(endpoint, withError(error));
    http::request<http::string_body> request{http::verb::post, target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    request.body() = R"({"model":"bench","stream":true})";
    request.prepare_payload();
    if (!error)
        co_await http::async_write(stream, request, withError(error));
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    if (!error)
        co_await http::async_read_header(stream, buffer, parser, withError(error));
    if (error || parser.get().result_int() != 200) {
        ++totals.failed;
        co_return;
    }
    totals.peakOpen = std::max(totals.peakOpen, ++totals.open);
    std::size_t scanned = 0;
    while (!parser.is_done()) {
        co_await http::async_read_some(stream, buffer, parser, withError(error));
        if (error)
            break;
        const std::int64_t arrival = nowNs();
        std::string &body = parser.get().body();
        for (std::size_t end; (end = body.find("\n\n", scanned)) != std::string::npos;
             scanned = end + 2) {
            const std::int64_t written = std::stoll(body.substr(scanned + 6));
            totals.delaysUs.push_back(double(arrival - written) / 1000);
        }
        totals.bytes += body.size();
        body.erase(0, scanned);
        scanned = 0;
    }
    --totals.open;
    if (error)
        ++totals.failed;
    else
        ++totals.completed;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

struct Relay {
    pid_t pid = -1;
    int port = 0;
};

// Starts verbisle-relay on a free port in front of the provider, and reads
// the port it bound from its start line.
Relay startRelay(const std::string &program, int providerPort) {
    const std::string configPath = "/tmp/bench_relay_load." + std::to_string(getpid()) + ".json";
    std::ofstream(configPath) << R"({"listen":{"address":"127.0.0.1","port":0},)"
                              << R"("allow_loopback_upstreams":true,"client_token_secret_env":)"
                              << R"("BENCH_SECRET","providers":[{"host":")" << kHost
                              << R"(","upstream":"http://127.0.0.1:)" << providerPort
                              << R"(","key_env":"BENCH_KEY"}]})";
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    Relay relay;
    relay.pid = fork();
    if (relay.pid == 0) {
        dup2(pipeEnds[1], STDERR_FILENO);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO); // the access log
        setenv("BENCH_SECRET", kSecret, 1);
        setenv("BENCH_KEY", "bench-key", 1);
        execl(program.c_str(), program.c_str(), "--config", configPath.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string line;
    char c;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        line += c;
    std::remove(configPath.c_str());
    const std::size_t colon = line.find(':', line.find("listening on"));
    if (colon != std::string::npos)
        relay.port = std::stoi(line.substr(colon + 1));
    return relay;
}

struct Run {
    Totals totals;
    double seconds = 0;
    long peakRelayKb = 0;
};

Run runStreams(asio::io_context &io, const tcp::endpoint &endpoint, const std::string &target,
               int count, pid_t relayPid) {
    Run run;
    for (int i = 0; i < count; ++i)
        asio::co_spawn(io, fetch(endpoint, target, run.totals), asio::detached);
    const auto start = Clock::now();
    // Sample the relay's memory while the streams are open.
    while (run.totals.completed + run.totals.failed < count) {
        io.run_for(std::chrono::milliseconds(20));
        if (relayPid > 0)
            run.peakRelayKb = std::max(run.peakRelayKb, residentKb(relayPid));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    io.restart();
    return run;
}

void report(const char *label, const Run &run, int pieces) {
    const auto &totals = run.totals;
    std::printf(
        "%-8s streams %d ok / %d failed, peak open %d, pieces %zu of %d, "
        "piece delay p50 %.0f us p99 %.0f us max %.0f us, %.1f MB/s, %.0f pieces/s\n",
        label, totals.completed, totals.failed, totals.peakOpen, totals.delaysUs.size(),
        (totals.completed + totals.failed) * pieces, percentile(totals.delaysUs, 0.5),
        percentile(totals.delaysUs, 0.99),
        totals.delaysUs.empty() ? 0
                                : *std::max_element(totals.delaysUs.begin(), totals.delaysUs.end()),
        double(totals.bytes) / run.seconds / 1e6, double(totals.delaysUs.size()) / run.seconds);
}
} // namespace

int bench(int argc, char *argv[]) {
    if (argc < 2) {
        std::cerr << "usage: bench_relay_load <verbisle-relay> [streams] [pieces] [interval ms]\n";
        return 2;
    }
    const std::string program = argv[1];
    const int streams = std::clamp(argc > 2 ? std::atoi(argv[2]) : 1000, 1, 5000);
    const int pieces = std::clamp(argc > 3 ? std::atoi(argv[3]) : 20, 1, 1000);
    const int intervalMs = std::clamp(argc > 4 ? std::atoi(argv[4]) : 100, 0, 5000);

    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor.listen(asio::socket_base::max_listen_connections);
    Pacing pacing{pieces, std::chrono::milliseconds(intervalMs), 64};
    asio::co_spawn(io, acceptForever(acceptor, pacing), asio::detached);
    const int providerPort = acceptor.local_endpoint().port();

    const Relay relay = startRelay(program, providerPort);
    if (relay.port == 0) {
        std::cerr << "verbisle-relay did not start\n";
        return 1;
    }
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::string relayed = std::string("/") + kHost + "/0/bench-device/" +
                                ClientToken::make(kSecret, "0", "bench-device", today) +
                                "/Linux/0.1.0/v1/chat/completions";
    const tcp::endpoint direct(asio::ip::make_address("127.0.0.1"), providerPort);
    const tcp::endpoint viaRelay(asio::ip::make_address("127.0.0.1"), relay.port);

    std::printf("%d concurrent streams of %d pieces every %d ms; one relay thread\n", streams,
                pieces, intervalMs);
    const Run directSlow = runStreams(io, direct, "/v1/chat/completions", streams, -1);
    report("direct", directSlow, pieces);
    const long idleKb = residentKb(relay.pid);
    const Run relayedSlow = runStreams(io, viaRelay, relayed, streams, relay.pid);
    report("relayed", relayedSlow, pieces);
    std::printf("relay memory: %ld KB idle, %ld KB peak, %.1f KB per open stream\n", idleKb,
                relayedSlow.peakRelayKb,
                double(relayedSlow.peakRelayKb - idleKb) /
                    std::max(1, relayedSlow.totals.peakOpen));
    std::printf("added delay per piece: p50 %.0f us, p99 %.0f us\n",
                percentile(relayedSlow.totals.delaysUs, 0.5) -
                    percentile(directSlow.totals.delaysUs, 0.5),
                percentile(relayedSlow.totals.delaysUs, 0.99) -
                    percentile(directSlow.totals.delaysUs, 0.99));

    // Throughput: fewer streams, as fast as the sockets take them.
    pacing = {2000, std::chrono::milliseconds(0), 1024};
    const int fastStreams = std::min(streams, 50);
    std::printf("%d streams of %d unpaced 1 KB pieces\n", fastStreams, pacing.pieces);
    report("direct", runStreams(io, direct, "/v1/chat/completions", fastStreams, -1),
           pacing.pieces);
    report("relayed", runStreams(io, viaRelay, relayed, fastStreams, relay.pid), pacing.pieces);

    kill(relay.pid, SIGTERM);
    waitpid(relay.pid, nullptr, 0);
    return 0;
}

int main(int argc, char *argv[]) {
    try {
        return bench(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "bench_relay_load: " << e.what() << "\n";
        return 1;
    }
}
