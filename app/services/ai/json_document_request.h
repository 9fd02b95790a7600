#pragma once

#include <QNetworkRequest>
#include <QString>

class QNetworkAccessManager;
class QObject;
class ReplyStream;

// A GET whose answer is one JSON document, read whole: the stream delivers
// the body as one piece and then ends, with the time limits of any provider
// request. A status other than 2xx fails with "HTTP status <n>: " and the
// provider's message (its error object's "message", else the start of the body).
ReplyStream *requestJsonDocument(QNetworkAccessManager *network, const QNetworkRequest &request,
                                 const QString &secret, QObject *parent);

// The message a provider's error body carries: "error" (text or object with a
// "message"), else the first of "errors" (Workers AI), else the start of the text.
QString providerErrorMessage(const QByteArray &body);
