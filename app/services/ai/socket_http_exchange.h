#pragma once

#include "http_exchange.h"
#include "http_response_reader.h"

#include <QAbstractSocket>
#include <QTcpSocket>

class QNetworkRequest;

// An HTTP/1.1 exchange over a socket of this thread, one per connection. Each
// wake-up takes all the bytes the socket holds and hands the body data among
// them on in one go, as soon as it is there.
class SocketHttpExchange : public HttpExchange {
public:
    // Connects once the event loop runs, so that every signal reaches the caller.
    SocketHttpExchange(const QNetworkRequest &request, const QByteArray &body, bool get);

    // The request as it goes on the wire: the headers set on `request`, the
    // framing of our own, no compressed answer asked for.
    static QByteArray requestBytes(const QNetworkRequest &request, const QByteArray &body,
                                   bool get);

    int status() const override { return m_announced ? m_reader.status() : 0; }
    QByteArray header(const QByteArray &name) const override { return m_reader.header(name); }
    qsizetype bytesAvailable() const override { return m_body.size(); }
    QByteArray read(qsizetype max) override;
    void abort() override;

private:
    // Hands all the bytes the socket holds to the reader; false when the answer failed.
    bool readSocket();
    void onSocketError(QAbstractSocket::SocketError error);
    // Tells what the reader has: the headers, the body, then the end or failure.
    void deliver();
    void finish(const QString &error);

    QTcpSocket m_socket;
    QString m_host;
    QByteArray m_request;
    HttpResponseReader m_reader;
    QByteArray m_incoming;
    QByteArray m_body; // arrived, not yet read
    bool m_announced = false;
    bool m_stopped = false;
};
