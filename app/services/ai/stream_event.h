#pragma once

#include "json_view.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <string_view>
#include <vector>

// What a reply decoder makes of the bytes it was fed.
struct StreamEvent {
    enum class Kind {
        Piece,     // a text piece of the reply
        Failure,   // the reply failed; nothing follows
        Done,      // the reply says it is complete; nothing more is read
        Reasoning, // a piece of the model's thinking, shown apart and never the answer
        Usage,     // token counts reported so far (-1: not reported in this event)
        Image,     // a picture of the reply: `text` its type, `data` its bytes
    };
    Kind kind = Kind::Piece;
    QString text;
    qint64 inputTokens = -1;
    qint64 outputTokens = -1;
    QByteArray data = {};

    static StreamEvent piece(QString text) { return {Kind::Piece, std::move(text)}; }
    static StreamEvent failure(QString text) { return {Kind::Failure, std::move(text)}; }
    static StreamEvent done() { return {Kind::Done, QString()}; }
    static StreamEvent reasoning(QString text) { return {Kind::Reasoning, std::move(text)}; }
    static StreamEvent image(QString mimeType, QByteArray data) {
        return {Kind::Image, std::move(mimeType), -1, -1, std::move(data)};
    }
    static StreamEvent usage(qint64 inputTokens, qint64 outputTokens) {
        return {Kind::Usage, QString(), inputTokens, outputTokens};
    }
    // The body ended before the protocol's end marker.
    static StreamEvent cutOff() { return failure(QStringLiteral("The reply was cut off")); }

    bool operator==(const StreamEvent &) const = default;
};

// Turns a provider's reply body into events, fed in whatever chunks the
// network delivers. Plain C++: no event loop, no network.
class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;
    // Decodes the next bytes of the body and appends the events they complete.
    virtual void feed(std::string_view bytes, std::vector<StreamEvent> &out) = 0;
    // The body has ended: appends what the unfinished rest still yields, then
    // cutOff() unless the reply already ended or failed.
    virtual void finish(std::vector<StreamEvent> &out) = 0;

protected:
    // True once the reply ended or failed: the decoder reads nothing more.
    bool stopped() const { return m_stopped; }
    void stop(StreamEvent last, std::vector<StreamEvent> &out) {
        m_stopped = true;
        out.push_back(std::move(last));
    }
    void fail(QString text, std::vector<StreamEvent> &out) {
        stop(StreamEvent::failure(std::move(text)), out);
    }
    // An empty piece of thinking says nothing.
    static void addReasoning(QString text, std::vector<StreamEvent> &out) {
        if (!text.isEmpty())
            out.push_back(StreamEvent::reasoning(std::move(text)));
    }
    // Reports the input and output token counts, each the sum of the whole
    // numbers among its parts (-1 when there is none). Providers that repeat
    // their counts in every chunk are reported once per change.
    void addUsage(std::initializer_list<JsonView::Value> input,
                  std::initializer_list<JsonView::Value> output, std::vector<StreamEvent> &out) {
        const qint64 in = tokenSum(input);
        const qint64 made = tokenSum(output);
        if ((in < 0 && made < 0) || (in == m_reportedInput && made == m_reportedOutput))
            return;
        m_reportedInput = in;
        m_reportedOutput = made;
        out.push_back(StreamEvent::usage(in, made));
    }
    // For finish(): the body is over, so a reply that has not ended was cut off.
    void cutOffUnlessStopped(std::vector<StreamEvent> &out) {
        if (!m_stopped)
            stop(StreamEvent::cutOff(), out);
    }

private:
    static qint64 tokenSum(std::initializer_list<JsonView::Value> parts) {
        qint64 sum = -1;
        for (const JsonView::Value &part : parts)
            if (const std::optional<qint64> count = part.toInteger())
                sum = (sum < 0 ? 0 : sum) + *count;
        return sum;
    }

    bool m_stopped = false;
    qint64 m_reportedInput = -1;
    qint64 m_reportedOutput = -1;
};
