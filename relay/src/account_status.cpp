/*
 * Decides whether an account may use the relay by asking an account backend over HTTP or HTTPS,
 * and keeps each answer per account in a map guarded by m_mutex. check decides under the lock
 * whether to return a kept answer, wait for a check already in flight, or mark the entry as asking
 * and call ask itself. The asker then calls settle, which stores the answer and wakes every waiter
 * that waitForAnswer registered. Resolve, transport, status and parse failures become an Unknown
 * answer with a problem text, and Unknown answers are not kept.
 */
#include "account_status.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;

namespace {
// The whole exchange with the backend; a request waits at most this long.
constexpr std::chrono::seconds kBackendTimeout{3};
// Cap on the response body; a larger body makes the read fail, so the check ends Unknown.
constexpr std::size_t kAnswerLimit = 64 * 1024;

// Makes an awaited operation report failure through error instead of throwing.
auto withError(beast::error_code &error) {
    return asio::redirect_error(asio::use_awaitable, error);
}

AccountStatus::Answer unknown(std::string problem) {
    return {AccountStatus::State::Unknown, std::move(problem)};
}

// Each step runs only if the previous ones succeeded, and the first error is returned; the
// deadline is set once before connecting, so it spans connect, handshake, write and read together.
template <class Stream>
awaitable<beast::error_code> exchange(Stream &stream, const tcp::resolver::results_type &endpoints,
                                      http::request<http::string_body> &request,
                                      http::response_parser<http::string_body> &parser) {
    beast::tcp_stream &connection = beast::get_lowest_layer(stream);
    beast::error_code error;
    connection.expires_after(kBackendTimeout);
    co_await connection.async_connect(endpoints, withError(error));
    // Chosen at compile time because a plain tcp_stream has no handshake; the TLS step exists only
    // for the ssl_stream instantiation.
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
        if (!error)
            co_await stream.async_handshake(asio::ssl::stream_base::client, withError(error));
    }
    if (!error)
        co_await http::async_write(stream, request, withError(error));
    beast::flat_buffer buffer;
    if (!error)
        co_await http::async_read(stream, buffer, parser, withError(error));
    co_return error;
}
} // namespace

AccountStatus::AccountStatus(AccountStatusSource source, asio::ssl::context &tls)
    : m_source(std::move(source))
    , m_tls(tls) {}

awaitable<AccountStatus::Answer> AccountStatus::check(std::string accountId) {
    // The step is chosen under the lock but acted on after it is released, so no co_await ever
    // runs while m_mutex is held.
    enum class Step { Kept, Ask, Wait } step;
    Answer kept;
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        // Removes entries that are not being asked and whose expiry has passed, then schedules the
        // next sweep; for example, a cacheTime of 10 seconds still sweeps only once a minute.
        // m_nextSweep starts at the clock's epoch, so the first call sweeps.
        if (now >= m_nextSweep) {
            std::erase_if(m_entries, [now](const auto &entry) {
                return !entry.second.asking && entry.second.expiry <= now;
            });
            m_nextSweep =
                now + std::max<Clock::duration>(m_source.cacheTime, std::chrono::minutes(1));
        }
        // operator[] creates an entry for an unseen account, and its default expiry lies in the
        // past, so the account falls to Ask.
        Entry &entry = m_entries[accountId];
        if (entry.asking) {
            step = Step::Wait;
        } else if (now < entry.expiry) {
            step = Step::Kept;
            kept = entry.answer;
        } else {
            step = Step::Ask;
            entry.asking = true;
        }
    }
    if (step == Step::Kept)
        co_return kept;
    if (step == Step::Wait)
        co_return co_await waitForAnswer(std::move(accountId));
    const Answer answer = co_await ask(accountId);
    settle(accountId, answer);
    co_return answer;
}

// Suspends the caller until settle runs; the initiation looks at the entry again under the lock
// because the answer may have arrived after check released it.
awaitable<AccountStatus::Answer> AccountStatus::waitForAnswer(std::string accountId) {
    return asio::async_initiate<const asio::use_awaitable_t<> &, void(Answer)>(
        [this, accountId = std::move(accountId)](auto handler) {
            std::lock_guard lock(m_mutex);
            Entry &entry = m_entries[accountId];
            // Answered since the caller looked.
            if (!entry.asking) {
                asio::post(beast::bind_front_handler(std::move(handler), entry.answer));
                return;
            }
            // The completion handler is move-only, so it is held through a shared_ptr to fit in a
            // copyable std::function; posting runs the caller's resumption on its executor instead
            // of inside settle.
            const auto waiter = std::make_shared<decltype(handler)>(std::move(handler));
            entry.waiting.push_back([waiter](const Answer &answer) {
                asio::post(beast::bind_front_handler(std::move(*waiter), answer));
            });
        },
        asio::use_awaitable);
}

// Waiters are swapped out under the lock and woken after it is released, so none of them runs
// while m_mutex is held.
void AccountStatus::settle(const std::string &accountId, const Answer &answer) {
    std::vector<std::function<void(const Answer &)>> waiting;
    {
        std::lock_guard lock(m_mutex);
        Entry &entry = m_entries[accountId];
        entry.answer = answer;
        entry.asking = false;
        // A failed check is not kept: the next request asks again.
        entry.expiry = answer.state == State::Unknown ? Clock::time_point()
                                                      : Clock::now() + m_source.cacheTime;
        waiting.swap(entry.waiting);
    }
    for (const auto &wake : waiting)
        wake(answer);
}

awaitable<AccountStatus::Answer> AccountStatus::ask(const std::string &accountId) {
    const UpstreamRoot &root = m_source.function;
    // HTTP/1.1 POST to the base path, or to "/" when it is empty; the key goes in both the apikey
    // and the bearer header.
    http::request<http::string_body> request{http::verb::post,
                                             root.basePath.empty() ? "/" : root.basePath, 11};
    request.set(http::field::host, root.hostHeader());
    request.set(http::field::content_type, "application/json");
    request.set(http::field::accept, "application/json");
    request.set("apikey", m_source.key);
    request.set(http::field::authorization, "Bearer " + m_source.key);
    // Sends a one-field object; for a parameter named account and id u1 the body is
    // {"account":"u1"}.
    request.body() = nlohmann::json{{m_source.parameter, accountId}}.dump();
    request.prepare_payload();

    const auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    beast::error_code error;
    const auto endpoints = co_await resolver.async_resolve(root.host, root.port, withError(error));
    if (error)
        co_return unknown("cannot resolve the account backend: " + error.message());
    http::response_parser<http::string_body> parser;
    parser.body_limit(kAnswerLimit);
    if (root.tls) {
        beast::ssl_stream<beast::tcp_stream> stream(executor, m_tls);
        // Sets the TLS server name before the handshake; without it the exchange is not attempted.
        if (!SSL_set_tlsext_host_name(stream.native_handle(), root.host.c_str()))
            co_return unknown("cannot name the account backend for TLS");
        stream.set_verify_callback(asio::ssl::host_name_verification(root.host));
        error = co_await exchange(stream, endpoints, request, parser);
    } else {
        beast::tcp_stream stream(executor);
        error = co_await exchange(stream, endpoints, request, parser);
    }
    if (error)
        co_return unknown("the account backend did not answer: " + error.message());
    const auto &response = parser.get();
    // Only a 2xx status counts as an answer.
    if (response.result_int() < 200 || response.result_int() > 299)
        co_return unknown("the account backend answered with status " +
                          std::to_string(response.result_int()));
    // Parsing without exceptions yields a discarded value on bad JSON, which is not an object; a
    // body of {"is_active":"true"} also ends Unknown, as the flag must be a boolean.
    const nlohmann::json body = nlohmann::json::parse(response.body(), nullptr, false);
    if (!body.is_object() || !body.contains("is_active") || !body.at("is_active").is_boolean())
        co_return unknown("the account backend's answer has no \"is_active\" flag");
    co_return Answer{body.at("is_active").get<bool>() ? State::Active : State::Disabled, {}};
}
