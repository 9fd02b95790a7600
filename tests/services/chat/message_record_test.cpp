#include "message_record.h"

#include "app_error.h"

#include <gtest/gtest.h>

TEST(MessageRecord, EncodesCompactlyInKeyOrderWithTextAsItself) {
    const MessageRecords messages = {
        {"user", QString::fromUtf8("Héllo \"世界\" 🙂\n\\"), 1700000000000, {}, {}, {}},
        {"assistant", "Hi", 1700000000001, QString("gpt-4"), QString("ChatGPT-4"), {}},
        {"assistant", "Error: x", 1700000000002, QString("gpt-4"), {}, true},
    };
    EXPECT_EQ(
        encodeMessageRecords(messages).toUtf8(),
        QByteArray(
            R"([{"role":"user","content":"Héllo \"世界\" 🙂\n\\","timestamp":1700000000000},)"
            R"({"role":"assistant","content":"Hi","timestamp":1700000000001,"model":"gpt-4","modelName":"ChatGPT-4"},)"
            R"({"role":"assistant","content":"Error: x","timestamp":1700000000002,"model":"gpt-4","error":true}])"));
    EXPECT_EQ(encodeMessageRecords({}), "[]");
}

TEST(MessageRecord, DecodingReducesToRoleAndContent) {
    const MessageRecords loaded = decodeMessageRecords(
        R"([{"role":"user","content":"a","timestamp":1,"error":true},
            {"role":null,"content":42},
            "not an object",
            {"role":"tool","content":{"x":1}}])");
    const MessageRecords expected = {
        {"user", "a", {}, {}, {}, {}},
        {"", "42", {}, {}, {}, {}},
        {"", "", {}, {}, {}, {}},
        {"tool", R"({"x":1})", {}, {}, {}, {}},
    };
    EXPECT_EQ(loaded, expected);
    EXPECT_THROW(decodeMessageRecords("{}"), AppError);
    EXPECT_THROW(decodeMessageRecords("[{"), AppError);
}
