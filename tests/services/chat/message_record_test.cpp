/*
 * Tests the storage format of chat message records: encoding to compact JSON, tolerant decoding,
 * switching between versions of a regenerated reply, and merging with records another writer
 * stored. Encoding writes known keys in a fixed order and leaves out absent optional fields.
 * Decoding turns mistyped values into empty or absent ones and keeps unrecognised keys as raw
 * text, so they are written back after the known keys. Merging compares records through the keys
 * that messageRecordKeys produces.
 */
#include "message_record.h"
#include "print_record.h"

#include "app_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST(MessageRecord, EncodesCompactlyInKeyOrderWithTextAsItself) {
    const MessageRecords messages = {
        {"user",
         QString::fromUtf8("Héllo \"世界\" 🙂\n\\\t\x01"),
         1700000000000,
         {},
         {},
         {},
         {}},
        {"assistant", "Hi", 1700000000001, QString("gpt-4"), QString("ChatGPT-4"), {}, {}},
        {"assistant", "Error: x", 1700000000002, QString("gpt-4"), {}, true, {}},
        {"assistant", "half", 1700000000003, QString("gpt-4"), {}, true, QString("cut off")},
        {"assistant", "stopp", 1700000000004, QString("gpt-4"), {}, {}, {}, true},
    };
    const QByteArray encoded = encodeMessageRecords(messages);
    EXPECT_EQ(
        encoded,
        QByteArray(
            R"([{"role":"user","content":"Héllo \"世界\" 🙂\n\\\t\u0001","timestamp":1700000000000},)"
            R"({"role":"assistant","content":"Hi","timestamp":1700000000001,"model":"gpt-4","modelName":"ChatGPT-4"},)"
            R"({"role":"assistant","content":"Error: x","timestamp":1700000000002,"model":"gpt-4","error":true},)"
            R"({"role":"assistant","content":"half","timestamp":1700000000003,"model":"gpt-4","error":true,"errorDetail":"cut off"},)"
            R"({"role":"assistant","content":"stopp","timestamp":1700000000004,"model":"gpt-4","stopped":true}])"));
    // The same text a JSON library writes for the same values.
    EXPECT_EQ(encoded.toStdString(), nlohmann::ordered_json::parse(encoded.toStdString()).dump());
    // An empty list still encodes as a JSON array.
    EXPECT_EQ(encodeMessageRecords({}), "[]");
    // The round trip gives equal records, so none of these fields is lost.
    EXPECT_EQ(decodeMessageRecords(encoded), messages);
}

// Reasoning, token counts and other versions are extra keys after the
// established ones: a reader that knows only those reads the shown version.
TEST(MessageRecord, RegeneratedReplyKeepsItsVersionsAsExtraKeys) {
    // Token counts and duration go on the first version and reasoning on the second, so each
    // version is shown carrying its own extra fields.
    MessageRecord first{
        .role = "assistant", .content = "one", .timestamp = 5, .model = QString("m1")};
    first.inputTokens = 12;
    first.outputTokens = 3;
    first.durationMs = 900;
    MessageRecord second{
        .role = "assistant", .content = "two", .timestamp = 7, .model = QString("m2")};
    second.reasoning = QString("think \"hard\"");
    second.reasoningMs = 1200;
    // Position 1 shows the second version's content and model.
    const MessageRecord reply = withReplyVersions(first, {first, second}, 1);
    EXPECT_EQ(reply.content, "two");
    EXPECT_EQ(reply.timestamp, 5); // the record's own time, whichever version is shown
    EXPECT_EQ(shownVersionOf(reply), 1);
    const QByteArray encoded = encodeMessageRecords({reply});
    // The shown version's fields sit at the top level. The versions array holds only the other
    // version, without role or timestamp. versionShown counts positions across all versions, so 1
    // here means the second of two.
    EXPECT_EQ(encoded,
              QByteArray(R"([{"role":"assistant","content":"two","timestamp":5,"model":"m2",)"
                         R"("reasoning":"think \"hard\"","reasoningMs":1200,)"
                         R"("versions":[{"content":"one","model":"m1","inputTokens":12,)"
                         R"("outputTokens":3,"durationMs":900}],"versionShown":1}])"));
    EXPECT_EQ(decodeMessageRecords(encoded), MessageRecords{reply});

    // Switching back restores the first version's tokens and drops the second's reasoning.
    // Switching forward again rebuilds a record equal to reply, so the swap loses nothing.
    const MessageRecord back = withReplyVersions(reply, replyVersions(reply), 0);
    EXPECT_EQ(back.content, "one");
    EXPECT_EQ(back.inputTokens, 12);
    EXPECT_FALSE(back.reasoning);
    EXPECT_EQ(withReplyVersions(back, replyVersions(back), 1), reply);
    // A stored position out of range shows the last version.
    const MessageRecords odd = decodeMessageRecords(QString(
        R"([{"role":"assistant","content":"b","versions":[{"content":"a"}],"versionShown":9}])"));
    // One stored version plus the shown one makes two positions, so 9 falls back to 1.
    EXPECT_EQ(shownVersionOf(odd[0]), 1);
    EXPECT_EQ(replyVersions(odd[0]).at(0).content, "a");
}

TEST(MessageRecord, DecodingKeepsTypedKeysAndReadsAnythingElseAsText) {
    // The second element has a null role, a numeric content, a string timestamp, a string error
    // and a numeric model. The third is not an object, and the fourth has object content.
    const MessageRecords loaded = decodeMessageRecords(QString(
        R"([{"role":"user","content":"a","timestamp":1,"error":true,"extra":1},
            {"role":null,"content":42,"timestamp":"1","error":"yes","model":3},
            "not an object",
            {"role":"tool","content":{"x":1}}])"));
    // A numeric content becomes its text and object content becomes compact JSON text. Other
    // mistyped known keys become empty or absent and are not kept as unknown keys. A non-object
    // element still yields a record, so the counts match.
    MessageRecords expected = {
        {"user", "a", 1, {}, {}, true, {}},
        {"", "42", {}, {}, {}, {}, {}},
        {"", "", {}, {}, {}, {}, {}},
        {"tool", R"({"x":1})", {}, {}, {}, {}, {}},
    };
    expected[0].unknownKeys = R"("extra":1)";
    EXPECT_EQ(loaded, expected);
    // A top-level object and truncated JSON both throw instead of returning an empty list.
    EXPECT_THROW(decodeMessageRecords(QString("{}")), AppError);
    EXPECT_THROW(decodeMessageRecords(QString("[{")), AppError);
}

// Pictures are an extra key after the time, written only when there are any;
// an older file without it, and a value of another type, read as none.
TEST(MessageRecord, PicturesAreAnOptionalArrayOfFileNames) {
    // The quote inside a file name checks that names are escaped.
    const MessageRecords withImages = {
        {.role = "user", .content = "look", .timestamp = 3, .images = {"a1.png", "b\"2.jpg"}},
        {.role = "assistant", .content = "ok", .timestamp = 4, .model = QString("m")},
    };
    const QByteArray encoded = encodeMessageRecords(withImages);
    EXPECT_EQ(encoded,
              QByteArray(R"([{"role":"user","content":"look","timestamp":3,)"
                         R"("images":["a1.png","b\"2.jpg"]},)"
                         R"({"role":"assistant","content":"ok","timestamp":4,"model":"m"}])"));
    EXPECT_EQ(decodeMessageRecords(encoded), withImages);

    // The three records have no images key, a string instead of an array, and an array mixing
    // strings with other types.
    const MessageRecords read = decodeMessageRecords(QString(
        R"([{"role":"user","content":"old","timestamp":1},
            {"role":"user","content":"odd","images":"a.png"},
            {"role":"user","content":"mixed","images":["a.png",7,null,"b.gif"]}])"));
    EXPECT_TRUE(read[0].images.isEmpty());
    EXPECT_TRUE(read[1].images.isEmpty());
    // Only the string entries of a mixed array are kept, in order.
    EXPECT_EQ(read[2].images, QStringList({"a.png", "b.gif"}));
    // An empty list writes no images key.
    EXPECT_EQ(encodeMessageRecords({read[0]}),
              QByteArray(R"([{"role":"user","content":"old","timestamp":1}])"));
}

// Keys a later version wrote are kept through a save, in a record and in
// one of its versions, and written after the known ones.
TEST(MessageRecord, KeysOfALaterVersionSurviveASave) {
    // pinned sits between role and content, and the version entry carries role and rating, neither
    // of which a version knows.
    const QByteArray stored =
        R"([{"role":"user","pinned":true,"content":"q","timestamp":1,"tags":["a",{"b":"é"}]},)"
        R"({"role":"assistant","content":"two","versions":[{"content":"one","role":"x",)"
        R"("rating":-1}],"versionShown":1,"rating":5}])";
    const MessageRecords read = decodeMessageRecords(stored);
    EXPECT_EQ(read[0].content, "q");
    EXPECT_EQ(replyVersions(read[1]).at(0).content, "one");
    // Known keys are moved to the front in fixed order, and unknown ones follow in their stored
    // order with nested values and UTF-8 kept unchanged. The same applies inside a version entry.
    EXPECT_EQ(encodeMessageRecords(read),
              QByteArray(R"([{"role":"user","content":"q","timestamp":1,"pinned":true,)"
                         R"("tags":["a",{"b":"é"}]},)"
                         R"({"role":"assistant","content":"two","versions":[{"content":"one",)"
                         R"("role":"x","rating":-1}],"versionShown":1,"rating":5}])"));
    // An edit of what this version knows keeps the rest.
    MessageRecords edited = read;
    edited[0].content = "q2";
    // unknownKeys holds the raw comma-joined key:value text.
    EXPECT_EQ(decodeMessageRecords(encodeMessageRecords(edited))[0].unknownKeys,
              R"("pinned":true,"tags":["a",{"b":"é"}])");
}

TEST(MessageRecord, MergeKeepsWhatOthersAddedAndDropsWhatWeRemoved) {
    const auto record = [](const char *role, const char *content, std::optional<qint64> time) {
        return MessageRecord{role, content, time, {}, {}, {}, {}};
    };
    const MessageRecord legacyQ = record("user", "old q", {});
    const MessageRecord legacyA = record("assistant", "old a", {});
    const MessageRecord q1 = record("user", "q1", 100), a1 = record("assistant", "a1", 100);
    const MessageRecord q2 = record("user", "q2", 150), a2 = record("assistant", "a2", 150);
    const MessageRecord q3 = record("user", "q3", 200);
    MessageRecord a1Longer = a1;
    a1Longer.content = "a1 and more";
    // known holds the keys of stored records we had already seen. A stored record in known but
    // missing from ours counts as removed by us. One outside known counts as added by another
    // writer and is kept.
    const auto keys = [](const MessageRecords &records) {
        const QStringList list = messageRecordKeys(records);
        return QSet<QString>(list.cbegin(), list.cend());
    };
    struct Case {
        const char *name;
        MessageRecords ours, stored;
        QSet<QString> known;
        MessageRecords merged;
    };
    // In the first case, q2 and a2 at time 150 land between a1Longer at 100 and q3 at 200, and
    // records without a time stay in front. In the second case, a1Longer has a1's role and time,
    // so both give the same key and ours replaces theirs.
    const Case cases[] = {
        {"another process added a pair in between by time",
         {legacyQ, legacyA, q1, a1Longer, q3},
         {legacyQ, legacyA, q2, a2},
         keys({legacyQ, legacyA}),
         {legacyQ, legacyA, q1, a1Longer, q2, a2, q3}},
        {"ours wins for records both hold",
         {q1, a1Longer},
         {q1, a1},
         keys({q1, a1}),
         {q1, a1Longer}},
        {"records we deleted stay deleted, theirs stay",
         {legacyA},
         {legacyQ, legacyA, q2, a2},
         keys({legacyQ, legacyA}),
         {legacyA, q2, a2}},
        {"cleared by us, added meanwhile by them", {}, {q1, a1, q2}, keys({q1, a1}), {q2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mergeMessageRecords(c.ours, c.stored, c.known), c.merged);
    }
    // Same role and time: told apart by their order.
    EXPECT_EQ(keys({q1, q1}).size(), 2);
}
