/*
 * Converts a conversation's records to and from the compact JSON array they are stored as, and
 * reconciles two lists of records. Encoding writes straight into one QByteArray through the append
 * helpers in a fixed key order. Decoding reads each key only when it has the expected type, and
 * keeps any member it does not read as raw JSON so that a save writes it back. A regenerated reply
 * nests its other versions without role, time, images or versions; replyVersions and
 * withReplyVersions convert between that and a flat list. messageRecordKeys gives each record an
 * identity, and mergeMessageRecords uses it to add records another process stored.
 */
#include "message_record.h"

#include "app_error.h"

#include <QHash>
#include <QSet>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

using Json = nlohmann::ordered_json;

namespace {

// Every string in the stored form goes through here, so all of them are escaped by
// appendJsonStringContent in the same way.
void appendJsonString(QByteArray &out, QStringView text) {
    out += '"';
    appendJsonStringContent(out, text);
    out += '"';
}

// The leading comma assumes the object already has a member, which holds because appendRecord
// always writes content before any key that goes through here.
void appendKey(QByteArray &out, const char *key) {
    out += ",\"";
    out += key;
    out += "\":";
}

// A missing or null value gives an empty text. A number, flag, array or object gives its compact
// JSON text, with invalid UTF-8 replaced instead of throwing, so role and content are never lost
// because of their type.
QString textOf(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}

// An unset flag writes nothing, so a record read without the key is saved without it.
void appendFlag(QByteArray &out, const char *key, std::optional<bool> flag) {
    if (!flag)
        return;
    appendKey(out, key);
    out += *flag ? "true" : "false";
}

// Only a JSON true or false counts: 0, 1 or "true" give no flag.
std::optional<bool> optionalFlag(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// Unlike textOf, a value that is not a string gives no text at all.
std::optional<QString> optionalText(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

void appendNumber(QByteArray &out, const char *key, std::optional<qint64> number) {
    if (!number)
        return;
    appendKey(out, key);
    out += QByteArray::number(*number);
}

void appendText(QByteArray &out, const char *key, const std::optional<QString> &text) {
    if (!text)
        return;
    appendKey(out, key);
    appendJsonString(out, *text);
}

// An empty list writes no key. After an element the last byte is a quotation mark, so '[' there
// means the first element and no comma is needed.
void appendTexts(QByteArray &out, const char *key, const QStringList &texts) {
    if (texts.isEmpty())
        return;
    appendKey(out, key);
    out += '[';
    for (const QString &text : texts) {
        if (out.back() != '[')
            out += ',';
        appendJsonString(out, text);
    }
    out += ']';
}

// The texts of an array; other elements are left out.
QStringList optionalTexts(const Json &record, const char *key) {
    QStringList texts;
    const auto it = record.find(key);
    if (it == record.end() || !it->is_array())
        return texts;
    for (const Json &element : *it)
        if (element.is_string())
            texts.append(QString::fromStdString(element.get<std::string>()));
    return texts;
}

// A version of a reply is written without the role and time it shares with the record.
void appendRecord(QByteArray &out, const MessageRecord &message, bool asVersion) {
    // The order is fixed: role, content, timestamp, images, the optional reply fields, then
    // versions and versionShown, and last the unknown members.
    out += '{';
    if (!asVersion) {
        out += "\"role\":";
        appendJsonString(out, message.role);
        out += ',';
    }
    out += "\"content\":";
    appendJsonString(out, message.content);
    if (!asVersion) {
        appendNumber(out, "timestamp", message.timestamp);
        appendTexts(out, "images", message.images);
    }
    appendText(out, "model", message.model);
    appendText(out, "modelName", message.modelName);
    appendFlag(out, "error", message.error);
    appendText(out, "errorDetail", message.errorDetail);
    appendFlag(out, "stopped", message.stopped);
    appendText(out, "reasoning", message.reasoning);
    appendNumber(out, "reasoningMs", message.reasoningMs);
    appendNumber(out, "inputTokens", message.inputTokens);
    appendNumber(out, "outputTokens", message.outputTokens);
    appendNumber(out, "durationMs", message.durationMs);
    // versionShown is written only beside a non-empty versions array.
    if (!asVersion && !message.otherVersions.empty()) {
        appendKey(out, "versions");
        out += '[';
        for (const MessageRecord &version : message.otherVersions) {
            if (out.back() != '[')
                out += ',';
            // Versions are written with asVersion set, so they never carry versions of their own.
            appendRecord(out, version, true);
        }
        out += ']';
        appendNumber(out, "versionShown", message.versionShown);
    }
    if (!message.unknownKeys.isEmpty()) {
        // unknownKeys is already a run of "key":value pairs and is spliced in as it is. In a
        // version it may hold role or timestamp, which are left out above, so no key is written
        // twice.
        out += ',';
        out += message.unknownKeys;
    }
    out += '}';
}

std::optional<qint64> optionalNumber(const Json &record, const char *key) {
    const auto it = record.find(key);
    // Only integer JSON numbers count, so 1.5 or 1e3 gives no value.
    if (it == record.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

// The members of `element` that decodeRecord does not read, as written back.
QByteArray unknownMembers(const Json &element, bool asVersion) {
    static const QSet<QByteArray> known = {
        "role",         "content",     "timestamp", "images",      "model",       "modelName",
        "error",        "errorDetail", "stopped",   "reasoning",   "reasoningMs", "inputTokens",
        "outputTokens", "durationMs",  "versions",  "versionShown"};
    // A version is written without these, so in one they are not the record's.
    static const QSet<QByteArray> recordOnly = {"role", "timestamp", "images", "versions",
                                                "versionShown"};
    QByteArray out;
    for (const auto &[key, value] : element.items()) {
        const QByteArray name = QByteArray::fromStdString(key);
        // For a version {"content":"a","role":"x","extra":1}, content is skipped and out becomes
        // "role":"x","extra":1, in the member order ordered_json keeps.
        if (known.contains(name) && !(asVersion && recordOnly.contains(name)))
            continue;
        if (!out.isEmpty())
            out += ',';
        // The key is dumped as a JSON string, so quotation marks or control characters in it are
        // escaped.
        out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
        out += ':';
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return out;
}

MessageRecord decodeRecord(const Json &element, bool asVersion) {
    MessageRecord message;
    // A non-object element gives a default record, so a stray number in the array is saved back as
    // {"role":"","content":""}.
    if (!element.is_object())
        return message;
    if (!asVersion) {
        message.role = textOf(element, "role");
        message.timestamp = optionalNumber(element, "timestamp");
        message.images = optionalTexts(element, "images");
    }
    message.content = textOf(element, "content");
    message.model = optionalText(element, "model");
    message.modelName = optionalText(element, "modelName");
    message.error = optionalFlag(element, "error");
    message.errorDetail = optionalText(element, "errorDetail");
    message.stopped = optionalFlag(element, "stopped");
    message.reasoning = optionalText(element, "reasoning");
    message.reasoningMs = optionalNumber(element, "reasoningMs");
    message.inputTokens = optionalNumber(element, "inputTokens");
    message.outputTokens = optionalNumber(element, "outputTokens");
    message.durationMs = optionalNumber(element, "durationMs");
    // Versions are read only at the top level, so nesting stops after one level. Every element
    // becomes a version, even a non-object one. versionShown is kept only when at least one
    // version was read.
    if (const auto it = element.find("versions");
        !asVersion && it != element.end() && it->is_array()) {
        for (const Json &version : *it)
            message.otherVersions.push_back(decodeRecord(version, true));
        if (!message.otherVersions.empty())
            message.versionShown = optionalNumber(element, "versionShown");
    }
    message.unknownKeys = unknownMembers(element, asVersion);
    return message;
}

// Records without a creation time come from before it was kept: they go first.
bool createdBefore(const MessageRecord &a, const MessageRecord &b) {
    // Two untimed records, or two with the same time, are neither before the other;
    // mergeMessageRecords then takes its own record first.
    if (!a.timestamp)
        return bool(b.timestamp);
    return b.timestamp && *a.timestamp < *b.timestamp;
}

} // namespace

void appendJsonStringContent(QByteArray &out, QStringView text) {
    static const char kHex[] = "0123456789abcdef";
    qsizetype i = 0;
    // Each run of non-ASCII UTF-16 units is converted to UTF-8 as a whole, so a surrogate pair is
    // never split.
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            qsizetype end = i + 1;
            while (end < text.size() && text[end].unicode() >= 0x80)
                ++end;
            out += text.sliced(i, end - i).toUtf8();
            i = end;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
            } else {
                out += char(c);
            }
        }
        ++i;
    }
}

QByteArray encodeMessageRecords(const MessageRecords &messages) {
    // The reservation guesses each record as its content length plus 160 bytes: two records with
    // 100-character contents reserve 2 + 260 + 260 = 522 bytes. It only sizes the buffer.
    qsizetype expected = 2;
    for (const MessageRecord &message : messages)
        expected += message.content.size() + 160;
    QByteArray out;
    out.reserve(expected);
    out += '[';
    for (const MessageRecord &message : messages) {
        // A size above 1 means at least one record follows the opening bracket.
        if (out.size() > 1)
            out += ',';
        appendRecord(out, message, false);
    }
    out += ']';
    return out;
}

std::vector<MessageRecord> replyVersions(const MessageRecord &reply) {
    // The record itself, without its versions, is inserted at its shown index. With two other
    // versions and versionShown 1, the result is other[0], the record, other[1].
    MessageRecord shown = reply;
    shown.otherVersions.clear();
    shown.versionShown.reset();
    std::vector<MessageRecord> versions = reply.otherVersions;
    const auto at = std::clamp<qsizetype>(shownVersionOf(reply), 0, qsizetype(versions.size()));
    versions.insert(versions.begin() + at, std::move(shown));
    return versions;
}

// With no versionShown, the record counts as the last version. Among three others that gives 3,
// and a stored -2 or 9 is clamped to 0 or 3.
qsizetype shownVersionOf(const MessageRecord &reply) {
    if (reply.otherVersions.empty())
        return 0;
    return std::clamp<qsizetype>(reply.versionShown.value_or(qsizetype(reply.otherVersions.size())),
                                 0, qsizetype(reply.otherVersions.size()));
}

MessageRecord withReplyVersions(const MessageRecord &reply, std::vector<MessageRecord> versions,
                                qsizetype shown) {
    // versions must hold at least one record. Clamping makes 5 among three versions pick index 2.
    shown = std::clamp<qsizetype>(shown, 0, qsizetype(versions.size()) - 1);
    MessageRecord record = versions.at(size_t(shown));
    // The chosen version becomes the record and takes the reply's role and time.
    record.role = reply.role;
    record.timestamp = reply.timestamp;
    versions.erase(versions.begin() + shown);
    // As they are stored: without what they share with the record.
    for (MessageRecord &version : versions) {
        version.role.clear();
        version.timestamp.reset();
        version.otherVersions.clear();
        version.versionShown.reset();
    }
    record.otherVersions = std::move(versions);
    // This keeps the index the record had in the flat list, so replyVersions on the result puts it
    // back in the same place.
    record.versionShown = record.otherVersions.empty() ? std::nullopt : std::optional(shown);
    return record;
}

MessageRecords decodeMessageRecords(const QByteArray &utf8) {
    // Parsing without exceptions turns bad input into a discarded value, which is reported below
    // as AppError, as is valid JSON that is not an array.
    const Json list = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (list.is_discarded() || !list.is_array())
        throw AppError(QStringLiteral("stored messages are not a JSON array"));
    MessageRecords messages;
    messages.reserve(qsizetype(list.size()));
    for (const Json &element : list)
        messages.append(decodeRecord(element, false));
    return messages;
}

MessageRecords decodeMessageRecords(const QString &text) {
    return decodeMessageRecords(text.toUtf8());
}

QStringList messageRecordKeys(const MessageRecords &messages) {
    QStringList keys;
    keys.reserve(messages.size());
    QHash<QString, int> seen;
    // Two processes may send in the same millisecond: a record also carries
    // the question it belongs to (a reply's text changes while it streams).
    size_t question = 0;
    for (const MessageRecord &message : messages) {
        // question is the hash of the latest user content, so replies carry their question's hash.
        // Records before the first user message use 0.
        if (message.role == QStringLiteral("user"))
            question = qHash(message.content);
        // The parts are joined by \x1f. A timed record gives role, time and question hash. An
        // untimed record gives role and "#" followed by the hash of its own content.
        QString key = message.role + u'\x1f' +
                      (message.timestamp ? QString::number(*message.timestamp) + u'\x1f' +
                                               QString::number(question)
                                         : u'#' + QString::number(qHash(message.content)));
        // seen counts earlier records with the same key, so the first gets 0 and a duplicate gets
        // 1.
        const int occurrence = seen[key]++;
        keys.append(key + u'\x1f' + QString::number(occurrence));
    }
    return keys;
}

MessageRecords mergeMessageRecords(const MessageRecords &ours, const MessageRecords &stored,
                                   const QSet<QString> &knownKeys) {
    const QStringList ourKeys = messageRecordKeys(ours);
    const QSet<QString> ourKeySet(ourKeys.cbegin(), ourKeys.cend());
    const QStringList storedKeys = messageRecordKeys(stored);
    MessageRecords added;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // A stored key that ours lacks but knownKeys holds was removed here, so it stays out.
        if (!ourKeySet.contains(storedKeys.at(i)) && !knownKeys.contains(storedKeys.at(i)))
            added.append(stored.at(i));
    }
    MessageRecords merged;
    merged.reserve(ours.size() + added.size());
    // This is a merge step over two lists taken as already in creation order. With ours timed 10
    // and 30 and an added record at 20, the result is 10, 20, 30. Each list keeps its own order.
    qsizetype i = 0, j = 0;
    while (i < ours.size() || j < added.size()) {
        if (j < added.size() && (i == ours.size() || createdBefore(added.at(j), ours.at(i))))
            merged.append(added.at(j++));
        else
            merged.append(ours.at(i++));
    }
    return merged;
}
