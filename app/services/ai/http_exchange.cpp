#include "http_exchange.h"

#include "socket_http_exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>

namespace {
// An exchange through Qt's network stack (its own thread, TLS, proxies).
class NetworkReplyExchange : public HttpExchange {
public:
    explicit NetworkReplyExchange(QNetworkReply *reply)
        : m_reply(reply) {
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { announceHeaders(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            if (announceHeaders())
                emit bodyReceived();
        });
        connect(reply, &QNetworkReply::finished, this, [this] {
            if (announceHeaders())
                emit finished(m_reply->error() == QNetworkReply::NoError ? QString()
                                                                         : m_reply->errorString());
        });
    }
    ~NetworkReplyExchange() override {
        abort();
        // Not deleted at once: the reply may be inside one of its signals.
        if (m_reply)
            m_reply->deleteLater();
    }

    int status() const override { return m_status; }
    QByteArray header(const QByteArray &name) const override {
        return m_reply ? m_reply->rawHeader(name) : QByteArray();
    }
    qsizetype bytesAvailable() const override { return m_reply ? m_reply->bytesAvailable() : 0; }
    QByteArray read(qsizetype max) override { return m_reply ? m_reply->read(max) : QByteArray(); }
    void abort() override {
        m_stopped = true;
        if (!m_reply)
            return;
        m_reply->disconnect(this);
        // Qt warns when a reply that already holds an error is aborted; deleting
        // it closes its connection all the same.
        if (m_reply->isRunning() && m_reply->error() == QNetworkReply::NoError)
            m_reply->abort();
    }

private:
    // Announces the status once it is known; false when the receiver aborted.
    bool announceHeaders() {
        if (m_status == 0) {
            const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid()) {
                m_status = status.toInt();
                emit headersReceived();
            }
        }
        return !m_stopped;
    }

    QPointer<QNetworkReply> m_reply; // the network access manager's child
    int m_status = 0;
    bool m_stopped = false;
};

// Whether the process's own reader may carry a request to `url`: plain HTTP
// that no proxy applies to, unless VERBISLE_QT_HTTP asks for Qt's stack.
bool ownReaderCarries(const QNetworkAccessManager &network, const QUrl &url) {
    static const bool qtOnly = !qEnvironmentVariableIsEmpty("VERBISLE_QT_HTTP");
    if (qtOnly || url.scheme() != QLatin1String("http"))
        return false;
    QNetworkProxy proxy = network.proxy();
    if (proxy.type() == QNetworkProxy::DefaultProxy) {
        const QNetworkProxyQuery query(url);
        const QList<QNetworkProxy> proxies = network.proxyFactory()
                                                 ? network.proxyFactory()->queryProxy(query)
                                                 : QNetworkProxyFactory::proxyForQuery(query);
        proxy = proxies.value(0);
    }
    return proxy.type() == QNetworkProxy::NoProxy;
}
} // namespace

HttpExchange *HttpExchange::send(QNetworkAccessManager &network, const QNetworkRequest &request,
                                 const QByteArray &body, bool get) {
    if (ownReaderCarries(network, request.url()))
        return new SocketHttpExchange(request, body, get);
    return new NetworkReplyExchange(get ? network.get(request) : network.post(request, body));
}
