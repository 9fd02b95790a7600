#pragma once

#include <QObject>
#include <QString>

// One provider reply as it arrives: text pieces in order (with the model's
// reasoning and token counts among them when the provider sends them), then
// exactly one of ended() or failed(). After cancel() nothing is emitted at all. Deleting a
// running stream cancels it.
class ReplyStream : public QObject {
    Q_OBJECT
public:
    explicit ReplyStream(QObject *parent = nullptr);
    ~ReplyStream() override;

    // A stream that fails with `error` once the event loop runs, so that the
    // caller has connected by then.
    static ReplyStream *failing(const QString &error, QObject *parent = nullptr);

    // Puts `prefix` before the failure text; each layer of the call chain adds its own.
    void addFailurePrefix(const QString &prefix);

    // False once the stream has ended, failed or been cancelled.
    bool isActive() const { return m_active; }

public slots:
    // Stops the reply and closes its connection; no signal follows.
    void cancel();

signals:
    void pieceReceived(const QString &piece);
    void reasoningReceived(const QString &piece);
    // Totals so far; -1 for a count this report does not carry.
    void usageReported(qint64 inputTokens, qint64 outputTokens);
    // A picture in the reply, between its pieces; `data` may not be a picture
    // at all (the receiver checks it).
    void imageReceived(const QString &mimeType, const QByteArray &data);
    void ended();
    void failed(const QString &error);

protected:
    // Each returns false when the receiver cancelled or deleted the stream, in
    // which case the caller must return at once without touching members.
    bool deliverPiece(const QString &piece);
    bool deliverReasoning(const QString &piece);
    bool deliverUsage(qint64 inputTokens, qint64 outputTokens);
    bool deliverImage(const QString &mimeType, const QByteArray &data);
    void deliverEnd();
    void deliverFailure(const QString &error);

    // Releases the transfer (aborts the connection). Called once, when the
    // stream stops for any reason.
    virtual void stopTransfer() {}

private:
    // Emits unless stopped; false when the receiver stopped or deleted the stream.
    template <class Emit> bool emitWhileActive(Emit emitSignal);

    bool m_active = true;
    QString m_prefix;
};
