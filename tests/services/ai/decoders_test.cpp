#include "ai_test_util.h"

#include "anthropic_client.h"
#include "gemini_client.h"
#include "json_array_decoder.h"
#include "log_capture.h"
#include "network_service.h"
#include "openai_client.h"
#include "qwen_service.h"
#include "sse_decoder.h"

#include <functional>

namespace {

std::vector<std::string> sseData(const std::string &bytes, const std::vector<size_t> &cuts,
                                 bool finish = true) {
    SseDecoder decoder;
    std::vector<std::string> out;
    const auto onData = [&out](std::string_view data) { out.emplace_back(data); };
    size_t from = 0;
    for (size_t cut : cuts) {
        decoder.feed(std::string_view(bytes).substr(from, cut - from), onData);
        from = cut;
    }
    decoder.feed(std::string_view(bytes).substr(from), onData);
    if (finish)
        decoder.finish(onData);
    return out;
}

std::vector<std::string> arrayElements(const std::string &bytes, const std::vector<size_t> &cuts) {
    JsonArrayDecoder decoder;
    std::vector<std::string> out;
    const auto onElement = [&out](std::string_view element) { out.emplace_back(element); };
    size_t from = 0;
    for (size_t cut : cuts) {
        decoder.feed(std::string_view(bytes).substr(from, cut - from), onElement);
        from = cut;
    }
    decoder.feed(std::string_view(bytes).substr(from), onElement);
    return out;
}

// A decoder run over a body cut at the given offsets.
using Decode =
    std::function<std::vector<StreamEvent>(const std::string &, const std::vector<size_t> &)>;

std::vector<size_t> everyByte(size_t size) {
    std::vector<size_t> cuts;
    for (size_t i = 1; i < size; ++i)
        cuts.push_back(i);
    return cuts;
}

} // namespace

TEST(SseDecoder, LineEndsDataFormsAndCommentsAtEverySplit) {
    const std::vector<std::string> expected = {"one", "two 2", "", "[DONE]", "last"};
    const std::string bodies[] = {
        ": comment\n\nevent: x\ndata: one\n\ndata:two 2\nid: 7\ndata:\nretry: 1\ndata: [DONE]\n"
        "data: last",
        ": comment\r\n\r\nevent: x\r\ndata: one\r\n\r\ndata:two 2\r\nid: 7\r\ndata:\r\n"
        "retry: 1\r\ndata: [DONE]\r\ndata: last",
        ": comment\r\revent: x\rdata: one\r\rdata:two 2\rid: 7\rdata:\rretry: 1\rdata: [DONE]\r"
        "data: last",
        "  data:  one  \n\r\ndata:two 2\r:c\ndata:\n\rdata: [DONE]\r\n\ndata: last",
    };
    for (const std::string &body : bodies) {
        EXPECT_EQ(sseData(body, {}), expected) << body;
        for (size_t cut = 0; cut <= body.size(); ++cut)
            ASSERT_EQ(sseData(body, {cut}), expected) << "cut at " << cut << " of " << body;
        EXPECT_EQ(sseData(body, everyByte(body.size())), expected) << body;
    }
}

TEST(SseDecoder, KeepsAnUnfinishedLineUntilTheEnd) {
    // A CR at the end of one chunk and an LF at the start of the next are one line end.
    EXPECT_EQ(sseData("data: a\r", {}, false), std::vector<std::string>{"a"});
    EXPECT_EQ(sseData("data: a\r\ndata: b", {8}, false), std::vector<std::string>{"a"});
    EXPECT_EQ(sseData("data: a\r\ndata: b", {8}, true), (std::vector<std::string>{"a", "b"}));
    SseDecoder decoder;
    std::vector<std::string> out;
    decoder.feed("data: dropped", [&](std::string_view d) { out.emplace_back(d); });
    decoder.reset();
    decoder.feed("\ndata: kept\n", [&](std::string_view d) { out.emplace_back(d); });
    EXPECT_EQ(out, std::vector<std::string>{"kept"});
}

TEST(JsonArrayDecoder, CutsElementsAtEverySplit) {
    const std::string body = "[{\"a\":\"}]\\\"{[\"},\r\n{\"b\":[1,{\"c\":2}]}\n,{}]";
    const std::vector<std::string> expected = {"{\"a\":\"}]\\\"{[\"}", "{\"b\":[1,{\"c\":2}]}",
                                               "{}"};
    for (size_t cut = 0; cut <= body.size(); ++cut)
        ASSERT_EQ(arrayElements(body, {cut}), expected) << "cut at " << cut;
    EXPECT_EQ(arrayElements(body, everyByte(body.size())), expected);
    // A bare object (not inside an array) is one element.
    EXPECT_EQ(arrayElements("{\"error\":{\"code\":1}}", {5}),
              std::vector<std::string>{"{\"error\":{\"code\":1}}"});
}

// Each provider's recorded reply, decoded whole and split at every byte: the
// same events, with CJK characters and emoji whole, reasoning apart from the
// answer and token counts where the provider reports them.
struct RecordedCase {
    const char *fixture;
    Decode decode;
    std::vector<StreamEvent> expected;
};

TEST(ReplyDecoders, RecordedRepliesGiveTheSameEventsAtEverySplit) {
    const StreamEvent done = StreamEvent::done();
    const StreamEvent none = piece("");
    const RecordedCase cases[] = {
        {"openai.sse",
         decodeInChunks<OpenAIStreamDecoder>,
         {piece("Hello"), piece(", 世界"), piece(" 🦊!"), piece("\n你😀 \"q\""), usage(9, 12),
          done}},
        {"deepseek_reasoning.sse",
         decodeInChunks<OpenAIStreamDecoder>,
         {thought("The user greets me in Chinese: 你好"), thought(" 🤔 so I answer"),
          thought(" in kind."), piece("你好"), piece("! 👋"), usage(11, 64), done}},
        {"openrouter_reasoning.sse",
         decodeInChunks<OpenAIStreamDecoder>,
         {thought("Plan: greet 🌞"), thought(" back."), piece("Good"), piece(" morning ☀️"),
          usage(7, 30), done}},
        {"anthropic.sse",
         decodeInChunks<AnthropicStreamDecoder>,
         {usage(25, 1), none, none, none, piece("Hi"), piece(" 你好"), piece(" 🎉"), none,
          usage(-1, 15), none, none, done}},
        {"anthropic_thinking.sse",
         decodeInChunks<AnthropicStreamDecoder>,
         {usage(36 + 1200, 4), none, none, none, thought("你好 is a greeting,"),
          thought(" so I greet back 🤝."), none, none, none, piece("Hello, 世界"), none,
          usage(-1, 87), none, none, done}},
        {"gemini.json",
         decodeInChunks<GeminiStreamDecoder>,
         {piece("Hello"), usage(8, -1), piece(" 世界 🌍"), piece("with \"quotes\" and } braces ] ["),
          none, usage(8, 12), done}},
        {"gemini_thoughts.json",
         decodeInChunks<GeminiStreamDecoder>,
         {thought("**Weighing the greeting**\n\n你好 asks for"), usage(9, 40),
          thought(" a warm reply 🤔"), thought(" and a wave."), piece("Hello"), usage(9, 52 + 1),
          piece(", 世界 🌍"), usage(9, 52 + 6), done}},
        {"qwen.sse",
         decodeInChunks<QwenStreamDecoder>,
         {none, piece("我是"), piece("通义千问 🤖"), usage(22, 17), done}},
        {"qwen_reasoning.sse",
         decodeInChunks<QwenStreamDecoder>,
         {thought("好的，用户在"), thought("打招呼 🙂"), piece("你好"), piece("！"),
          usage(12, 60), done}},
        {"cloudflare.sse",
         decodeInChunks<CloudflareStreamDecoder>,
         {piece("Hello"), piece(" 世界"), piece(" 🚀"), usage(12, 3), done}},
    };
    for (const RecordedCase &c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string body = fixture(c.fixture);
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(c.decode(body, {}), c.expected);
        for (size_t cut = 0; cut <= body.size(); ++cut)
            ASSERT_EQ(c.decode(body, {cut}), c.expected) << "cut at " << cut;
        EXPECT_EQ(c.decode(body, everyByte(body.size())), c.expected);
    }
}

// The chat-completions decoders share these rules; each is checked through both.
TEST(ReplyDecoders, ChatCompletionsReasoningAndCountsEdgeCases) {
    struct Case {
        const char *name;
        std::vector<const char *> chunks;
        std::vector<StreamEvent> expected;
    };
    const Case cases[] = {
        {"a relay that sends both names",
         {R"({"choices":[{"delta":{"reasoning_content":"a","reasoning":"a"}}]})"},
         {thought("a")}},
        {"an empty reasoning_content",
         {R"({"choices":[{"delta":{"reasoning_content":"","reasoning":"b"}}]})"},
         {thought("b")}},
        {"reasoning that is no text",
         {R"({"choices":[{"delta":{"reasoning":{"text":"c"},"reasoning_content":null}}]})"},
         {}},
        {"one count only", {R"({"choices":[],"usage":{"prompt_tokens":5}})"}, {usage(5, -1)}},
        {"counts that are no whole numbers",
         {R"({"choices":[],"usage":{"prompt_tokens":"5","completion_tokens":2.5}})"},
         {}},
        {"counts repeated, then changed",
         {R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":1}})",
          R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":1}})",
          R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":2}})"},
         {usage(5, 1), usage(5, 2)}},
    };
    for (const Decode &decode :
         {Decode(decodeInChunks<OpenAIStreamDecoder>), Decode(decodeInChunks<QwenStreamDecoder>)}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            std::string body;
            for (const char *chunk : c.chunks)
                body += std::string("data: ") + chunk + "\n\n";
            std::vector<StreamEvent> expected = c.expected;
            expected.push_back(StreamEvent::done());
            EXPECT_EQ(decode(body + "data: [DONE]\n\n", {}), expected);
        }
    }
}

TEST(ReplyDecoders, OpenAIFailsOnErrorsAndSkipsOddChunks) {
    LogCapture log;
    const std::string odd = "data: {\"choices\":{}}\n"
                            "data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n"
                            "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n";
    EXPECT_EQ(decodeInChunks<OpenAIStreamDecoder>(odd, {}), pieces({"ok"}, StreamEvent::cutOff()));
    EXPECT_TRUE(log.contains("Error processing stream chunk: "));

    const std::string broken = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"
                               "data: {\"choices\":[{\"delta\n"
                               "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n";
    auto events = decodeInChunks<OpenAIStreamDecoder>(broken, {});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], StreamEvent::piece("a"));
    EXPECT_EQ(events[1].kind, StreamEvent::Kind::Failure);
    EXPECT_TRUE(events[1].text.startsWith("Invalid JSON in reply stream: "))
        << events[1].text.toStdString();

    const std::string error =
        "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"
        "data: {\"id\":\"x\",\"error\":{\"code\":\"server_error\",\"message\":"
        "\"Provider disconnected\"},\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n";
    events = decodeInChunks<OpenAIStreamDecoder>(error, {});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], StreamEvent::failure("Provider disconnected"));
}

TEST(ReplyDecoders, AnthropicPassesNewEventKindsAndFailsOnErrorEvents) {
    const std::string body =
        "event: content_block_start\n"
        "data: "
        "{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"thinking\"}}"
        "\n\n"
        "event: content_block_delta\n"
        "data: "
        "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"thinking_delta\","
        "\"thinking\":\"hmm\"}}\n\n"
        "data: "
        "{\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"input_json_delta\","
        "\"partial_json\":\"{\"}}\n\n"
        "data: {\"type\":\"some_future_event\"}\n\n"
        "data: {\"type\":\"content_block_delta\",\"index\":2,\"delta\":{\"type\":\"text_delta\","
        "\"text\":\"Yes\"}}\n\n"
        // Newer versions repeat the input counts here, grown by server tools.
        "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":null},\"usage\":{"
        "\"input_tokens\":40,\"cache_creation_input_tokens\":null,\"cache_read_input_tokens\":10,"
        "\"output_tokens\":90}}\n\n"
        "event: error\n"
        "data: {\"type\": \"error\", \"error\": {\"type\": \"overloaded_error\", \"message\": "
        "\"Overloaded\"}}\n\n"
        "data: {\"type\":\"content_block_delta\",\"index\":2,\"delta\":{\"type\":\"text_delta\","
        "\"text\":\"late\"}}\n\n";
    std::vector<StreamEvent> expected = {piece(""),    thought("hmm"), piece(""), piece(""),
                                         piece("Yes"), usage(50, 90),  piece("")};
    expected.push_back(StreamEvent::failure("Claude API error: overloaded_error: Overloaded"));
    EXPECT_EQ(decodeInChunks<AnthropicStreamDecoder>(body, {}), expected);

    for (const char *unreadable :
         {"data: {\"index\":0}\n", "data: not json\n", "data: {\"type\":\"content_block_delta\"}\n",
          "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"thinking_delta\"}}\n"}) {
        const auto events = decodeInChunks<AnthropicStreamDecoder>(unreadable, {});
        ASSERT_EQ(events.size(), 1u) << unreadable;
        EXPECT_EQ(events[0].kind, StreamEvent::Kind::Failure) << unreadable;
        EXPECT_TRUE(events[0].text.startsWith("Invalid event in reply stream: "));
    }
}

TEST(ReplyDecoders, GeminiReadsPicturesFailsOnErrorsAndSkipsTheUnreadable) {
    LogCapture log;
    const std::string body =
        "[{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]}}]},"
        "{\"candidates\":[{\"content\":{\"parts\":[{\"functionCall\":{\"name\":\"f\"}}]}}]},"
        "{\"candidates\":[{\"finishReason\":\"SAFETY\"}]},"
        "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"x\"},{\"text\":\"y\","
        "\"thought\":false},{\"text\":\"b\"}]}}]},"
        "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"c\"},{\"inlineData\":{"
        "\"mimeType\":\"image/png\",\"data\":\"iVBO\"}},{\"text\":\"d\"}]}}]},"
        "{\"candidates\":[{\"content\":{\"parts\":[{\"inline_data\":{"
        "\"mime_type\":\"image/gif\",\"data\":\"not base64!\"}},{\"fileData\":{}}]}}]},"
        "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"late\"}]}}]}]";
    std::vector<StreamEvent> expected = pieces({"a", "x", "y", "b", "c"});
    // Pictures come as their bytes, in either spelling; broken base64 as none.
    expected.push_back(StreamEvent::image("image/png", QByteArray("\x89PN")));
    expected.push_back(piece("d"));
    expected.push_back(StreamEvent::image("image/gif", QByteArray()));
    expected.push_back(StreamEvent::failure("Unsupported reply part: file data"));
    EXPECT_EQ(decodeInChunks<GeminiStreamDecoder>(body, {}), expected);
    EXPECT_EQ(decodeInChunks<GeminiStreamDecoder>(body, {100, 101, 290, 295, 300}), expected);
    EXPECT_TRUE(log.contains("Skipped unreadable Gemini response: "));

    const std::string error =
        "[{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]}}]}\r\n,\r\n{\r\n  "
        "\"error\": "
        "{\r\n    \"code\": 503,\r\n    \"message\": \"The model is overloaded.\",\r\n    "
        "\"status\": \"UNAVAILABLE\"\r\n  }\r\n}\r\n]";
    expected = pieces({"a"});
    expected.push_back(StreamEvent::failure("The model is overloaded."));
    EXPECT_EQ(decodeInChunks<GeminiStreamDecoder>(error, {}), expected);
}

TEST(ReplyDecoders, QwenSkipsBadLinesFailsOnErrorsAndDropsAnUnfinishedLine) {
    LogCapture log;
    const std::string body = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"
                             "data: {broken\n"
                             "event: result\n"
                             "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n"
                             "data: {\"choices\":[{\"delta\":{\"content\":\"unfinished\"}}]}";
    EXPECT_EQ(decodeInChunks<QwenStreamDecoder>(body, {}),
              pieces({"a", "b"}, StreamEvent::cutOff()));
    EXPECT_TRUE(log.contains("Error parsing JSON: "));

    const std::string error =
        "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"
        "data: {\"error\":{\"code\":\"data_inspection_failed\",\"param\":null,\"message\":\"Output "
        "data may contain inappropriate "
        "content.\",\"type\":\"data_inspection_failed\"},\"id\":\"c\"}\n";
    std::vector<StreamEvent> expected = pieces({"a"});
    expected.push_back(
        StreamEvent::failure("Qwen API error: Output data may contain inappropriate content."));
    EXPECT_EQ(decodeInChunks<QwenStreamDecoder>(error, {}), expected);
}

TEST(ReplyDecoders, CloudflareReadsTheLastLineAndStopsAtDone) {
    LogCapture log;
    const std::string body = "data: {\"response\":\"a\"}\n"
                             "data: {bad\n"
                             "data: {\"response\":\"b\"}";
    EXPECT_EQ(decodeInChunks<CloudflareStreamDecoder>(body, {}),
              pieces({"a", "b"}, StreamEvent::cutOff()));
    EXPECT_TRUE(log.contains("Error parsing JSON: "));
    EXPECT_TRUE(log.contains(", data: {bad"));

    EXPECT_EQ(decodeInChunks<CloudflareStreamDecoder>("data: {\"response\":\"a\"}\ndata: {bad", {}),
              pieces({"a"}, StreamEvent::cutOff()));
    EXPECT_TRUE(log.contains("Error parsing remaining JSON: "));

    EXPECT_EQ(decodeInChunks<CloudflareStreamDecoder>(
                  "data: {\"response\":\"a\"}\ndata: [DONE]\ndata: {\"response\":\"after\"}\n", {}),
              pieces({"a"}, StreamEvent::done()));
}

// A reply is complete only with its protocol's end marker; a body that ends
// before it, even at a line or element boundary, is cut off, at every split.
TEST(ReplyDecoders, AReplyWithoutItsEndMarkerIsCutOff) {
    struct Case {
        const char *name;
        Decode decode;
        std::string body;
        std::vector<StreamEvent> expected;
    };
    const std::string openaiA = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n";
    const std::string anthropicA = "event: content_block_delta\ndata: {\"type\":"
                                   "\"content_block_delta\",\"delta\":{\"type\":\"text_delta\","
                                   "\"text\":\"a\"}}\n\n";
    const std::string geminiA = "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]}}]}";
    const std::string geminiB = "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"b\"}]},"
                                "\"finishReason\":\"STOP\"}]}";
    const std::string cloudflareA = "data: {\"response\":\"a\"}\r\n\r\n";
    const Case cases[] = {
        {"openai", decodeInChunks<OpenAIStreamDecoder>, openaiA + "data: [DONE]\n\n",
         pieces({"a"}, StreamEvent::done())},
        {"openai cut", decodeInChunks<OpenAIStreamDecoder>, openaiA,
         pieces({"a"}, StreamEvent::cutOff())},
        {"openai empty", decodeInChunks<OpenAIStreamDecoder>, "",
         pieces({}, StreamEvent::cutOff())},
        {"anthropic", decodeInChunks<AnthropicStreamDecoder>,
         anthropicA + "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n",
         pieces({"a", ""}, StreamEvent::done())},
        {"anthropic cut", decodeInChunks<AnthropicStreamDecoder>,
         anthropicA + "data: {\"type\":\"message_delta\",\"delta\":{}}\n\n",
         pieces({"a", ""}, StreamEvent::cutOff())},
        {"gemini", decodeInChunks<GeminiStreamDecoder>, "[" + geminiA + ",\r\n" + geminiB + "\r\n]",
         pieces({"a", "b"}, StreamEvent::done())},
        {"gemini cut after an element", decodeInChunks<GeminiStreamDecoder>,
         "[" + geminiA + ",\r\n" + geminiB + "\r\n", pieces({"a", "b"}, StreamEvent::cutOff())},
        {"gemini cut inside an element", decodeInChunks<GeminiStreamDecoder>,
         "[" + geminiA + ",\r\n" + geminiB.substr(0, 30), pieces({"a"}, StreamEvent::cutOff())},
        {"gemini events", decodeInChunks<GeminiStreamDecoder>,
         "data: " + geminiA + "\r\n\r\ndata: " + geminiB + "\r\n\r\n",
         pieces({"a", "b"}, StreamEvent::done())},
        {"gemini events cut", decodeInChunks<GeminiStreamDecoder>, "data: " + geminiA + "\r\n\r\n",
         pieces({"a"}, StreamEvent::cutOff())},
        {"qwen", decodeInChunks<QwenStreamDecoder>, openaiA + "data: [DONE]\n\n",
         pieces({"a"}, StreamEvent::done())},
        {"qwen cut", decodeInChunks<QwenStreamDecoder>, openaiA,
         pieces({"a"}, StreamEvent::cutOff())},
        {"qwen end marker without line end", decodeInChunks<QwenStreamDecoder>,
         openaiA + "data: [DONE]", pieces({"a"}, StreamEvent::cutOff())},
        {"cloudflare end marker without line end", decodeInChunks<CloudflareStreamDecoder>,
         cloudflareA + "data: [DONE]", pieces({"a"}, StreamEvent::done())},
        {"cloudflare cut", decodeInChunks<CloudflareStreamDecoder>, cloudflareA,
         pieces({"a"}, StreamEvent::cutOff())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t cut = 0; cut <= c.body.size(); ++cut)
            ASSERT_EQ(c.decode(c.body, {cut}), c.expected) << "cut at " << cut;
        EXPECT_EQ(c.decode(c.body, everyByte(c.body.size())), c.expected);
    }
}

TEST(ReplyDecoders, GeminiFailsOnAMalformedResponse) {
    const std::string a = "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]}}]}";
    const std::string late = "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"late\"}]}}]}";
    struct Case {
        const char *name;
        std::string body;
        const char *failureStart;
    };
    const Case cases[] = {
        {"not JSON", "[" + a + ",{\"candidates\"::[]}," + late + "]",
         "Invalid JSON in reply stream: "},
        {"a mangled quote",
         "[" + a + ",{\"candidates\":[{\"content\":{\"parts\":[{\"text:\"b\"}]}}]}," + late + "]",
         "The reply was cut off"}, // the strings' bounds swap: the last one never closes
        {"text between responses", "[" + a + ", oops " + late + "]",
         "Invalid JSON in reply stream: something other than a response object"},
        {"a nested array", "[" + a + ",[" + late + "]]",
         "Invalid JSON in reply stream: something other than a response object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t cut = 0; cut <= c.body.size(); ++cut) {
            const auto events = decodeInChunks<GeminiStreamDecoder>(c.body, {cut});
            ASSERT_EQ(events.size(), 2u) << "cut at " << cut;
            EXPECT_EQ(events[0], StreamEvent::piece("a"));
            EXPECT_EQ(events[1].kind, StreamEvent::Kind::Failure);
            ASSERT_TRUE(events[1].text.startsWith(c.failureStart))
                << "cut at " << cut << ": " << events[1].text.toStdString();
        }
    }
}
