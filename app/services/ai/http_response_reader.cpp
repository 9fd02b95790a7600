#include "http_response_reader.h"

#include <QList>

#include <algorithm>

namespace {
// Hex digits of the largest chunk size accepted (under 2^60 bytes).
constexpr qsizetype kMaxChunkSizeDigits = 15;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isDigits(QByteArrayView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where the empty line that ends a head ends, from `from` on; -1 while there is none.
qsizetype headEnd(const QByteArray &bytes, qsizetype from) {
    for (qsizetype i = bytes.indexOf('\n', from); i >= 0; i = bytes.indexOf('\n', i + 1)) {
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
            return i + 2;
        if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

QByteArray withoutCr(QByteArrayView line) {
    return (line.endsWith('\r') ? line.chopped(1) : line).toByteArray();
}

// "HTTP/1.x 200 Reason" → 200; 0 when the line is no status line.
int statusOf(const QByteArray &line) {
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigits(line.mid(7, 1)) ||
        line[8] != ' ' || !isDigits(line.mid(9, 3)) || (line.size() > 12 && line[12] != ' '))
        return 0;
    return line.mid(9, 3).toInt();
}
} // namespace

bool HttpResponseReader::feed(QByteArrayView bytes, QByteArray &body) {
    if (body.isEmpty())
        body.reserve(bytes.size()); // one allocation for the many chunks of a big read
    while (!bytes.isEmpty() && m_state != State::Ended && m_state != State::Failed) {
        qsizetype used = 0;
        switch (m_state) {
        case State::Head:
            used = readHead(bytes);
            break;
        case State::ChunkSize:
            used = readChunkSize(bytes);
            break;
        case State::ChunkData:
        case State::Sized:
        case State::ToClose:
            used = readData(bytes, body);
            break;
        case State::ChunkEnd:
            used = readChunkEnd(bytes);
            break;
        case State::Trailers:
            used = readTrailers(bytes);
            break;
        case State::Ended:
        case State::Failed:
            break;
        }
        bytes = bytes.sliced(used);
    }
    return !failed();
}

bool HttpResponseReader::close() {
    if (m_state == State::ToClose)
        m_state = State::Ended;
    else if (m_state != State::Ended)
        fail(QStringLiteral("Connection closed")); // Qt's words for an answer cut short
    return ended();
}

QByteArray HttpResponseReader::header(QByteArrayView name) const {
    const auto it = m_headers.find(name.toByteArray().toLower());
    return it == m_headers.end() ? QByteArray() : it->second;
}

qsizetype HttpResponseReader::readHead(QByteArrayView bytes) {
    const qsizetype before = m_pending.size();
    // Only what can still belong to a head of the largest size is kept.
    m_pending.append(bytes.first(std::min(bytes.size(), kMaxHeadBytes + 1 - before)));
    const qsizetype end = headEnd(m_pending, std::max<qsizetype>(0, before - 2));
    if (end < 0 || end > kMaxHeadBytes) {
        if (end > kMaxHeadBytes || m_pending.size() > kMaxHeadBytes)
            fail(QStringLiteral("The server's headers are longer than %1 KB")
                     .arg(kMaxHeadBytes / 1024));
        return bytes.size();
    }
    const QByteArray head = m_pending.left(end);
    m_pending.clear();
    if (parseHead(head)) {
        if (m_status >= 100 && m_status <= 199 && m_status != 101) {
            m_headers.clear(); // an interim answer; the real one follows
            m_status = 0;
        } else {
            m_hasHeaders = true;
            chooseBodyFraming();
        }
    }
    return end - before;
}

bool HttpResponseReader::parseHead(const QByteArray &head) {
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = withoutCr(lines.first());
    m_status = statusOf(statusLine);
    if (m_status == 0) {
        fail(QStringLiteral("The server's answer is not HTTP (it starts with \"%1\")")
                 .arg(QString::fromLatin1(statusLine.left(40)).simplified()));
        return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCr(lines[i]);
        if (line.isEmpty())
            continue; // the head's last line
        if (line.startsWith(' ') || line.startsWith('\t')) {
            fail(QStringLiteral("The server sent a folded header line"));
            return false;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).toLower();
        if (colon <= 0 || name.contains(' ') || name.contains('\t')) {
            fail(QStringLiteral("The server sent a malformed header line"));
            return false;
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        QByteArray &stored = m_headers[name];
        stored = stored.isEmpty() ? value : stored + ", " + value;
    }
    return true;
}

void HttpResponseReader::chooseBodyFraming() {
    if (m_status == 204 || m_status == 304) {
        m_state = State::Ended;
        return;
    }
    const QByteArray codings = header("transfer-encoding");
    if (!codings.isEmpty()) {
        // Chunked framing wins over a Content-Length; a body in any other
        // coding runs to the close.
        const bool chunked = codings.split(',').last().trimmed().toLower() == "chunked";
        m_state = chunked ? State::ChunkSize : State::ToClose;
        return;
    }
    if (m_headers.count("content-length") == 0) {
        m_state = State::ToClose;
        return;
    }
    // Repeated Content-Length headers must agree.
    const QList<QByteArray> lengths = header("content-length").split(',');
    const QByteArray length = lengths.first().trimmed();
    const bool valid = length.size() <= 18 && isDigits(length) &&
                       std::all_of(lengths.begin(), lengths.end(),
                                   [&](const QByteArray &l) { return l.trimmed() == length; });
    if (!valid) {
        fail(QStringLiteral("The server sent an invalid Content-Length"));
        return;
    }
    m_remaining = length.toLongLong();
    m_state = m_remaining == 0 ? State::Ended : State::Sized;
}

bool HttpResponseReader::takeLine(QByteArrayView &bytes, qsizetype &used, qsizetype limit,
                                  const QString &tooLong, QByteArray &line) {
    const qsizetype newline = bytes.indexOf('\n');
    const qsizetype taken = newline < 0 ? bytes.size() : newline;
    if (m_pending.size() + taken > limit + 1) { // + 1 for the CR
        fail(tooLong);
        used = bytes.size();
        return false;
    }
    m_pending.append(bytes.first(taken));
    if (newline < 0) {
        used = bytes.size();
        return false;
    }
    line = withoutCr(m_pending);
    m_pending.clear();
    used = newline + 1;
    return true;
}

qsizetype HttpResponseReader::readChunkSize(QByteArrayView bytes) {
    qsizetype used = 0;
    QByteArray line;
    if (!takeLine(bytes, used, kMaxChunkLineBytes,
                  QStringLiteral("The server sent a chunk size line longer than %1 KB")
                      .arg(kMaxChunkLineBytes / 1024),
                  line))
        return used;
    qsizetype digits = 0;
    while (digits < line.size() && isHexDigit(line[digits]))
        ++digits;
    qsizetype rest = digits;
    while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t'))
        ++rest;
    // Extensions after a ';' mean nothing here.
    if (digits == 0 || (rest < line.size() && line[rest] != ';')) {
        fail(QStringLiteral("The server sent a malformed chunk size line"));
        return used;
    }
    if (digits > kMaxChunkSizeDigits) {
        fail(QStringLiteral("The server announced a chunk too large to read"));
        return used;
    }
    m_remaining = line.left(digits).toLongLong(nullptr, 16);
    m_state = m_remaining == 0 ? State::Trailers : State::ChunkData;
    return used;
}

qsizetype HttpResponseReader::readChunkEnd(QByteArrayView bytes) {
    qsizetype used = 0;
    QByteArray line;
    const QString malformed = QStringLiteral("The server sent a malformed chunked body");
    if (!takeLine(bytes, used, 0, malformed, line))
        return used;
    if (line.isEmpty())
        m_state = State::ChunkSize;
    else
        fail(malformed);
    return used;
}

qsizetype HttpResponseReader::readTrailers(QByteArrayView bytes) {
    qsizetype used = 0;
    QByteArray line;
    const QString tooLong =
        QStringLiteral("The server's trailers are longer than %1 KB").arg(kMaxHeadBytes / 1024);
    if (!takeLine(bytes, used, kMaxHeadBytes - m_trailerBytes, tooLong, line))
        return used;
    m_trailerBytes += line.size() + 2;
    if (line.isEmpty())
        m_state = State::Ended;
    return used;
}

qsizetype HttpResponseReader::readData(QByteArrayView bytes, QByteArray &body) {
    const qsizetype taken = m_state == State::ToClose
                                ? bytes.size()
                                : qsizetype(std::min<qint64>(bytes.size(), m_remaining));
    body.append(bytes.first(taken));
    if (m_state != State::ToClose) {
        m_remaining -= taken;
        if (m_remaining == 0)
            m_state = m_state == State::ChunkData ? State::ChunkEnd : State::Ended;
    }
    return taken;
}

void HttpResponseReader::fail(const QString &error) {
    if (m_state == State::Failed)
        return;
    m_state = State::Failed;
    m_error = error;
    m_pending.clear();
}
