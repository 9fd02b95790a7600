/*
 * Runs one HTTP/1.1 request over a plain TCP socket and reports the answer through HttpExchange's
 * signals. The constructor builds the request bytes up front and connects on the next event-loop
 * turn. Once connected the bytes are written. Each readyRead or disconnect then feeds the socket's
 * bytes to the response reader, which appends body data to m_body. deliver() then announces the
 * headers, the body and the end, in that order. finish() and abort() both set m_stopped, after
 * which nothing more is emitted and the connection is no longer attempted.
 */
#include "socket_http_exchange.h"

#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <utility>

SocketHttpExchange::SocketHttpExchange(const QNetworkRequest &request, const QByteArray &body,
                                       bool get)
    : m_host(request.url().host())
    , m_request(requestBytes(request, body, get)) {
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_socket.write(m_request);
        // The request goes out once per connection, so its bytes are dropped after the write.
        m_request.clear();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        readSocket();
        deliver();
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        // The reader is closed only when the last bytes did not make the answer fail; deliver()
        // then reports whichever outcome the reader holds.
        if (readSocket())
            m_reader.close();
        deliver();
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &SocketHttpExchange::onSocketError);
    // A URL without a port uses 80.
    const quint16 port = quint16(request.url().port(80));
    QTimer::singleShot(0, this, [this, port] {
        if (!m_stopped)
            m_socket.connectToHost(m_host, port);
    });
}

QByteArray SocketHttpExchange::requestBytes(const QNetworkRequest &request, const QByteArray &body,
                                            bool get) {
    QUrl url = request.url();
    QUrl::FormattingOptions format =
        QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded;
    // A request line needs a path, so an empty one becomes "/"; otherwise dot segments are
    // normalized.
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    else
        format |= QUrl::NormalizePathSegments;
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']'; // an IPv6 address
    // The Host header names the port only when it is not 80, for example "example.com:8080".
    if (url.port(80) != 80)
        host += ':' + QByteArray::number(url.port());

    QByteArray head =
        (get ? "GET " : "POST ") + url.toEncoded(format) + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool connection = false;
    bool userAgent = false;
    for (const QByteArray &name : request.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "content-length" || lower == "transfer-encoding")
            continue; // the framing is ours
        connection = connection || lower == "connection";
        userAgent = userAgent || lower == "user-agent";
        head += name + ": " + request.rawHeader(name) + "\r\n";
    }
    if (!get)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // One answer per connection: its end never waits for a server's keep-alive.
    if (!connection)
        head += "Connection: close\r\n";
    if (!userAgent)
        head += "User-Agent: Mozilla/5.0\r\n"; // what Qt's stack sends, for servers that want one
    return head + "\r\n" + (get ? QByteArray() : body);
}

bool SocketHttpExchange::readSocket() {
    // One buffer for every wake-up: a fast stream's big reads reuse warm memory.
    m_incoming.resize(m_socket.bytesAvailable());
    // read() returns -1 on error; qMax turns that into 0, so the buffer is emptied rather than
    // given a negative size.
    m_incoming.resize(qMax<qint64>(0, m_socket.read(m_incoming.data(), m_incoming.size())));
    return m_reader.feed(m_incoming, m_body);
}

QByteArray SocketHttpExchange::read(qsizetype max) {
    // When max covers the buffer, the whole buffer is handed over without copying. Otherwise the
    // first max bytes are split off: 10 buffered with max 4 returns 4 and leaves 6.
    if (max >= m_body.size())
        return std::exchange(m_body, QByteArray());
    QByteArray bytes = m_body.first(max);
    m_body.remove(0, max);
    return bytes;
}

void SocketHttpExchange::abort() {
    m_stopped = true;
    // Disconnecting before abort() keeps the socket's own disconnected and error signals from
    // reaching these handlers and emitting a second time.
    m_socket.disconnect(this);
    m_socket.abort();
}

void SocketHttpExchange::onSocketError(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // disconnected() tells whether the answer was whole
    finish(error == QAbstractSocket::HostNotFoundError
               ? QStringLiteral("Host %1 not found").arg(m_host) // the words of Qt's stack
               : m_socket.errorString());
}

void SocketHttpExchange::deliver() {
    if (m_stopped)
        return;
    if (!m_announced && m_reader.hasHeaders()) {
        m_announced = true;
        emit headersReceived();
        // Each emit may let the receiver abort; m_stopped is checked again so that no later signal
        // follows.
        if (m_stopped)
            return;
    }
    if (m_reader.failed()) {
        finish(m_reader.error());
        return;
    }
    if (!m_body.isEmpty()) {
        emit bodyReceived();
        if (m_stopped)
            return;
    }
    if (m_reader.ended())
        finish(QString());
}

void SocketHttpExchange::finish(const QString &error) {
    if (m_stopped)
        return;
    abort();
    emit finished(error);
}
