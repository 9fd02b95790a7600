#pragma once

#include "provider_timeouts.h"
#include "reply_stream.h"
#include "stream_event.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class HttpExchange;
class QNetworkAccessManager;

// A reply stream fed by one streamed HTTP POST (or GET): the body is read as it
// arrives and handed to a decoder; an unaccepted status, or an accepted one
// whose content type cannot be a stream (a proxy's HTML page), collects the
// body for the failure text. Enforces time limits; optionally resends after 503.
class HttpReplyStream : public ReplyStream {
    Q_OBJECT
public:
    using RetryWait = std::function<std::chrono::milliseconds(int retry)>;

    struct Options {
        // Resends after a 503 answer at most this many times; the last answer counts.
        int retriesOn503 = 0;
        RetryWait retryWait;
        // Statuses whose body is the reply; others fail with statusFailure.
        std::function<bool(int status)> accepts = [](int s) { return s >= 200 && s <= 299; };
        std::function<QString(int status, const QByteArray &body)> statusFailure;
        // Failure text for a transport failure (refused, cut off, timed out).
        std::function<QString(const QString &error)> transportFailure;
        // Longest wait for the response headers, and for more body bytes (0: none).
        ProviderTimeouts timeouts = ProviderTimeouts::current();
        // Never shown in a failure text, for example a key in the address.
        QString secret;
        // Sends a GET, without the body.
        bool get = false;
    };

    // Sends the request at once.
    HttpReplyStream(QNetworkAccessManager *network, const QNetworkRequest &request,
                    const QByteArray &body, std::unique_ptr<StreamDecoder> decoder, Options options,
                    QObject *parent = nullptr);
    ~HttpReplyStream() override;

    // 0.5 s times 1.5 to the power of the retry number (from 0).
    static std::chrono::milliseconds defaultRetryWait(int retry);

protected:
    void stopTransfer() override;

private:
    void send();
    void dropExchange();
    // Reads the status once the headers are in; false when the reply is set
    // aside for a retry (it is read to its end, then sent again).
    bool checkStatus();
    void restartIdleTimer();
    // Whether the answer is not a reply, so that its body only feeds the failure text.
    bool rejected() const;
    QString rejection() const;
    void onBodyReceived();
    void onFinished(const QString &error);
    // Feeds bytes and delivers the events; false when the stream stopped.
    bool decode(const QByteArray &bytes, bool bodyEnded);
    void failTransport(const QString &error);
    QString scrubbed(QString text) const;

    QPointer<QNetworkAccessManager> m_network;
    QNetworkRequest m_request;
    QByteArray m_body;
    std::unique_ptr<StreamDecoder> m_decoder;
    Options m_options;
    QPointer<HttpExchange> m_exchange;
    int m_retries = 0;
    int m_status = 0; // 0 until the headers are in
    bool m_settingAside = false;
    QByteArray m_unstreamedType; // the content type of an accepted status that is no stream
    QByteArray m_errorBody;
    QTimer m_retryTimer;
    QTimer m_headerTimer;
    QTimer m_idleTimer;
};
