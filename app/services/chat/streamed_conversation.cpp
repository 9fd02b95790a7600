#include "streamed_conversation.h"

namespace {

const QByteArray kContentKey = QByteArrayLiteral(",\"content\":\"");

// The encoded record split where its text goes: the part before (without the
// array's "[") and the part after (with the array's "]"). The role is escaped,
// so the first unescaped content key is the record's own.
std::pair<QByteArray, QByteArray> splitAtText(MessageRecord reply) {
    reply.content.clear();
    const QByteArray encoded = encodeMessageRecords({reply});
    const qsizetype textAt = encoded.indexOf(kContentKey) + kContentKey.size();
    return {encoded.sliced(1, textAt - 1), encoded.sliced(textAt)};
}

} // namespace

void StreamedConversation::start(const MessageRecords &before, const MessageRecord &reply) {
    reset();
    m_text = encodeMessageRecords(before);
    m_text.chop(1); // the array goes on
    if (!before.isEmpty())
        m_text += ',';
    m_text += splitAtText(reply).first;
    m_textEnd = m_text.size();
    m_active = true;
}

void StreamedConversation::reset() {
    m_text = QByteArray();
    m_waiting = QByteArray();
    m_textEnd = 0;
    m_active = m_hasText = false;
}

void StreamedConversation::append(QStringView piece) {
    if (!m_active || piece.isEmpty())
        return;
    m_hasText = true;
    if (!m_text.isDetached()) {
        appendJsonStringContent(m_waiting, piece);
        return;
    }
    endText();
    appendJsonStringContent(m_text, piece);
    m_textEnd = m_text.size();
}

void StreamedConversation::endText() {
    m_text.truncate(m_textEnd);
    m_text += m_waiting;
    m_textEnd = m_text.size();
    m_waiting.clear();
}

QByteArray StreamedConversation::text(const MessageRecord &reply) {
    const QByteArray tail = splitAtText(reply).second;
    if (m_waiting.isEmpty() && QByteArrayView(m_text).sliced(m_textEnd) == tail)
        return m_text;
    // A save still holding the text makes this one copy it: rare, as saves
    // while streaming wait for the one before.
    endText();
    m_text += tail;
    return m_text;
}
