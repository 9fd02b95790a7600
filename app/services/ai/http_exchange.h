#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkRequest;

// One HTTP request on its way: the status and headers once they are in, the
// body as it arrives, then the end or a transport failure. Plain http://
// addresses that no proxy applies to are read by a socket of this thread
// (a local server's small events cost a read each, not a trip through Qt's
// network thread); anything else goes through the network access manager.
// Never deleted by its user inside one of its signals: abort(), then deleteLater().
class HttpExchange : public QObject {
    Q_OBJECT
public:
    // Sends the request at once; a GET carries no body.
    static HttpExchange *send(QNetworkAccessManager &network, const QNetworkRequest &request,
                              const QByteArray &body, bool get);

    // 0 until the headers are in.
    virtual int status() const = 0;
    virtual QByteArray header(const QByteArray &name) const = 0;
    virtual qsizetype bytesAvailable() const = 0;
    // At most `max` of the body bytes that arrived.
    virtual QByteArray read(qsizetype max) = 0;
    QByteArray readAll() { return read(bytesAvailable()); }
    // Closes the connection at once; no signal follows.
    virtual void abort() = 0;

signals:
    void headersReceived();
    void bodyReceived();
    // The body ended (`error` empty) or the transfer failed.
    void finished(const QString &error);
};
