#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One record of a conversation. The optional fields are written in this order
// when present, which is the order in which they are first set.
struct MessageRecord {
    QString role = {};
    QString content = {};
    std::optional<qint64> timestamp = {};
    std::optional<QString> model = {};     // id of the model asked (replies)
    std::optional<QString> modelName = {}; // product name of the model that answered
    std::optional<bool> error = {};
    // Why a reply failed or stopped short; its content keeps the text received.
    std::optional<QString> errorDetail = {};
    // The user stopped the reply; its content is what had arrived.
    std::optional<bool> stopped = {};
    // The model's thinking before its answer: shown apart, never sent back.
    std::optional<QString> reasoning = {};
    std::optional<qint64> reasoningMs = {};
    // As the provider counted them.
    std::optional<qint64> inputTokens = {};
    std::optional<qint64> outputTokens = {};
    // From the request to the reply's end.
    std::optional<qint64> durationMs = {};
    // A regenerated reply: its other versions (each without role, time or
    // versions of its own), the record itself being the one at `versionShown`.
    std::vector<MessageRecord> otherVersions = {};
    std::optional<qint64> versionShown = {};
    // A user's pictures: file names in the images folder; stored when any,
    // right after the time, as they come with the message.
    QStringList images = {};
    // Keys this version does not know (a later one wrote them), as compact
    // JSON members (`"key":value,...`): written back after the known ones so
    // that a save never drops them.
    QByteArray unknownKeys = {};

    bool operator==(const MessageRecord &) const = default;
};

using MessageRecords = QList<MessageRecord>;

// The versions of a reply in order (one when it was never regenerated), and
// which of them it shows.
std::vector<MessageRecord> replyVersions(const MessageRecord &reply);
qsizetype shownVersionOf(const MessageRecord &reply);
// `reply` showing versions[shown] among `versions`; keeps its role and time.
MessageRecord withReplyVersions(const MessageRecord &reply, std::vector<MessageRecord> versions,
                                qsizetype shown);

// The inside of a JSON string as the stored form has always had it: the
// quotation mark, the backslash and control characters escaped, everything
// else as itself, in UTF-8.
void appendJsonStringContent(QByteArray &out, QStringView text);

// Compact JSON array as UTF-8; non-ASCII characters as themselves. Written
// straight from the records: a long reply is not copied on its way.
QByteArray encodeMessageRecords(const MessageRecords &messages);
// Reads a stored array: "role" and "content" as text (a missing or null value
// as "", any other value as its JSON text, a non-object element as an empty
// record) and the optional keys when they have their type ("images": the
// texts of an array). Throws AppError when
// the text is not a JSON array.
MessageRecords decodeMessageRecords(const QByteArray &utf8);
MessageRecords decodeMessageRecords(const QString &text);

// Which record this is, across processes: its role and creation time (its
// text when it has none), and how many records before it had the same.
QStringList messageRecordKeys(const MessageRecords &messages);

// A save of `ours` over a stored list that another process changed: keeps
// every stored record that this process never held (by key, see above), put
// among ours by creation time, and leaves out those it held and removed.
MessageRecords mergeMessageRecords(const MessageRecords &ours, const MessageRecords &stored,
                                   const QSet<QString> &knownKeys);
