#pragma once

#include <QString>

#include <string_view>
#include <vector>

// What a reply decoder makes of the bytes it was fed.
struct StreamEvent {
    enum class Kind {
        Piece,   // a text piece of the reply
        Failure, // the reply failed; nothing follows
        Done,    // the reply says it is complete; nothing more is read
    };
    Kind kind = Kind::Piece;
    QString text;

    static StreamEvent piece(QString text) { return {Kind::Piece, std::move(text)}; }
    static StreamEvent failure(QString text) { return {Kind::Failure, std::move(text)}; }
    static StreamEvent done() { return {Kind::Done, QString()}; }

    bool operator==(const StreamEvent &) const = default;
};

// Turns a provider's reply body into events, fed in whatever chunks the
// network delivers. Plain C++: no event loop, no network.
class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;
    // Decodes the next bytes of the body and appends the events they complete.
    virtual void feed(std::string_view bytes, std::vector<StreamEvent> &out) = 0;
    // The body has ended: appends what the unfinished rest still yields.
    virtual void finish(std::vector<StreamEvent> &out) = 0;
};
