#include "http_reply_stream.h"

#include "http_exchange.h"

#include <QNetworkAccessManager>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>

namespace {
// How much of a body that is no stream the failure text shows.
constexpr qsizetype kShownBytes = 200;
// What is decoded at once: the pieces of a long reply that arrived faster than
// they are shown are delivered as they are decoded, not gathered first.
constexpr qsizetype kDecodedAtOnceBytes = 64 * 1024;

QString seconds(std::chrono::milliseconds ms) {
    return QString::number(double(ms.count()) / 1000.0);
}

// Whether an answer of this content type can carry a reply stream; an answer
// that names none gets the benefit of the doubt.
bool canBeStream(const QByteArray &contentType) {
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type.isEmpty() || type == "text/event-stream" || type == "text/plain" ||
           type.endsWith("json"); // application/json, application/x-ndjson, …+json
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
        failTransport(QStringLiteral("No answer from the server within %1 s (connect/headers "
                                     "time-out)")
                          .arg(seconds(m_options.timeouts.headers)));
    });
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        failTransport(QStringLiteral("The server sent nothing for %1 s (idle time-out)")
                          .arg(seconds(m_options.timeouts.idle)));
    });
    send();
}

HttpReplyStream::~HttpReplyStream() {
    dropExchange();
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
    m_settingAside = false;
    m_unstreamedType.clear();
    m_errorBody.clear();
    m_exchange = HttpExchange::send(*m_network, m_request, m_body, m_options.get);
    connect(m_exchange, &HttpExchange::headersReceived, this, &HttpReplyStream::checkStatus);
    connect(m_exchange, &HttpExchange::bodyReceived, this, &HttpReplyStream::onBodyReceived);
    connect(m_exchange, &HttpExchange::finished, this, &HttpReplyStream::onFinished);
    if (m_options.timeouts.headers.count() > 0)
        m_headerTimer.start(m_options.timeouts.headers);
}

void HttpReplyStream::dropExchange() {
    m_retryTimer.stop();
    m_headerTimer.stop();
    m_idleTimer.stop();
    if (HttpExchange *exchange = m_exchange) {
        m_exchange = nullptr;
        exchange->disconnect(this);
        exchange->abort();
        exchange->deleteLater();
    }
}

void HttpReplyStream::stopTransfer() {
    dropExchange();
}

bool HttpReplyStream::checkStatus() {
    if (m_status == 0) {
        m_status = m_exchange->status();
        if (m_status == 0)
            return true; // no HTTP answer (yet); a transport failure shows in finished()
        m_headerTimer.stop();
        restartIdleTimer();
        // A 503 to resend is read to its end rather than aborted: its connection
        // stays usable, and Qt warns when a reply that holds an error is aborted.
        m_settingAside = m_status == 503 && m_retries < m_options.retriesOn503;
        const QByteArray contentType = m_exchange->header("content-type");
        if (!m_settingAside && m_options.accepts(m_status) && !canBeStream(contentType))
            m_unstreamedType = contentType;
    }
    return !m_settingAside;
}

void HttpReplyStream::restartIdleTimer() {
    if (m_status != 0 && m_options.timeouts.idle.count() > 0)
        m_idleTimer.start(m_options.timeouts.idle);
}

bool HttpReplyStream::rejected() const {
    return m_status != 0 && (!m_options.accepts(m_status) || !m_unstreamedType.isEmpty());
}

QString HttpReplyStream::rejection() const {
    if (m_unstreamedType.isEmpty())
        return m_options.statusFailure(m_status, m_errorBody);
    // A stateful decoder holds back a character cut at the end instead of garbling it.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString start = utf8(m_errorBody.left(kShownBytes));
    // A portal's page may quote the address asked for, key and all.
    return QStringLiteral("HTTP %1 with content type %2: %3")
        .arg(m_status)
        .arg(QString::fromLatin1(m_unstreamedType), scrubbed(start.simplified()));
}

void HttpReplyStream::onBodyReceived() {
    restartIdleTimer();
    if (!checkStatus()) {
        m_exchange->readAll();
        return;
    }
    if (rejected()) {
        m_errorBody += m_exchange->readAll();
        if (!m_unstreamedType.isEmpty() && m_errorBody.size() >= kShownBytes)
            deliverFailure(rejection());
        return;
    }
    while (m_exchange && m_exchange->bytesAvailable() > 0)
        if (!decode(m_exchange->read(kDecodedAtOnceBytes), false))
            return;
}

void HttpReplyStream::onFinished(const QString &error) {
    if (!checkStatus()) {
        dropExchange();
        m_retryTimer.start(m_options.retryWait(m_retries++));
        return;
    }
    const QByteArray rest = m_exchange->readAll();
    if (rejected()) {
        m_errorBody += rest;
        deliverFailure(rejection());
        return;
    }
    if (!error.isEmpty()) {
        // Whole lines that came before the cut are still the reply's.
        if (decode(rest, false))
            failTransport(error);
        return;
    }
    // finish() ends or fails the reply; one still open here was cut off all the same.
    if (decode(rest, true))
        deliverFailure(StreamEvent::cutOff().text);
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
        case StreamEvent::Kind::Reasoning:
            if (!deliverReasoning(event.text))
                return false;
            break;
        case StreamEvent::Kind::Usage:
            if (!deliverUsage(event.inputTokens, event.outputTokens))
                return false;
            break;
        case StreamEvent::Kind::Image:
            if (!deliverImage(event.text, event.data))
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
    if (m_options.secret.isEmpty())
        return text;
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(m_options.secret));
    return text.replace(m_options.secret, QStringLiteral("***"))
        .replace(encoded, QStringLiteral("***"));
}
