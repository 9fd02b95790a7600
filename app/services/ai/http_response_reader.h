#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>

// Reads one HTTP/1.1 response from the bytes of its connection as they come:
// the status line and headers, then the body, delimited by chunked transfer
// coding, Content-Length or the close. A malformed or oversized answer fails
// with a text that says what is wrong instead of buffering without bound.
class HttpResponseReader {
public:
    // Longest status line plus headers (and longest trailer section).
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    // Longest chunk size line, extensions included.
    static constexpr qsizetype kMaxChunkLineBytes = 4 * 1024;

    // Takes the bytes that arrived and appends the body data among them to
    // `body`. False once the answer failed (see error()).
    bool feed(QByteArrayView bytes, QByteArray &body);
    // The connection closed: ends a body that runs to the close; any other
    // body, or no answer at all, was cut off. False when it failed.
    bool close();

    // The final answer's status line and headers are in (they stay after a failure).
    bool hasHeaders() const { return m_hasHeaders; }
    bool ended() const { return m_state == State::Ended; }
    bool failed() const { return m_state == State::Failed; }
    QString error() const { return m_error; }
    int status() const { return m_status; }
    // The value of a header by its name in any case; repeated headers are joined by ", ".
    QByteArray header(QByteArrayView name) const;

private:
    enum class State {
        Head,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        Sized,
        ToClose,
        Ended,
        Failed
    };

    // Each consumes what it can from `bytes` and returns how much.
    qsizetype readHead(QByteArrayView bytes);
    qsizetype readChunkSize(QByteArrayView bytes);
    qsizetype readChunkEnd(QByteArrayView bytes);
    qsizetype readTrailers(QByteArrayView bytes);
    qsizetype readData(QByteArrayView bytes, QByteArray &body);
    // Takes one line (without its CR LF) once it is whole; false while it is not.
    bool takeLine(QByteArrayView &bytes, qsizetype &used, qsizetype limit, const QString &tooLong,
                  QByteArray &line);
    bool parseHead(const QByteArray &head);
    void chooseBodyFraming();
    void fail(const QString &error);

    State m_state = State::Head;
    QString m_error;
    QByteArray m_pending; // a line (or head) not yet whole
    int m_status = 0;
    bool m_hasHeaders = false;
    std::map<QByteArray, QByteArray> m_headers; // names in lower case
    qint64 m_remaining = 0;                     // of the chunk or the sized body
    qsizetype m_trailerBytes = 0;
};
