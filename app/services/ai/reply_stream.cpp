/*
 * Hands a provider reply to its receivers through guarded emits. Subclasses call the deliver
 * functions, which stop emitting once the stream has ended, failed or been cancelled. Whichever of
 * these comes first clears m_active and runs stopTransfer() exactly once.
 */
#include "reply_stream.h"

#include <QPointer>
#include <QTimer>

ReplyStream::ReplyStream(QObject *parent)
    : QObject(parent) {}

ReplyStream::~ReplyStream() = default;

ReplyStream *ReplyStream::failing(const QString &error, QObject *parent) {
    auto *stream = new ReplyStream(parent);
    // The timer is owned by the stream, so the failure fires only after the caller has connected,
    // and never if the stream is deleted first.
    QTimer::singleShot(0, stream, [stream, error] { stream->deliverFailure(error); });
    return stream;
}

void ReplyStream::addFailurePrefix(const QString &prefix) {
    // Prepending puts the outermost layer's prefix first: "B: " added after "A: " gives "B: A:
    // error".
    m_prefix.prepend(prefix);
}

void ReplyStream::cancel() {
    if (!m_active)
        return;
    m_active = false;
    stopTransfer();
}

template <class Emit> bool ReplyStream::emitWhileActive(Emit emitSignal) {
    if (!m_active)
        return false;
    // The QPointer notices when a slot deleted the stream during the emit; `self && m_active` then
    // short-circuits before reading any member of the freed object.
    QPointer<ReplyStream> self(this);
    emitSignal();
    return self && m_active;
}

bool ReplyStream::deliverPiece(const QString &piece) {
    return emitWhileActive([&] { emit pieceReceived(piece); });
}

bool ReplyStream::deliverReasoning(const QString &piece) {
    return emitWhileActive([&] { emit reasoningReceived(piece); });
}

bool ReplyStream::deliverUsage(qint64 inputTokens, qint64 outputTokens) {
    return emitWhileActive([&] { emit usageReported(inputTokens, outputTokens); });
}

bool ReplyStream::deliverImage(const QString &mimeType, const QByteArray &data) {
    return emitWhileActive([&] { emit imageReceived(mimeType, data); });
}

void ReplyStream::deliverEnd() {
    if (!m_active)
        return;
    // m_active is cleared before stopTransfer() and the emit, so a receiver that calls cancel()
    // from ended() finds nothing left to stop.
    m_active = false;
    stopTransfer();
    emit ended();
}

void ReplyStream::deliverFailure(const QString &error) {
    if (!m_active)
        return;
    m_active = false;
    stopTransfer();
    emit failed(m_prefix + error);
}
