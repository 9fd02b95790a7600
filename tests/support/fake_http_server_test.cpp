/*
 * Checks the fake HTTP server through a real QNetworkAccessManager. A streamed reply arrives
 * whole, and each request is recorded with its method, path, target, query, headers and body. A
 * sequence serves its entries in order and then keeps serving the last one. A reply with hangUp
 * set ends in a network error after its data. An aborted client is noticed during a slow drip. The
 * post helper sends a JSON POST with an X-Probe header and blocks until finished, gathering the
 * body across readyRead calls.
 */
#include "fake_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// What post saw of one reply; reads counts the readyRead deliveries that made up the body.
struct Fetched {
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    int reads = 0;
};

Fetched post(QNetworkAccessManager &manager, const QString &url, const QByteArray &body) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("X-Probe", "yes");
    QNetworkReply *reply = manager.post(request, body);
    Fetched fetched;
    // The lambda captures fetched and reply by reference and runs only while finished.wait below
    // spins the event loop.
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        fetched.body += reply->readAll();
        ++fetched.reads;
    });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    EXPECT_TRUE(finished.wait(5000));
    // Takes any bytes still buffered when finished fired, so the body is whole even if the last
    // readyRead was not handled.
    fetched.body += reply->readAll();
    fetched.error = reply->error();
    // Gives 0 when no HTTP status arrived, because toInt on an invalid QVariant yields 0.
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return fetched;
}
} // namespace

TEST(FakeHttpServer, StreamsPiecesAndRecordsTheRequest) {
    FakeHttpServer server;
    // The last two pieces split 你好 across separate writes; the expected body shows that the client
    // receives them joined.
    server.on("/v1/chat", FakeHttpServer::Reply::stream({"data: a\n", "data: 你", "好\n\n"}));
    QNetworkAccessManager manager;
    const Fetched fetched = post(manager, server.baseUrl() + "/v1/chat?alt=sse", R"({"x":1})");
    EXPECT_EQ(fetched.error, QNetworkReply::NoError);
    EXPECT_EQ(fetched.body, QByteArray("data: a\ndata: 你好\n\n"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/chat");
    EXPECT_EQ(requests[0].target, "/v1/chat?alt=sse");
    EXPECT_EQ(requests[0].query.find("alt")->second, "sse");
    // The name is sent as X-Probe but looked up as x-probe, so the test expects header() to ignore
    // case.
    EXPECT_EQ(requests[0].header("x-probe"), "yes");
    EXPECT_EQ(requests[0].body, R"({"x":1})");
}

TEST(FakeHttpServer, FailsWithStatusAndFollowsSequence) {
    FakeHttpServer server;
    // The third post below shows that, once the list runs out, the last entry goes on being
    // served.
    server.onSequence("/s", {FakeHttpServer::Reply::json(R"({"error":"busy"})", 503),
                             FakeHttpServer::Reply::json("ok")});
    QNetworkAccessManager manager;
    const Fetched first = post(manager, server.baseUrl() + "/s", {});
    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(first.body, QByteArray(R"({"error":"busy"})"));
    EXPECT_EQ(post(manager, server.baseUrl() + "/s", {}).body, QByteArray("ok"));
    EXPECT_EQ(post(manager, server.baseUrl() + "/s", {}).body, QByteArray("ok"));
}

TEST(FakeHttpServer, HangsUpMidBody) {
    FakeHttpServer server;
    auto reply = FakeHttpServer::Reply::stream({"data: partial\n"});
    // With hangUp set, the client still gets the streamed data but the reply ends with a network
    // error instead of NoError.
    reply.hangUp = true;
    server.on("/drop", reply);
    QNetworkAccessManager manager;
    const Fetched fetched = post(manager, server.baseUrl() + "/drop", {});
    EXPECT_EQ(fetched.body, QByteArray("data: partial\n"));
    EXPECT_NE(fetched.error, QNetworkReply::NoError);
}

TEST(FakeHttpServer, SeesTheClientAbortDuringASlowDrip) {
    FakeHttpServer server;
    auto drip = FakeHttpServer::Reply::stream(std::vector<std::string>(50, "data: x\n\n"));
    // 50 pieces at 40 ms apart make the reply last about 2 s, which leaves time to abort after the
    // first piece.
    drip.pause = 40ms;
    server.on("/drip", drip);
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(server.baseUrl() + "/drip")));
    QSignalSpy readyRead(reply, &QNetworkReply::readyRead);
    ASSERT_TRUE(readyRead.wait(5000));
    // The abort closes the socket mid-stream; the server must report the disconnect within 3 s
    // while it still has pieces to write.
    reply->abort();
    reply->deleteLater();
    EXPECT_TRUE(server.waitForClientDisconnect(3s));
}
