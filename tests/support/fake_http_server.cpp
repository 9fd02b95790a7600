/*
 * Implements FakeHttpServer on cpp-httplib. The constructor registers one route for every method
 * and path, binds a free loopback port, runs the listen loop on its own thread and waits until it
 * is running, so a test can send at once. Each request is copied into a Request with lower-cased
 * header names and recorded under m_mutex, then matched against handlers by exact path in
 * registration order; unmatched paths get a 404 JSON body. serve streams the Reply's pieces
 * through a content provider and counts a disconnect when a write fails, which wakes
 * waitForClientDisconnect through m_changed.
 */
#include "fake_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace {
// Casts to unsigned char before tolower, since passing a negative char value is undefined.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}
} // namespace

std::string FakeHttpServer::Request::header(const std::string &name) const {
    const auto it = headers.find(lower(name));
    // A missing header gives an empty string, the same as a header sent with an empty value.
    return it == headers.end() ? std::string() : it->second;
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(std::string body, int status) {
    Reply reply;
    reply.status = status;
    // The whole body is one piece, sent through the same chunked path as a stream.
    reply.pieces = {std::move(body)};
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::Reply::stream(std::vector<std::string> pieces,
                                                    std::string contentType) {
    Reply reply;
    reply.contentType = std::move(contentType);
    reply.pieces = std::move(pieces);
    return reply;
}

FakeHttpServer::FakeHttpServer()
    : m_server(std::make_unique<httplib::Server>()) {
    const auto route = [this](const httplib::Request &in, httplib::Response &out) {
        Request request;
        request.method = in.method;
        request.path = in.path;
        request.target = in.target;
        request.body = in.body;
        for (const auto &[name, value] : in.headers)
            request.headers.emplace(lower(name), value);
        for (const auto &[name, value] : in.params)
            request.query.emplace(name, value);
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            // Paths are compared for equality, not as patterns, and the first registered handler
            // wins, so a later on() for the same path never answers.
            for (const auto &[path, candidate] : m_handlers)
                if (path == in.path) {
                    handler = candidate;
                    break;
                }
        }
        m_changed.notify_all();
        serve(request, handler ? handler(request) : Reply::json(R"({"error":"no route"})", 404),
              &out);
    };
    // The ".*" pattern sends every path to the one route.
    m_server->Get(".*", route);
    m_server->Post(".*", route);
    m_server->Put(".*", route);
    m_server->Patch(".*", route);
    m_server->Delete(".*", route);
    // Returns the port the system picked; the constructor then spins until the server reports
    // running.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
    // stop() ends the listen loop, so the join below returns.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString FakeHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FakeHttpServer::on(const std::string &path, Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handlers.emplace_back(path, std::move(handler));
}

void FakeHttpServer::on(const std::string &path, const Reply &reply) {
    on(path, [reply](const Request &) { return reply; });
}

void FakeHttpServer::onSequence(const std::string &path, std::vector<Reply> replies) {
    // The counter lives in a shared_ptr, so every copy of the std::function shares the same count.
    auto next = std::make_shared<size_t>(0);
    on(path, [replies = std::move(replies), next](const Request &) {
        // With two replies, requests 0, 1 and 2 get replies 0, 1 and 1.
        const size_t index = std::min(*next, replies.size() - 1);
        ++*next;
        return replies.at(index);
    });
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool FakeHttpServer::waitForClientDisconnect(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_disconnects > 0; });
}

int FakeHttpServer::clientDisconnects() const {
    std::lock_guard lock(m_mutex);
    return m_disconnects;
}

void FakeHttpServer::serve(const Request &, const Reply &reply, void *responsePtr) {
    auto &response = *static_cast<httplib::Response *>(responsePtr);
    response.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        response.set_header(name, value);
    // Shared by writeNext and the provider lambdas, so both see how many pieces have gone.
    auto sent = std::make_shared<size_t>(0);
    // Writes the next piece; false once they are all out or the client left.
    const auto writeNext = [this, reply, sent](httplib::DataSink &sink) {
        if (reply.pause.count() > 0)
            std::this_thread::sleep_for(reply.pause);
        const std::string &piece = reply.pieces[(*sent)++];
        // A failed or impossible write counts as the client leaving.
        if (sink.is_writable() && sink.write(piece.data(), piece.size()))
            return true;
        {
            std::lock_guard lock(m_mutex);
            ++m_disconnects;
        }
        m_changed.notify_all();
        return false;
    };
    if (reply.hangUp) {
        // Promise more bytes than are sent, then close: the client sees a cut body.
        size_t total = 1024;
        // With pieces of 5 and 7 bytes, the length promised is 1036, but only 12 bytes are sent.
        for (const std::string &piece : reply.pieces)
            total += piece.size();
        response.set_content_provider(
            total, reply.contentType,
            [reply, sent, writeNext](size_t, size_t, httplib::DataSink &sink) {
                if (*sent < reply.pieces.size())
                    return writeNext(sink);
                // Returning false after the stall closes the connection short of the promised
                // length.
                std::this_thread::sleep_for(reply.stall);
                return false;
            });
        return;
    }
    response.set_chunked_content_provider(
        reply.contentType, [reply, sent, writeNext](size_t, httplib::DataSink &sink) {
            if (*sent < reply.pieces.size())
                return writeNext(sink);
            std::this_thread::sleep_for(reply.stall);
            // done() ends the chunked body normally after the stall.
            sink.done();
            return true;
        });
}
