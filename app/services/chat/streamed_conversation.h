#pragma once

#include "message_record.h"

// The stored form of a conversation whose last record is a reply that streams
// in, kept up to date piece by piece: a save hands out the whole text without
// encoding the reply again, and without copying it when the previous save has
// let go of it. A long reply then costs its text once, plus SQLite's own copy.
class StreamedConversation {
public:
    // `before`: the records ahead of the reply; `reply`: the reply, whose own
    // text is left out.
    void start(const MessageRecords &before, const MessageRecord &reply);
    void reset();
    bool isActive() const { return m_active; }
    bool hasText() const { return m_hasText; }
    void append(QStringView piece);
    // The records before, then `reply` with the text received so far in place
    // of its own. Shared with this object: while a save still holds it, the
    // pieces that come meanwhile wait aside.
    QByteArray text(const MessageRecord &reply);

private:
    // Drops the tail a save appended and puts the pieces that waited in place;
    // copies the text if a save still holds it.
    void endText();

    QByteArray m_text;       // the records before and the reply up to the end of its text
    qsizetype m_textEnd = 0; // past it, the tail a save appended
    QByteArray m_waiting;
    bool m_active = false;
    bool m_hasText = false;
};
