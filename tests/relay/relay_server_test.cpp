#include "relay_fixture.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

using Reply = FakeHttpServer::Reply;
using nlohmann::json;

namespace {
struct Fetched {
    int status = 0;
    httplib::Headers headers;
    std::vector<std::string> pieces; // as the client read them
    std::string body() const {
        std::string joined;
        for (const std::string &piece : pieces)
            joined += piece;
        return joined;
    }
    bool completed = false;
    std::string header(const std::string &name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// POSTs through the relay and reads the answer piece by piece; `leaveAfter`
// pieces in, the client hangs up.
Fetched post(const std::string &base, const std::string &target, const std::string &body,
             httplib::Headers headers = {}, size_t leaveAfter = SIZE_MAX) {
    httplib::Client client(base);
    client.set_read_timeout(std::chrono::seconds(20));
    Fetched fetched;
    httplib::Request request;
    request.method = "POST";
    request.path = target;
    request.headers = std::move(headers);
    request.body = body;
    request.set_header("Content-Type", "application/json");
    request.response_handler = [&fetched](const httplib::Response &response) {
        fetched.status = response.status;
        fetched.headers = response.headers;
        return true;
    };
    request.content_receiver = [&fetched, leaveAfter](const char *data, size_t size, uint64_t,
                                                      uint64_t) {
        fetched.pieces.emplace_back(data, size);
        return fetched.pieces.size() < leaveAfter;
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    fetched.completed = client.send(request, response, error);
    return fetched;
}

std::string get(const std::string &base, const std::string &target) {
    httplib::Client client(base);
    const auto response = client.Get(target);
    return response ? response->body : std::string();
}
} // namespace

class RelayServerTest : public ::testing::Test, public RelayFixture {
protected:
    void startOpenAi(json extra = json::object()) {
        extra["providers"] = {providerEntry("api.openai.com", provider)};
        startRelay(extra);
    }
    std::string chatTarget(const std::string &account = "0",
                           const std::string &device = "dev-1") const {
        return prefix("api.openai.com", account, device) + "/v1/chat/completions";
    }

    FakeHttpServer provider;
};

TEST_F(RelayServerTest, AStreamGoesThroughByteForByteWithTheDeployersKey) {
    // "é" and "🙂" split across pieces: nothing may be re-cut or re-encoded.
    const std::vector<std::string> pieces = {"data: {\"a\":\"\xc3", "\xa9\"}\n\n", "data: \xf0\x9f",
                                             "\x99\x82\n\n", "data: [DONE]\n\n"};
    Reply reply = Reply::stream(pieces);
    reply.pause = std::chrono::milliseconds(20);
    reply.headers.emplace("x-request-id", "req-7");
    provider.on("/v1/chat/completions", reply);
    startOpenAi();

    const std::string body = R"({"model":"gpt-4","stream":true,"messages":[]})";
    const Fetched fetched = post(relayBase(), chatTarget() + "?x=1", body,
                                 {{"Authorization", "Bearer dev-1"}, {"OpenAI-Beta", "v2"}});
    ASSERT_TRUE(fetched.completed);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body(), pieces[0] + pieces[1] + pieces[2] + pieces[3] + pieces[4]);
    // Streamed, not gathered: the client saw the pieces as they came.
    EXPECT_GE(fetched.pieces.size(), 3u);
    EXPECT_EQ(fetched.header("Content-Type"), "text/event-stream");
    EXPECT_EQ(fetched.header("x-request-id"), "req-7");

    const auto requests = provider.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1/chat/completions?x=1");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer deployer-key-api.openai.com");
    EXPECT_EQ(requests[0].header("openai-beta"), "v2");
}

TEST_F(RelayServerTest, EachProviderGetsTheKeyInItsOwnPlace) {
    struct Case {
        const char *host, *keyIn, *sentTarget, *upstreamTarget, *header, *value;
        const char *accountId;
    };
    const Case cases[] = {
        {"api.anthropic.com", "x-api-key", "/v1/messages", "/v1/messages", "x-api-key",
         "deployer-key-api.anthropic.com", ""},
        {"generativelanguage.googleapis.com", "query",
         "/v1/models/g:streamGenerateContent?key=dev-1&alt=sse",
         "/v1/models/g:streamGenerateContent?alt=sse&key=deployer-key-generativelanguage."
         "googleapis.com",
         "x-api-key", "", ""},
        {"gemini.example", "x-goog-api-key", "/v1beta/models?pageSize=1000&key=dev-1",
         "/v1beta/models?pageSize=1000", "x-goog-api-key", "deployer-key-gemini.example", ""},
        {"api.cloudflare.com", "authorization", "/client/v4/accounts/app-acct/ai/run/@cf/m",
         "/client/v4/accounts/our-acct/ai/run/@cf/m", "authorization",
         "Bearer deployer-key-api.cloudflare.com", "our-acct"},
    };
    json providers = json::array();
    for (const Case &c : cases) {
        json entry = providerEntry(c.host, provider, c.keyIn);
        if (*c.accountId)
            entry["account_id"] = c.accountId;
        providers.push_back(entry);
    }
    for (const Case &c : cases) {
        const std::string target = c.upstreamTarget;
        provider.on(target.substr(0, target.find('?')), Reply::json("{}"));
    }
    startRelay({{"providers", providers}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        const Fetched fetched = post(relayBase(), prefix(c.host) + c.sentTarget, "{}",
                                     {{"x-api-key", "dev-1"}, {"x-goog-api-key", "dev-1"}});
        EXPECT_EQ(fetched.status, 200);
        const auto request = provider.requests().back();
        EXPECT_EQ(request.target, c.upstreamTarget);
        EXPECT_EQ(request.header(c.header), c.value);
        // The device id the app sent as its key goes nowhere.
        for (const auto &[name, value] : request.headers)
            EXPECT_EQ(value.find("dev-1"), std::string::npos) << name;
    }
}

TEST_F(RelayServerTest, RefusesWhatItMustNotCarry) {
    provider.on("/v1/chat/completions", Reply::json("{}"));
    startOpenAi();
    const auto tokenOf = [this](int dayOffset) {
        return ClientToken::make(kSecret, "0", "dev-1",
                                 std::chrono::floor<std::chrono::days>(now.load()) +
                                     std::chrono::days(dayOffset));
    };
    const auto address = [](const std::string &host, const std::string &token) {
        return "/" + host + "/0/dev-1/" + token + "/Linux/0.1.0/v1/chat/completions";
    };
    struct Case {
        std::string target;
        int status;
    };
    const Case cases[] = {
        {address("api.openai.com", tokenOf(0)), 200},
        // A client clock a day off either way still gets through.
        {address("api.openai.com", tokenOf(-1)), 200},
        {address("api.openai.com", tokenOf(1)), 200},
        {address("api.openai.com", tokenOf(-2)), 401},
        {address("api.openai.com", std::string(32, '0')), 401},
        {"/api.openai.com/0/dev-2/" + tokenOf(0) + "/Linux/0.1.0/v1/chat/completions", 401},
        {address("internal.example", tokenOf(0)), 403},
        {address("127.0.0.1", tokenOf(0)), 403},
        {"/api.openai.com/0/dev-1/" + tokenOf(0) + "/Linux", 404},
        {address("api.openai.com", tokenOf(0)) + "/../../admin", 404},
        {address("api.openai.com", tokenOf(0)) + "/%2e%2e/admin", 404},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        const Fetched fetched = post(relayBase(), c.target, "{}");
        EXPECT_EQ(fetched.status, c.status);
        if (c.status != 200) {
            EXPECT_NE(fetched.body().find("\"error\""), std::string::npos);
        }
    }
    EXPECT_EQ(provider.requests().size(), 3u);
}

TEST_F(RelayServerTest, ProviderFailuresKeepTheirStatus) {
    Reply limited = Reply::json(R"({"error":{"message":"slow down"}})", 429);
    limited.headers.emplace("Retry-After", "7");
    provider.on("/v1/limited", limited);
    provider.on("/v1/broken", Reply::json("oops", 500));
    Reply moved = Reply::json("", 302);
    moved.headers.emplace("Location", "http://169.254.169.254/");
    provider.on("/v1/moved", moved);
    Reply cut = Reply::stream({"data: one\n\n"});
    cut.hangUp = true;
    provider.on("/v1/cut", cut);
    startOpenAi();

    const std::string base = prefix("api.openai.com");
    const Fetched limitedReply = post(relayBase(), base + "/v1/limited", "{}");
    EXPECT_EQ(limitedReply.status, 429);
    EXPECT_EQ(limitedReply.body(), R"({"error":{"message":"slow down"}})");
    EXPECT_EQ(limitedReply.header("Retry-After"), "7");
    const Fetched broken = post(relayBase(), base + "/v1/broken", "{}");
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(broken.body(), "oops");
    // A redirect is not followed, nor handed to the client.
    const Fetched redirected = post(relayBase(), base + "/v1/moved", "{}");
    EXPECT_EQ(redirected.status, 502);
    EXPECT_EQ(redirected.header("Location"), "");
    // A body the provider broke off reaches the client broken off.
    const Fetched cutReply = post(relayBase(), base + "/v1/cut", "{}");
    EXPECT_FALSE(cutReply.completed);
    EXPECT_EQ(cutReply.body(), "data: one\n\n");
}

TEST_F(RelayServerTest, PrivateUpstreamAddressesNeedTheLoopbackOption) {
    provider.on("/v1/chat/completions", Reply::json("{}"));
    startRelay({{"providers", {providerEntry("api.openai.com", provider)}},
                {"allow_loopback_upstreams", false}});
    const Fetched fetched = post(relayBase(), chatTarget(), "{}");
    EXPECT_EQ(fetched.status, 502);
    EXPECT_TRUE(provider.requests().empty());
}

TEST_F(RelayServerTest, AClientThatLeavesEndsTheUpstreamExchange) {
    // A long answer: the provider notices the relay hanging up while it writes.
    Reply longReply = Reply::stream(std::vector<std::string>(200, "data: x\n\n"));
    longReply.pause = std::chrono::milliseconds(10);
    provider.on("/v1/long", longReply);
    // A silent one: only the relay's watch on the client can end it early.
    Reply silent = Reply::stream({"data: thinking\n\n"});
    silent.stall = std::chrono::seconds(3);
    provider.on("/v1/silent", silent);
    startOpenAi();

    const std::string base = prefix("api.openai.com");
    EXPECT_FALSE(post(relayBase(), base + "/v1/long", "{}", {}, 1).completed);
    EXPECT_TRUE(provider.waitForClientDisconnect(std::chrono::seconds(10)));

    const auto left = std::chrono::steady_clock::now();
    EXPECT_FALSE(post(relayBase(), base + "/v1/silent", "{}", {}, 1).completed);
    while (get(relayBase(), "/metrics").find("verbisle_relay_open_streams 0") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LT(std::chrono::steady_clock::now() - left, silent.stall);
}

TEST_F(RelayServerTest, AProviderSilentPastTheIdleTimeIsCutOff) {
    Reply silent = Reply::stream({"data: one\n\n"});
    silent.stall = std::chrono::seconds(3);
    provider.on("/v1/silent", silent);
    startOpenAi({{"upstream_idle_timeout_seconds", 1}});
    const Fetched fetched = post(relayBase(), prefix("api.openai.com") + "/v1/silent", "{}");
    EXPECT_EQ(fetched.status, 200);
    EXPECT_FALSE(fetched.completed);
    EXPECT_EQ(fetched.body(), "data: one\n\n");
}

TEST_F(RelayServerTest, HealthMetricsAndAccessLog) {
    provider.on("/v1/chat/completions", Reply::json("{}"));
    startOpenAi({{"quotas", {{"device_per_minute", 1}}}});
    EXPECT_EQ(get(relayBase(), "/healthz"), "ok\n");
    const std::string target = chatTarget() + "?key=secret-in-query";
    post(relayBase(), target, "{\"messages\":[\"private words\"]}",
         {{"Authorization", "Bearer dev-1"}});
    post(relayBase(), target, "{}");
    const std::string metrics = get(relayBase(), "/metrics");
    EXPECT_NE(metrics.find("verbisle_relay_requests_total{status=\"200\"}"), std::string::npos);
    EXPECT_NE(metrics.find("verbisle_relay_quota_refusals_total{limit=\"device_per_minute\"} 1"),
              std::string::npos);
    EXPECT_NE(metrics.find("verbisle_relay_upstream_latency_seconds_count 1"), std::string::npos);
    relay->stop();

    std::vector<json> lines;
    std::istringstream log(accessLog.str());
    for (std::string line; std::getline(log, line);)
        lines.push_back(json::parse(line));
    // Threads write their lines in the order their requests end, and the line
    // of the last request may be cut off by the stop.
    const auto lineOf = [&lines](int status) {
        const auto found = std::find_if(lines.begin(), lines.end(), [status](const json &line) {
            return line["status"] == status && line.contains("provider");
        });
        return found == lines.end() ? json() : *found;
    };
    const json relayed = lineOf(200);
    EXPECT_EQ(relayed["provider"], "api.openai.com") << accessLog.str();
    EXPECT_EQ(relayed["path"], "/v1/chat/completions");
    EXPECT_EQ(relayed["device"], "dev-1");
    EXPECT_EQ(lineOf(429)["device"], "dev-1") << accessLog.str();
    const std::string address = prefix("api.openai.com");
    const std::string token = address.substr(address.find("/dev-1/") + 7, 32);
    for (const char *secret : {"secret-in-query", "private words", "deployer-key", kSecret})
        EXPECT_EQ(accessLog.str().find(secret), std::string::npos) << secret;
    EXPECT_EQ(accessLog.str().find(token), std::string::npos);
}

TEST_F(RelayServerTest, QuotasRefuseWith429AndRetryAfter) {
    provider.on("/v1/chat/completions", Reply::json("{}"));
    // 20 s into a minute: the minute window opens again in 40 s.
    now = std::chrono::floor<std::chrono::minutes>(now.load()) + std::chrono::seconds(20);
    startOpenAi({{"quotas", {{"device_per_minute", 2}, {"account_per_minute", 3}}}});

    EXPECT_EQ(post(relayBase(), chatTarget(), "{}").status, 200);
    EXPECT_EQ(post(relayBase(), chatTarget(), "{}").status, 200);
    const Fetched refused = post(relayBase(), chatTarget(), "{}");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.header("Retry-After"), "40");
    // Another device has its own count; the signed-out account "0" is nobody's.
    EXPECT_EQ(post(relayBase(), chatTarget("0", "dev-2"), "{}").status, 200);
    // A signed-in account counts across its devices.
    for (const char *device : {"a", "b", "c"})
        EXPECT_EQ(post(relayBase(), chatTarget("u-1", device), "{}").status, 200) << device;
    EXPECT_EQ(post(relayBase(), chatTarget("u-1", "d"), "{}").status, 429);
    // The next minute starts afresh.
    now = now.load() + std::chrono::seconds(40);
    EXPECT_EQ(post(relayBase(), chatTarget(), "{}").status, 200);
}

TEST_F(RelayServerTest, OneDeviceHoldsAtMostItsStreams) {
    Reply slow = Reply::stream({"data: a\n\n", "data: b\n\n"});
    slow.pause = std::chrono::seconds(1);
    provider.on("/v1/slow", slow);
    provider.on("/v1/chat/completions", Reply::json("{}"));
    startOpenAi({{"quotas", {{"device_streams", 1}}}});

    std::thread first([this] {
        EXPECT_EQ(post(relayBase(), prefix("api.openai.com") + "/v1/slow", "{}").status, 200);
    });
    while (provider.requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Fetched second = post(relayBase(), chatTarget(), "{}");
    EXPECT_EQ(second.status, 429);
    EXPECT_EQ(second.header("Retry-After"), "5");
    EXPECT_EQ(post(relayBase(), chatTarget("0", "dev-2"), "{}").status, 200);
    first.join();
    // The slot is given back when the stream ends.
    EXPECT_EQ(post(relayBase(), chatTarget(), "{}").status, 200);
}

namespace {
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// A real Redis on a free loopback port, gone with the test.
class RedisProcess {
public:
    bool start() {
        if (!std::filesystem::exists("/usr/bin/redis-server"))
            return false;
        for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) {
            m_port = freeLoopbackPort();
            const std::string port = std::to_string(m_port);
            m_pid = fork();
            if (m_pid == 0) {
                const int quiet = open("/dev/null", O_WRONLY);
                dup2(quiet, STDOUT_FILENO);
                execl("/usr/bin/redis-server", "redis-server", "--port", port.c_str(), "--bind",
                      "127.0.0.1", "--save", "", "--appendonly", "no", "--loglevel", "warning",
                      static_cast<char *>(nullptr));
                _exit(127);
            }
            if (!waitUntilServing())
                stop();
        }
        return m_pid > 0;
    }
    int port() const { return m_port; }
    ~RedisProcess() { stop(); }

private:
    bool waitUntilServing() {
        for (int i = 0; i < 500; ++i) {
            if (accepts(m_port))
                return true;
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    pid_t m_pid = -1;
    int m_port = 0;
};
} // namespace

TEST_F(RelayServerTest, InstancesShareQuotasThroughRedis) {
    RedisProcess redis;
    if (!redis.start())
        GTEST_SKIP() << "redis-server is not installed";
    provider.on("/v1/chat/completions", Reply::json("{}"));
    const json config = {{"providers", {providerEntry("api.openai.com", provider)}},
                         {"quotas", {{"device_per_minute", 3}}},
                         {"redis", {{"host", "127.0.0.1"}, {"port", redis.port()}}}};
    RelayFixture other;
    other.now = now.load();
    other.startRelay(config);
    startRelay(config);
    EXPECT_NE(relay->quotaStoreDescription().find("Redis"), std::string::npos);

    EXPECT_EQ(post(relayBase(), chatTarget(), "{}").status, 200);
    EXPECT_EQ(post(other.relayBase(), chatTarget(), "{}").status, 200);
    EXPECT_EQ(post(relayBase(), chatTarget(), "{}").status, 200);
    EXPECT_EQ(post(other.relayBase(), chatTarget(), "{}").status, 429);
    EXPECT_EQ(post(relayBase(), chatTarget(), "{}").status, 429);
}

class RelayAccountStatusTest : public RelayServerTest {
protected:
    static constexpr const char *kFunction = "/rest/v1/rpc/check_user_status_by_id";

    void startChecking(const std::string &backendBase) {
        startOpenAi({{"account_status",
                      {{"function", backendBase + kFunction}, {"key_env", "BACKEND_KEY"}}}});
    }
    int checkFailures() {
        const std::string metrics = get(relayBase(), "/metrics");
        const std::string name = "\nverbisle_relay_account_check_failures_total ";
        return std::stoi(metrics.substr(metrics.find(name) + name.size()));
    }

    FakeHttpServer backend;
};

TEST_F(RelayAccountStatusTest, DisabledAccountsGet403AndAnswersAreKept) {
    provider.on("/v1/chat/completions", Reply::json("{}"));
    backend.on(kFunction, [](const FakeHttpServer::Request &request) {
        const bool active = json::parse(request.body).value("p_user_id", "") != "u-off";
        return Reply::json(json{{"is_active", active}}.dump());
    });
    startChecking(backend.baseUrl().toStdString());

    const Fetched refused = post(relayBase(), chatTarget("u-off"), "{}");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(json::parse(refused.body())["error"]["message"], "this account is disabled");
    EXPECT_TRUE(provider.requests().empty());
    EXPECT_EQ(post(relayBase(), chatTarget("u-on"), "{}").status, 200);

    const auto asked = backend.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].method, "POST");
    EXPECT_EQ(json::parse(asked[0].body), json({{"p_user_id", "u-off"}}));
    EXPECT_EQ(asked[0].header("apikey"), kBackendKey);
    EXPECT_EQ(asked[0].header("authorization"), std::string("Bearer ") + kBackendKey);

    // Both answers are kept; the device-only account "0" is never asked about.
    EXPECT_EQ(post(relayBase(), chatTarget("u-off", "dev-2"), "{}").status, 403);
    EXPECT_EQ(post(relayBase(), chatTarget("u-on"), "{}").status, 200);
    EXPECT_EQ(post(relayBase(), chatTarget("0"), "{}").status, 200);
    EXPECT_EQ(backend.requests().size(), 2u);
    EXPECT_EQ(provider.requests().size(), 3u);
    EXPECT_EQ(checkFailures(), 0);
}

TEST_F(RelayAccountStatusTest, ChecksOfOneAccountShareOneCall) {
    provider.on("/v1/chat/completions", Reply::json("{}"));
    backend.on(kFunction, [](const FakeHttpServer::Request &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Reply::json(R"({"is_active":false})");
    });
    startChecking(backend.baseUrl().toStdString());
    std::vector<std::thread> clients;
    for (const char *device : {"a", "b", "c", "d"})
        clients.emplace_back([this, device] {
            EXPECT_EQ(post(relayBase(), chatTarget("u-1", device), "{}").status, 403);
        });
    for (std::thread &client : clients)
        client.join();
    EXPECT_EQ(backend.requests().size(), 1u);
}

TEST_F(RelayAccountStatusTest, AFailingBackendLetsRequestsThroughAndIsCounted) {
    provider.on("/v1/chat/completions", Reply::json("{}"));
    backend.on("/broken" + std::string(kFunction), Reply::json("{}", 500));
    backend.on("/vague" + std::string(kFunction), Reply::json(R"({"is_active":"yes"})"));
    struct Case {
        std::string base;
        const char *problem;
    };
    const std::string backendBase = backend.baseUrl().toStdString();
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(freeLoopbackPort()), "did not answer"},
        {backendBase + "/broken", "status 500"},
        {backendBase + "/vague", "no \"is_active\" flag"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        startChecking(c.base);
        // A failure is not kept: each request asks again, and each is counted.
        EXPECT_EQ(post(relayBase(), chatTarget("u-1"), "{}").status, 200);
        EXPECT_EQ(post(relayBase(), chatTarget("u-1"), "{}").status, 200);
        EXPECT_EQ(checkFailures(), 2);
        relay->stop();
        EXPECT_NE(problemLog.str().find(c.problem), std::string::npos) << problemLog.str();
        EXPECT_EQ(problemLog.str().find(kBackendKey), std::string::npos);
        problemLog.str("");
    }
    EXPECT_EQ(backend.requests().size(), 4u);
}

TEST(RelayConfig, ExplainsWhatIsWrong) {
    const auto environment = [](const std::string &name) -> std::optional<std::string> {
        if (name == "SECRET" || name == "KEY")
            return "x";
        return std::nullopt;
    };
    const json provider = {
        {"host", "api.openai.com"}, {"upstream", "https://api.openai.com"}, {"key_env", "KEY"}};
    const auto withProvider = [&](const json &change) {
        json entry = provider;
        entry.merge_patch(change);
        return json{{"client_token_secret_env", "SECRET"}, {"providers", {entry}}};
    };
    struct Case {
        json config;
        const char *message;
    };
    const Case cases[] = {
        {withProvider({{"key_env", "MISSING"}}), "MISSING is not set"},
        {withProvider({{"key_in", "cookie"}}), "\"key_in\" must be"},
        {withProvider({{"upstream", "ftp://x"}}), "is not an http(s) address"},
        {withProvider({{"upstream", "https://u:p@x"}}), "scheme, host, port and path only"},
        {json{{"client_token_secret_env", "SECRET"}, {"providers", json::array()}},
         "lists no provider"},
        {json{{"providers", {provider}}}, "VERBISLE_CLIENT_TOKEN_SECRET is not set"},
        {[&] {
             json config = withProvider(json::object());
             config["quotas"] = {{"device_per_minute", -1}};
             return config;
         }(),
         "device_per_minute"},
        {[&] {
             json config = withProvider(json::object());
             config["account_status"] = {{"function", "https://backend.example/rpc/f"},
                                         {"key_env", "MISSING"}};
             return config;
         }(),
         "account_status: the environment variable MISSING is not set"},
        {[&] {
             json config = withProvider(json::object());
             config["account_status"] = {{"function", "backend.example"}, {"key_env", "KEY"}};
             return config;
         }(),
         "account_status: \"backend.example\" is not an http(s) address"},
    };
    for (const Case &c : cases) {
        try {
            RelayConfig::fromJson(c.config.dump(), environment);
            ADD_FAILURE() << "accepted " << c.config.dump();
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << e.what() << " for " << c.config.dump();
        }
    }
    EXPECT_THROW(RelayConfig::fromJson("{", environment), std::runtime_error);
}

TEST(RelayConfig, RunsOneLoopPerProcessorItMayUse) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(RelayConfig::defaultThreads(), 1);
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(RelayConfig::defaultThreads(), CPU_COUNT(&before));
}

TEST(UpstreamRoot, SplitsAnAddress) {
    const UpstreamRoot gateway = UpstreamRoot::parse("https://gw.example:8443/openai/");
    EXPECT_TRUE(gateway.tls);
    EXPECT_EQ(gateway.host, "gw.example");
    EXPECT_EQ(gateway.port, "8443");
    EXPECT_EQ(gateway.basePath, "/openai");
    const UpstreamRoot plain = UpstreamRoot::parse("http://[::1]");
    EXPECT_FALSE(plain.tls);
    EXPECT_EQ(plain.host, "::1");
    EXPECT_EQ(plain.port, "80");
    EXPECT_EQ(plain.basePath, "");
}
