#include "fake_http_server.h"
#include "http_exchange.h"
#include "http_response_reader.h"
#include "socket_http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int status = 0;
    QByteArray body;
    bool ended = false;
    QString error;
    QByteArray contentType;
};

// Feeds `bytes` in pieces that end at `cuts`, then closes the connection when asked.
Outcome read(const QByteArray &bytes, const std::vector<qsizetype> &cuts, bool close) {
    HttpResponseReader reader;
    Outcome outcome;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        reader.feed(QByteArrayView(bytes).sliced(from, cut - from), outcome.body);
        from = cut;
    }
    reader.feed(QByteArrayView(bytes).sliced(from), outcome.body);
    if (close)
        reader.close();
    outcome.status = reader.hasHeaders() ? reader.status() : 0;
    outcome.ended = reader.ended();
    outcome.error = reader.error();
    outcome.contentType = reader.header("CONTENT-type");
    return outcome;
}

const QByteArray kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                "Content-Type: text/event-stream\r\n\r\n";

} // namespace

// Every answer is read the same whole, byte by byte and split in two at every place.
TEST(HttpResponseReader, FramesTheBodyOrFailsClearlyAtEverySplit) {
    struct Case {
        const char *name;
        QByteArray bytes;
        bool close; // the connection closes after the bytes
        int status;
        QByteArray body;
        QString error; // empty: the body ended
    };
    const Case cases[] = {
        {"chunked with extensions and trailers",
         kChunkedHead +
             "5;name=\"v\"\r\nhello\r\n6 ; x\r\n world\r\n0\r\nX-Sum: 1\r\nX-B: 2\r\n\r\n",
         false, 200, "hello world", ""},
        {"chunk sizes in hex, lines ended by LF alone",
         "HTTP/1.1 200 OK\nTransfer-Encoding: gzip, chunked\n\nA\n0123456789\n0\n\n", false, 200,
         "0123456789", ""},
        {"content length, bytes after the body ignored",
         "HTTP/1.1 201 Created\r\ncontent-length: 5\r\n\r\nhelloHTTP/1.1", false, 201, "hello", ""},
        {"body to the close", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhel\r\nlo", true,
         200, "hel\r\nlo", ""},
        {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, "", ""},
        {"an interim answer before the real one",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 200,
         "ok", ""},
        {"chunked wins over a content length",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\nhello\r\n0\r\n\r\n",
         false, 200, "hello", ""},
        {"a chunk cut off", kChunkedHead + "5\r\nhello\r\n9\r\nwor", true, 200, "hellowor",
         "Connection closed"},
        {"cut off before the last chunk", kChunkedHead + "5\r\nhello\r\n", true, 200, "hello",
         "Connection closed"},
        {"a sized body cut off", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", true, 200,
         "hello", "Connection closed"},
        {"closed inside the headers", "HTTP/1.1 200 OK\r\nContent-Ty", true, 0, "",
         "Connection closed"},
        {"a bad status line", "HTTX/1.1 200 OK\r\n\r\n", false, 0, "",
         "The server's answer is not HTTP (it starts with \"HTTX/1.1 200 OK\")"},
        {"a status of two digits", "HTTP/1.1 20 OK\r\n\r\n", false, 0, "",
         "The server's answer is not HTTP (it starts with \"HTTP/1.1 20 OK\")"},
        {"a folded header line", "HTTP/1.1 200 OK\r\nX-A: b\r\n c\r\n\r\n", false, 0, "",
         "The server sent a folded header line"},
        {"a header line without a name", "HTTP/1.1 200 OK\r\n: b\r\n\r\n", false, 0, "",
         "The server sent a malformed header line"},
        {"garbage in the chunk size line", kChunkedHead + "5x\r\nhello\r\n", false, 200, "",
         "The server sent a malformed chunk size line"},
        {"no chunk size at all", kChunkedHead + ";ext\r\n", false, 200, "",
         "The server sent a malformed chunk size line"},
        {"a chunk size that overflows", kChunkedHead + "10000000000000000\r\n", false, 200, "",
         "The server announced a chunk too large to read"},
        {"a chunk longer than its size", kChunkedHead + "2\r\nhello\r\n", false, 200, "he",
         "The server sent a malformed chunked body"},
        {"content lengths that disagree",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", false, 200, "",
         "The server sent an invalid Content-Length"},
        {"a negative content length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, 200,
         "", "The server sent an invalid Content-Length"},
    };
    for (const Case &c : cases) {
        std::vector<std::vector<qsizetype>> splits = {{}};
        std::vector<qsizetype> everyByte;
        for (qsizetype i = 1; i < c.bytes.size(); ++i) {
            splits.push_back({i});
            everyByte.push_back(i);
        }
        splits.push_back(everyByte);
        for (const auto &cuts : splits) {
            SCOPED_TRACE(std::string(c.name) + ", pieces: " + std::to_string(cuts.size() + 1) +
                         (cuts.empty() ? "" : ", first cut " + std::to_string(cuts.front())));
            const Outcome outcome = read(c.bytes, cuts, c.close);
            EXPECT_EQ(outcome.status, c.status);
            EXPECT_EQ(outcome.body, c.body);
            EXPECT_EQ(outcome.ended, c.error.isEmpty());
            EXPECT_EQ(outcome.error, c.error);
            if (HasFailure())
                return; // one split shows the fault
        }
    }
}

TEST(HttpResponseReader, HeadersAreFoundInAnyCaseAndRepeatsAreJoined) {
    const Outcome outcome = read("HTTP/1.1 200 OK\r\ncontent-TYPE:  text/event-stream \r\n"
                                 "Content-Length: 0\r\n\r\n",
                                 {}, false);
    EXPECT_EQ(outcome.contentType, "text/event-stream");
    HttpResponseReader reader;
    QByteArray body;
    reader.feed("HTTP/1.1 200 OK\r\nVary: a\r\nvary: b\r\nContent-Length: 0\r\n\r\n", body);
    EXPECT_EQ(reader.header("Vary"), "a, b");
    EXPECT_EQ(reader.header("Missing"), "");
}

// A malicious server cannot make the reader keep more than a bounded line or head.
TEST(HttpResponseReader, OversizedHeadsAndLinesFailWithoutTheirEnd) {
    const struct {
        QByteArray start;
        QByteArray filler;
        QString error;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nX-Long: ", QByteArray(1000, 'a'),
         "The server's headers are longer than 64 KB"},
        {kChunkedHead + "5;ext=", QByteArray(1000, 'e'),
         "The server sent a chunk size line longer than 4 KB"},
        {kChunkedHead + "0\r\n", "X-Trailer: " + QByteArray(1000, 't') + "\r\n",
         "The server's trailers are longer than 64 KB"},
    };
    for (const auto &c : cases) {
        HttpResponseReader reader;
        QByteArray body;
        reader.feed(c.start, body);
        int fed = 0;
        while (!reader.failed() && fed < 100) { // 100 KB: more than any limit
            reader.feed(c.filler, body);
            ++fed;
        }
        EXPECT_EQ(reader.error(), c.error);
        EXPECT_LT(fed, 100);
    }
    // A head just under the limit is still read.
    HttpResponseReader reader;
    QByteArray body;
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(HttpResponseReader::kMaxHeadBytes - 100, 'a') +
        "\r\nContent-Length: 2\r\n\r\nok";
    EXPECT_TRUE(reader.feed(head, body));
    EXPECT_TRUE(reader.ended());
    EXPECT_EQ(body, "ok");
}

TEST(SocketHttpExchange, TheRequestCarriesItsHeadersAndOurFraming) {
    QNetworkRequest post(QUrl("http://127.0.0.1:8080/v1/chat%20x/../completions?q=a%2Fb&k=a+b#f"));
    post.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    post.setRawHeader("Authorization", "Bearer k");
    post.setRawHeader("Content-Length", "999"); // the framing is ours
    EXPECT_EQ(SocketHttpExchange::requestBytes(post, "{}", false),
              "POST /v1/completions?q=a%2Fb&k=a+b HTTP/1.1\r\n"
              "Host: 127.0.0.1:8080\r\n"
              "Content-Type: application/json\r\n"
              "Authorization: Bearer k\r\n"
              "Content-Length: 2\r\n"
              "Connection: close\r\n"
              "User-Agent: Mozilla/5.0\r\n"
              "\r\n{}");

    QNetworkRequest get(QUrl("http://[::1]:80"));
    get.setRawHeader("Connection", "keep-alive");
    EXPECT_EQ(SocketHttpExchange::requestBytes(get, "ignored", true),
              "GET / HTTP/1.1\r\nHost: [::1]\r\nConnection: keep-alive\r\n"
              "User-Agent: Mozilla/5.0\r\n\r\n");
}

// Plain http goes through our reader unless a proxy applies (Qt's stack then
// sends the whole address to the proxy). A redirect is an answer like any
// other: a stream fails with its status either way.
TEST(HttpExchange, AProxyKeepsQtsStackAndEitherWayTheAnswerArrives) {
    FakeHttpServer server;
    for (const char *path : {"/v1/models", "http://models.invalid/v1/models"})
        server.on(path, FakeHttpServer::Reply::json(R"({"data":[]})", 200));
    FakeHttpServer::Reply moved = FakeHttpServer::Reply::json("moved", 307);
    moved.headers.emplace("Location", "/v1/models");
    server.on("/models", moved);
    struct Case {
        bool proxied;
        QString url;
        std::string target;
        std::string connection;
        int status = 200;
        QByteArray body = R"({"data":[]})";
    };
    const Case cases[] = {
        {false, server.baseUrl() + "/v1/models", "/v1/models", "close"},
        {true, "http://models.invalid/v1/models", "http://models.invalid/v1/models", "Keep-Alive"},
        {false, server.baseUrl() + "/models", "/models", "close", 307, "moved"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        QNetworkProxy::setApplicationProxy(
            c.proxied ? QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", quint16(server.port()))
                      : QNetworkProxy(QNetworkProxy::NoProxy));
        QNetworkAccessManager network;
        const std::unique_ptr<HttpExchange> exchange(
            HttpExchange::send(network, QNetworkRequest(QUrl(c.url)), QByteArray(), true));
        QByteArray body;
        std::optional<QString> error;
        QObject::connect(exchange.get(), &HttpExchange::bodyReceived,
                         [&] { body += exchange->readAll(); });
        QObject::connect(exchange.get(), &HttpExchange::finished, [&](const QString &text) {
            body += exchange->readAll();
            error = text;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }, 5000));
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
        EXPECT_EQ(*error, "");
        EXPECT_EQ(exchange->status(), c.status);
        EXPECT_EQ(exchange->header("Content-Type"), "application/json");
        EXPECT_EQ(body, c.body);
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back().target, c.target);
        EXPECT_EQ(server.requests().back().header("connection"), c.connection);
    }
}
