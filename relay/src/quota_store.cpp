/*
 * Counts quota use in per-key counters that expire, held either in process memory or in Redis.
 * increment adds one to each listed counter and returns the new values in the same order, starting
 * a counter's lifetime when it begins; decrement takes one back. The Redis store pools idle
 * connections: take reuses one or opens a new one, and giveBack returns it after a reply, so a
 * connection whose command failed is freed instead of reused. makeQuotaStore chooses Redis when
 * the configuration names it.
 */
#include "quota_store.h"

#include <hiredis/hiredis.h>

#include <stdexcept>

// The lock spans the whole batch, so other calls see all of its counters updated at once.
std::vector<long long> MemoryQuotaStore::increment(const std::vector<Counter> &counters) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    if (now >= m_nextSweep) {
        std::erase_if(m_entries, [now](const auto &entry) { return entry.second.expiry <= now; });
        m_nextSweep = now + std::chrono::minutes(1);
    }
    std::vector<long long> values;
    for (const Counter &counter : counters) {
        Entry &entry = m_entries[counter.key];
        // A counter at zero or past its expiry starts over; with a 60-second lifetime, increments
        // at 0 s and 30 s give 1 and 2, and one at 61 s gives 1 again, expiring at 121 s.
        if (entry.value == 0 || entry.expiry <= now)
            entry = {0, now + counter.lifetime};
        values.push_back(++entry.value);
    }
    return values;
}

// A missing key is ignored; a counter reaching zero or below is removed.
void MemoryQuotaStore::decrement(const std::string &key) {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_entries.find(key);
        found != m_entries.end() && --found->second.value <= 0)
        m_entries.erase(found);
}

std::string MemoryQuotaStore::description() const {
    return "quota counters in memory: they hold for this instance only";
}

// Owns one hiredis context and frees it on destruction, including when take throws after a failed
// connect.
struct RedisQuotaStore::Connection {
    redisContext *context = nullptr;
    ~Connection() {
        if (context)
            redisFree(context);
    }
};

namespace {
// Increments every key, and gives a fresh key its lifetime, in one round trip.
constexpr const char *kIncrementScript =
    "local values = {} "
    "for i, key in ipairs(KEYS) do "
    "  local value = redis.call('INCR', key) "
    "  if value == 1 then redis.call('EXPIRE', key, ARGV[i]) end "
    "  values[i] = value "
    "end "
    "return values";

struct ReplyDeleter {
    void operator()(redisReply *reply) const { freeReplyObject(reply); }
};
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;
} // namespace

RedisQuotaStore::RedisQuotaStore(RedisAddress address)
    : m_address(std::move(address)) {}

RedisQuotaStore::~RedisQuotaStore() = default;

// The pool is popped under the lock, but a new connection is opened outside it so a slow connect
// does not hold up other callers; one second bounds both the connect and each later command.
std::unique_ptr<RedisQuotaStore::Connection> RedisQuotaStore::take() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            std::unique_ptr<Connection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            return connection;
        }
    }
    auto fresh = std::make_unique<Connection>();
    const timeval timeout{1, 0};
    fresh->context = redisConnectWithTimeout(m_address.host.c_str(), m_address.port, timeout);
    if (!fresh->context || fresh->context->err)
        throw std::runtime_error("cannot reach Redis at " + m_address.host + ":" +
                                 std::to_string(m_address.port) + ": " +
                                 (fresh->context ? fresh->context->errstr : "out of memory"));
    redisSetTimeout(fresh->context, timeout);
    return fresh;
}

void RedisQuotaStore::giveBack(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(connection));
}

std::vector<long long> RedisQuotaStore::increment(const std::vector<Counter> &counters) {
    // For counters a and b with prefix q: and lifetime counts 60 and 3600 this becomes EVAL script
    // 2 q:a q:b 60 3600, so ARGV[i] pairs with KEYS[i].
    std::vector<std::string> args = {"EVAL", kIncrementScript, std::to_string(counters.size())};
    for (const Counter &counter : counters)
        args.push_back(m_address.keyPrefix + counter.key);
    for (const Counter &counter : counters)
        args.push_back(std::to_string(counter.lifetime.count()));
    // The pointers refer into args, which outlives the call; explicit lengths send each argument
    // whole.
    std::vector<const char *> argv;
    std::vector<std::size_t> lengths;
    for (const std::string &arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }

    std::unique_ptr<Connection> connection = take();
    Reply reply(static_cast<redisReply *>(
        redisCommandArgv(connection->context, int(argv.size()), argv.data(), lengths.data())));
    // A reply must be an array with one element per counter; otherwise the error text comes from
    // the reply or from the context, and the connection is freed.
    if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != counters.size())
        throw std::runtime_error("Redis refused the quota update: " +
                                 (reply && reply->type == REDIS_REPLY_ERROR
                                      ? std::string(reply->str, reply->len)
                                      : std::string(connection->context->errstr)));
    giveBack(std::move(connection));
    std::vector<long long> values;
    for (std::size_t i = 0; i < reply->elements; ++i)
        values.push_back(reply->element[i]->integer);
    return values;
}

// Binary-safe %b sends the key whole; unlike the memory store, a counter at zero stays in Redis
// until it expires.
void RedisQuotaStore::decrement(const std::string &key) {
    const std::string fullKey = m_address.keyPrefix + key;
    std::unique_ptr<Connection> connection = take();
    Reply reply(static_cast<redisReply *>(
        redisCommand(connection->context, "DECR %b", fullKey.data(), fullKey.size())));
    if (!reply)
        throw std::runtime_error("Redis refused the quota update");
    giveBack(std::move(connection));
}

std::string RedisQuotaStore::description() const {
    return "quota counters in Redis at " + m_address.host + ":" + std::to_string(m_address.port);
}

std::unique_ptr<QuotaStore> makeQuotaStore(const RelayConfig &config) {
    if (config.redis)
        return std::make_unique<RedisQuotaStore>(*config.redis);
    return std::make_unique<MemoryQuotaStore>();
}
