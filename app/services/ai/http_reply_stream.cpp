#include "http_reply_stream.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cmath>

namespace {
QString seconds(std::chrono::milliseconds ms) {
    return QString::number(double(ms.count()) / 1000.0);
}
} // namespace

HttpReplyStream::HttpReplyStream(QNetworkAccessManager *network, const QNetworkRequest &request,
                                 const QByteArray &body, std::unique_ptr<StreamDecoder> decoder,
                                 Options options, QObject *parent)
    : ReplyStream(parent)
    , m_network(network)
    , m_request(request)
    , m_body(body)
    , m_decoder(std::move(decoder))
    , m_options(std::move(options)) {
    if (!m_options.retryWait)
        m_options.retryWait = &HttpReplyStream::defaultRetryWait;
    if (!m_options.transportFailure)
        m_options.transportFailure = [](const QString &error) { return error; };
    if (!m_options.statusFailure)
        m_options.statusFailure = [](int status, const QByteArray &body) {
            return QStringLiteral("HTTP status %1: %2").arg(status).arg(QString::fromUtf8(body));
        };
    for (QTimer *timer : {&m_retryTimer, &m_headerTimer, &m_idleTimer})
        timer->setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &HttpReplyStream::send);
    connect(&m_headerTimer, &QTimer::timeout, this, [this] {
        failTransport(QStringLiteral("Timed out: no response within %1 s")
                          .arg(seconds(m_options.headerTimeout)));
    });
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        failTransport(
            QStringLiteral("Timed out: no data for %1 s").arg(seconds(m_options.idleTimeout)));
    });
    send();
}

HttpReplyStream::~HttpReplyStream() {
    dropReply();
}

std::chrono::milliseconds HttpReplyStream::defaultRetryWait(int retry) {
    return std::chrono::milliseconds(qRound64(500.0 * std::pow(1.5, retry)));
}

void HttpReplyStream::send() {
    if (!isActive())
        return;
    if (!m_network) {
        // Possibly still inside the constructor: fail once the caller has connected.
        QTimer::singleShot(0, this,
                           [this] { deliverFailure(QStringLiteral("Network access is gone")); });
        return;
    }
    m_status = 0;
    m_errorBody.clear();
    m_reply = m_network->post(m_request, m_body);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (m_reply)
            checkStatus();
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpReplyStream::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpReplyStream::onFinished);
    if (m_options.headerTimeout.count() > 0)
        m_headerTimer.start(m_options.headerTimeout);
}

void HttpReplyStream::dropReply() {
    m_retryTimer.stop();
    m_headerTimer.stop();
    m_idleTimer.stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void HttpReplyStream::stopTransfer() {
    dropReply();
}

bool HttpReplyStream::checkStatus() {
    if (m_status != 0)
        return true;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true; // no HTTP answer (yet); a transport failure shows in finished()
    m_status = status.toInt();
    m_headerTimer.stop();
    if (m_status == 503 && m_retries < m_options.retriesOn503) {
        dropReply();
        m_retryTimer.start(m_options.retryWait(m_retries++));
        return false;
    }
    if (m_options.idleTimeout.count() > 0)
        m_idleTimer.start(m_options.idleTimeout);
    return true;
}

void HttpReplyStream::onReadyRead() {
    if (!m_reply || !checkStatus())
        return;
    if (m_status != 0 && !m_options.accepts(m_status)) {
        m_errorBody += m_reply->readAll();
        return;
    }
    if (m_options.idleTimeout.count() > 0)
        m_idleTimer.start(m_options.idleTimeout);
    decode(m_reply->readAll(), false);
}

void HttpReplyStream::onFinished() {
    if (!m_reply || !checkStatus())
        return;
    const QByteArray rest = m_reply->readAll();
    if (m_status != 0 && !m_options.accepts(m_status)) {
        deliverFailure(m_options.statusFailure(m_status, m_errorBody + rest));
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        // Whole lines that came before the cut are still the reply's.
        const QString error = m_reply->errorString();
        if (decode(rest, false))
            failTransport(error);
        return;
    }
    if (decode(rest, true))
        deliverEnd();
}

bool HttpReplyStream::decode(const QByteArray &bytes, bool bodyEnded) {
    std::vector<StreamEvent> events;
    if (!bytes.isEmpty())
        m_decoder->feed(std::string_view(bytes.constData(), size_t(bytes.size())), events);
    if (bodyEnded)
        m_decoder->finish(events);
    for (StreamEvent &event : events) {
        switch (event.kind) {
        case StreamEvent::Kind::Piece:
            if (!deliverPiece(event.text))
                return false;
            break;
        case StreamEvent::Kind::Failure:
            deliverFailure(event.text);
            return false;
        case StreamEvent::Kind::Done:
            deliverEnd();
            return false;
        }
    }
    return isActive();
}

void HttpReplyStream::failTransport(const QString &error) {
    deliverFailure(m_options.transportFailure(scrubbed(error)));
}

QString HttpReplyStream::scrubbed(QString text) const {
    if (!m_options.secret.isEmpty())
        text.replace(m_options.secret, QStringLiteral("***"));
    return text;
}
