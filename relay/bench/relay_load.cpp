// bench_relay_load: many concurrent slow streams through one verbisle-relay
// process, each beside a twin fetched from the provider directly. Loopback
// only, bounded in count and time. Prints memory per open stream of the relay
// process, the delay each piece gains through the relay and the throughput of
// unpaced streams.
//
// The provider writes every piece of a stream to the stream and to its direct
// twin in the same instant, so the delay the relay adds is measured piece by
// piece: relayed arrival minus direct arrival, both as the kernel stamped them
// on reaching the bench's sockets, so the bench's own delays do not count.
// Streams start spread over one interval, as real ones are not in phase;
// "together" starts them in the same instant.
//
//   bench_relay_load <path to verbisle-relay> [streams] [pieces] [interval ms]
//                    [together] [threads=N] [pin]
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
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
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

// The wall clock, as the kernel stamps received data with it.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Pacing {
    int pieces;
    std::chrono::milliseconds interval;
    std::size_t padding; // bytes of filler in each piece
};

// "data: <piece> <time written> <filler>", as one chunk.
std::string chunk(int piece, const std::string &filler) {
    const std::string event =
        "data: " + std::to_string(piece) + " " + std::to_string(nowNs()) + " " + filler + "\n\n";
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", event.size());
    return size + event + "\r\n";
}

const std::string kAnswerHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
const std::string kLastChunk = "0\r\n\r\n";

// A stream and its direct twin, as the provider sees them.
struct Twins {
    std::shared_ptr<tcp::socket> first;
};

// Writes each piece to both twins at once, so that they leave together.
awaitable<void> paceTwins(std::shared_ptr<tcp::socket> a, std::shared_ptr<tcp::socket> b,
                          Pacing pacing) {
    asio::steady_timer timer(a->get_executor());
    const std::string filler(pacing.padding, 'x');
    beast::error_code error;
    // On a fixed schedule: waits counted from each write would drift by the
    // bench's own delays and bunch the streams' pieces together over time.
    const auto start = Clock::now();
    for (int i = 0; i < pacing.pieces && !error; ++i) {
        timer.expires_at(start + pacing.interval * (i + 1));
        co_await timer.async_wait(withError(error));
        const std::string piece = chunk(i, filler);
        // Small writes to loopback sockets whose readers keep up: they do not
        // block. Who goes first alternates, so neither twin is favoured.
        asio::write(i % 2 ? *a : *b, asio::buffer(piece), error);
        asio::write(i % 2 ? *b : *a, asio::buffer(piece), error);
    }
    asio::write(*a, asio::buffer(kLastChunk), error);
    asio::write(*b, asio::buffer(kLastChunk), error);
}

// The provider: answers every request with a chunked event stream whose
// pieces carry their number and the moment they were written. A request for
// "?twin=<n>" is paced together with the other request for the same n;
// any other comes as fast as the socket takes it.
awaitable<void> provide(tcp::socket socket, const Pacing &pacing, std::map<int, Twins> &twins) {
    beast::error_code error;
    std::string request;
    co_await asio::async_read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n",
                                    withError(error));
    if (!error)
        co_await asio::async_write(socket, asio::buffer(kAnswerHead), withError(error));
    if (error)
        co_return;
    const std::size_t twin = request.find("twin=");
    if (twin != std::string::npos && twin < request.find("\r\n")) {
        const int number = std::atoi(request.c_str() + twin + 5);
        auto held = std::make_shared<tcp::socket>(std::move(socket));
        Twins &pair = twins[number];
        if (!pair.first) {
            pair.first = held;
            co_return;
        }
        const auto first = std::move(pair.first);
        twins.erase(number);
        co_await paceTwins(first, held, pacing);
        co_return;
    }
    const std::string filler(pacing.padding, 'x');
    for (int i = 0; i < pacing.pieces && !error; ++i)
        co_await asio::async_write(socket, asio::buffer(chunk(i, filler)), withError(error));
    if (!error)
        co_await asio::async_write(socket, asio::buffer(kLastChunk), withError(error));
}

awaitable<void> acceptForever(tcp::acceptor &acceptor, Pacing &pacing,
                              std::map<int, Twins> &twins) {
    for (;;) {
        beast::error_code error;
        tcp::socket socket = co_await acceptor.async_accept(withError(error));
        if (error)
            co_return;
        asio::co_spawn(acceptor.get_executor(), provide(std::move(socket), pacing, twins),
                       asio::detached);
    }
}

struct Totals {
    std::vector<double> delaysUs; // per piece: arrival minus writing
    // For twins, by stream and piece number (0: not yet): when each piece
    // reached the socket, and when the bench read it.
    std::vector<std::int64_t> arrivals;
    std::vector<std::int64_t> readings;
    int pieces = 0;
    std::uint64_t bytes = 0;
    int completed = 0;
    int failed = 0;
    int open = 0;
    int peakOpen = 0;
};

// Reads what the socket has, with the kernel's receive time of the last of it
// (SO_TIMESTAMPNS). A piece's arrival is then the moment it reached this
// side's socket, not the moment this process's one thread got round to it,
// which would charge the bench's own queue to whichever twin came second.
awaitable<std::int64_t> receive(tcp::socket &socket, beast::flat_buffer &buffer,
                                beast::error_code &error) {
    for (;;) {
        co_await socket.async_wait(tcp::socket::wait_read, withError(error));
        if (error)
            co_return 0;
        const auto space = buffer.prepare(64 * 1024);
        iovec vector{space.data(), space.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = recvmsg(socket.native_handle(), &message, MSG_DONTWAIT);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (received <= 0) {
            error = received == 0 ? beast::error_code(asio::error::eof)
                                  : beast::error_code(errno, boost::system::system_category());
            co_return 0;
        }
        buffer.commit(std::size_t(received));
        for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header))
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                timespec time{};
                std::memcpy(&time, CMSG_DATA(header), sizeof time);
                co_return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
            }
        co_return nowNs();
    }
}

// One client: fetches `target` and times every piece; `twin` >= 0 keeps
// each piece's arrival for pairing with its twin.
awaitable<void> fetch(tcp::endpoint endpoint, std::string target, Totals &totals, int twin = -1) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    beast::error_code error;
    co_await stream.async_connect(endpoint, withError(error));
    if (!error)
        stream.socket().set_option(
            asio::detail::socket_option::boolean<SOL_SOCKET, SO_TIMESTAMPNS>(true), error);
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
    std::int64_t arrival = nowNs(); // of body bytes that came with the header
    for (;;) {
        while (buffer.size() > 0 && !parser.is_done()) {
            const std::size_t used = parser.put(buffer.data(), error);
            buffer.consume(used);
            if (error == http::error::need_more) {
                error = {};
                break;
            }
            if (error)
                break;
        }
        const std::int64_t seen = nowNs();
        std::string &body = parser.get().body();
        for (std::size_t end; (end = body.find("\n\n", scanned)) != std::string::npos;
             scanned = end + 2) {
            char *rest = nullptr;
            const long piece = std::strtol(body.c_str() + scanned + 6, &rest, 10);
            const std::int64_t written = std::strtoll(rest, nullptr, 10);
            totals.delaysUs.push_back(double(arrival - written) / 1000);
            if (twin >= 0 && piece >= 0 && piece < totals.pieces) {
                const std::size_t at = std::size_t(twin) * totals.pieces + std::size_t(piece);
                totals.arrivals[at] = arrival;
                totals.readings[at] = seen;
            }
        }
        totals.bytes += body.size();
        body.erase(0, scanned);
        scanned = 0;
        if (error || parser.is_done())
            break;
        arrival = co_await receive(stream.socket(), buffer, error);
        if (error)
            break;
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

// CPU time of all the process's threads so far: per relayed piece, it shows
// the relay's own cost even when other work on the machine adds delay.
std::int64_t cpuNs(pid_t pid) {
    std::int64_t total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    for (const auto &task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream schedstat(task.path() / "schedstat");
        std::int64_t running = 0;
        if (schedstat >> running)
            total += running;
    }
    return total;
}

struct Relay {
    pid_t pid = -1;
    int port = 0;
};

// Starts verbisle-relay on a free port in front of the provider, and reads
// the port it bound from its start line.
// With `pinned`, the relay runs on the last processor and the bench on the
// others, so that neither waits for the other's turn, as on a real server.
Relay startRelay(const std::string &program, int providerPort, int threads, bool pinned) {
    const std::string configPath = "/tmp/bench_relay_load." + std::to_string(getpid()) + ".json";
    std::ofstream(configPath) << R"({"listen":{"address":"127.0.0.1","port":0},)"
                              << R"("allow_loopback_upstreams":true,"client_token_secret_env":)"
                              << R"("BENCH_SECRET","providers":[{"host":")" << kHost
                              << R"(","upstream":"http://127.0.0.1:)" << providerPort
                              << R"(","key_env":"BENCH_KEY"}])"
                              << (threads ? ",\"threads\":" + std::to_string(threads) : "") << "}";
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    Relay relay;
    relay.pid = fork();
    if (relay.pid == 0) {
        if (pinned) {
            cpu_set_t last;
            CPU_ZERO(&last);
            CPU_SET(std::thread::hardware_concurrency() - 1, &last);
            sched_setaffinity(0, sizeof last, &last);
        }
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

// Runs `io` until every fetch of `runs` has ended, sampling the relay's memory
// while the streams are open.
void finish(asio::io_context &io, const std::vector<Run *> &runs, int fetchesEach, pid_t relayPid) {
    const auto start = Clock::now();
    const auto ended = [&] {
        return std::all_of(runs.begin(), runs.end(), [fetchesEach](const Run *run) {
            return run->totals.completed + run->totals.failed >= fetchesEach;
        });
    };
    while (!ended()) {
        io.run_for(std::chrono::milliseconds(20));
        for (Run *run : runs)
            if (relayPid > 0)
                run->peakRelayKb = std::max(run->peakRelayKb, residentKb(relayPid));
    }
    for (Run *run : runs)
        run->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    io.restart();
}

Run runStreams(asio::io_context &io, const tcp::endpoint &endpoint, const std::string &target,
               int count, pid_t relayPid) {
    Run run;
    for (int i = 0; i < count; ++i)
        asio::co_spawn(io, fetch(endpoint, target, run.totals), asio::detached);
    finish(io, {&run}, count, relayPid);
    return run;
}

// Starts stream i and its direct twin at i / count of an interval (or all at
// once), so that pieces arrive spread over the interval rather than in bursts.
awaitable<void> startTwins(tcp::endpoint direct, std::string directTarget, tcp::endpoint relay,
                           std::string relayTarget, int stream, std::chrono::nanoseconds offset,
                           Run &directRun, Run &relayedRun) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(offset);
    beast::error_code error;
    co_await timer.async_wait(withError(error));
    const std::string twin = "?twin=" + std::to_string(stream);
    const auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, fetch(direct, directTarget + twin, directRun.totals, stream),
                   asio::detached);
    asio::co_spawn(executor, fetch(relay, relayTarget + twin, relayedRun.totals, stream),
                   asio::detached);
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

// Per piece, its relayed time minus its twin's direct time.
std::vector<double> addedDelaysUs(const std::vector<std::int64_t> &direct,
                                  const std::vector<std::int64_t> &relayed) {
    std::vector<double> added;
    for (std::size_t i = 0; i < direct.size(); ++i)
        if (direct[i] != 0 && relayed[i] != 0)
            added.push_back(double(relayed[i] - direct[i]) / 1000);
    return added;
}

void reportAdded(const char *what, const std::vector<double> &added) {
    std::printf("added delay per piece, %s (%zu pieces): p50 %.0f us, p99 %.0f us, max %.0f us\n",
                what, added.size(), percentile(added, 0.5), percentile(added, 0.99),
                added.empty() ? 0 : *std::max_element(added.begin(), added.end()));
}
} // namespace

int bench(int argc, char *argv[]) {
    std::vector<std::string> numbers;
    bool together = false;
    bool pinned = false;
    int relayThreads = 0; // the relay's default
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "together")
            together = true;
        else if (arg == "pin")
            pinned = std::thread::hardware_concurrency() >= 2;
        else if (arg.rfind("threads=", 0) == 0)
            relayThreads = std::clamp(std::atoi(arg.c_str() + 8), 1, 64);
        else
            numbers.push_back(arg);
    }
    if (argc < 2 || numbers.size() > 3) {
        std::cerr << "usage: bench_relay_load <verbisle-relay> [streams] [pieces] [interval ms] "
                     "[together] [threads=N] [pin]\n";
        return 2;
    }
    const std::string program = argv[1];
    const auto number = [&numbers](std::size_t i, int fallback, int low, int high) {
        return std::clamp(i < numbers.size() ? std::atoi(numbers[i].c_str()) : fallback, low, high);
    };
    const int streams = number(0, 1000, 1, 5000);
    const int pieces = number(1, 20, 1, 1000);
    const int intervalMs = number(2, 100, 0, 5000);

    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    asio::io_context io(1);
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor.listen(asio::socket_base::max_listen_connections);
    Pacing pacing{pieces, std::chrono::milliseconds(intervalMs), 64};
    std::map<int, Twins> twins;
    asio::co_spawn(io, acceptForever(acceptor, pacing, twins), asio::detached);
    const int providerPort = acceptor.local_endpoint().port();

    const Relay relay = startRelay(program, providerPort, relayThreads, pinned);
    if (pinned) {
        cpu_set_t others;
        CPU_ZERO(&others);
        for (unsigned cpu = 0; cpu + 1 < std::thread::hardware_concurrency(); ++cpu)
            CPU_SET(cpu, &others);
        sched_setaffinity(0, sizeof others, &others);
    }
    if (relay.port == 0) {
        std::cerr << "verbisle-relay did not start\n";
        return 1;
    }
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::string relayed = std::string("/") + kHost + "/0/bench-device/" +
                                ClientToken::make(kSecret, "0", "bench-device", today) +
                                "/Linux/0.1.0/v1/chat/completions";
    const std::string directTarget = "/v1/chat/completions";
    const tcp::endpoint direct(asio::ip::make_address("127.0.0.1"), providerPort);
    const tcp::endpoint viaRelay(asio::ip::make_address("127.0.0.1"), relay.port);

    std::printf("%d concurrent streams of %d pieces every %d ms, each beside a direct twin; "
                "starts %s; relay threads: %s%s\n",
                streams, pieces, intervalMs,
                together ? "all in the same instant" : "spread evenly over one interval",
                relayThreads ? std::to_string(relayThreads).c_str() : "the relay's default",
                pinned ? "; the relay on a processor of its own" : "");
    const long idleKb = residentKb(relay.pid);
    const std::int64_t cpuBefore = cpuNs(relay.pid);
    Run directSlow, relayedSlow;
    for (Run *run : {&directSlow, &relayedSlow}) {
        run->totals.pieces = pieces;
        run->totals.arrivals.assign(std::size_t(streams) * pieces, 0);
        run->totals.readings.assign(std::size_t(streams) * pieces, 0);
    }
    const auto spread = std::chrono::nanoseconds(std::chrono::milliseconds(intervalMs)) / streams;
    for (int i = 0; i < streams; ++i)
        asio::co_spawn(io,
                       startTwins(direct, directTarget, viaRelay, relayed, i,
                                  together ? std::chrono::nanoseconds(0) : spread * i, directSlow,
                                  relayedSlow),
                       asio::detached);
    finish(io, {&directSlow, &relayedSlow}, streams, relay.pid);
    const double cpuUs = double(cpuNs(relay.pid) - cpuBefore) / 1000;
    report("direct", directSlow, pieces);
    report("relayed", relayedSlow, pieces);
    std::printf("relay memory: %ld KB idle, %ld KB peak, %.1f KB per open stream; relay CPU "
                "%.1f us per piece (connections included)\n",
                idleKb, relayedSlow.peakRelayKb,
                double(relayedSlow.peakRelayKb - idleKb) / std::max(1, relayedSlow.totals.peakOpen),
                cpuUs / double(std::max<std::size_t>(1, relayedSlow.totals.delaysUs.size())));
    reportAdded("arrival at the client's socket",
                addedDelaysUs(directSlow.totals.arrivals, relayedSlow.totals.arrivals));
    reportAdded("as the bench read it",
                addedDelaysUs(directSlow.totals.readings, relayedSlow.totals.readings));

    // Throughput: fewer streams, as fast as the sockets take them.
    pacing = {2000, std::chrono::milliseconds(0), 1024};
    const int fastStreams = std::min(streams, 50);
    std::printf("%d streams of %d unpaced 1 KB pieces\n", fastStreams, pacing.pieces);
    report("direct", runStreams(io, direct, directTarget, fastStreams, -1), pacing.pieces);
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
