#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

// A loopback HTTP server for tests, speaking whatever a test scripts: a whole
// body, a chunked body in chosen pieces with pauses, an error status, or a
// hang-up mid-body. It records every request it received.
class FakeHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;                                // without the query
        std::string target;                              // path with the query, as sent
        std::multimap<std::string, std::string> headers; // names lower-cased
        std::multimap<std::string, std::string> query;
        std::string body;

        std::string header(const std::string &name) const;
    };

    struct Reply {
        int status = 200;
        std::string contentType = "application/json";
        std::multimap<std::string, std::string> headers;
        // Sent chunked, one write per piece, `pause` before each piece.
        std::vector<std::string> pieces;
        std::chrono::milliseconds pause{0};
        // Close the connection after the pieces instead of ending the body.
        bool hangUp = false;
        // Silence after the pieces, before the body ends (or the connection closes).
        std::chrono::milliseconds stall{0};

        static Reply json(std::string body, int status = 200);
        static Reply stream(std::vector<std::string> pieces,
                            std::string contentType = "text/event-stream");
    };

    using Handler = std::function<Reply(const Request &)>;

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    int port() const { return m_port; }

    // Answers every request whose path matches (any method); the first match wins.
    void on(const std::string &path, Handler handler);
    void on(const std::string &path, const Reply &reply);
    // Answers the n-th matching request with replies[n], the last one after that.
    void onSequence(const std::string &path, std::vector<Reply> replies);

    std::vector<Request> requests() const;
    // Waits until the server saw a client go away while it was still sending.
    bool waitForClientDisconnect(std::chrono::milliseconds timeout);
    int clientDisconnects() const;

private:
    void serve(const Request &request, const Reply &reply, void *response);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, Handler>> m_handlers;
    std::vector<Request> m_requests;
    int m_disconnects = 0;
};
