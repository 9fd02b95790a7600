#pragma once

#include "relay_config.h"

// Boost 1.74's awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Whether a signed-in account may use the relay, as the account backend says,
// kept per account for the configured time.
class AccountStatus {
public:
    enum class State { Active, Disabled, Unknown };
    struct Answer {
        State state = State::Unknown;
        std::string problem; // why the state is Unknown; never holds the key
    };

    AccountStatus(AccountStatusSource source, boost::asio::ssl::context &tls);

    // Asks the backend unless a kept answer is fresh; checks of one account
    // that come while the backend is being asked share its answer.
    boost::asio::awaitable<Answer> check(std::string accountId);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Answer answer;
        Clock::time_point expiry;
        bool asking = false;
        std::vector<std::function<void(const Answer &)>> waiting;
    };

    boost::asio::awaitable<Answer> ask(const std::string &accountId);
    boost::asio::awaitable<Answer> waitForAnswer(std::string accountId);
    void settle(const std::string &accountId, const Answer &answer);

    AccountStatusSource m_source;
    boost::asio::ssl::context &m_tls;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    Clock::time_point m_nextSweep;
};
