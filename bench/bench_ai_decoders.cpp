// Reply decoding runs for every byte a provider sends; it must stay far
// below network speed. Each format: a recorded-style 1 MB reply, delivered
// in 16-byte and 4 KB chunks.
#include "anthropic_client.h"
#include "gemini_client.h"
#include "network_service.h"
#include "openai_client.h"
#include "qwen_service.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Reply size target of 1 MiB. repeatUntilFull stops at or just past it, by less than one unit.
constexpr size_t kReplyBytes = 1 << 20;

// Words of a reply, some of them CJK and emoji so UTF-8 decoding is exercised.
const char *const kWords[] = {" The",  " quick", " 数据", " brown", " fox", " 🦊",   " jumps",
                              " over", " 懒狗",  " the",  " lazy",  " dog", ".\\n\\n", " **bold**"};

// Cycles through the 14 words, so i = 14 gives the first word again.
std::string word(size_t i) {
    return kWords[i % (sizeof(kWords) / sizeof(kWords[0]))];
}

// Builds head, then as many unit(0), unit(1), ... as are needed, then tail.
std::string repeatUntilFull(const std::string &head, const std::function<std::string(size_t)> &unit,
                            const std::string &tail) {
    std::string out = head;
    // The check counts the tail. A unit is added while head, units and tail together stay below
    // the target, so the result ends between the target and the target plus one unit.
    for (size_t i = 0; out.size() + tail.size() < kReplyBytes; ++i)
        out += unit(i);
    return out + tail;
}

std::string openaiReply() {
    const std::string prefix = R"(data: {"id":"chatcmpl-AbC123","object":"chat.completion.chunk",)"
                               R"("created":1718000000,"model":"gpt-4o-mini-2024-07-18",)"
                               R"("system_fingerprint":"fp_0ba0d124f1","choices":[{"index":0,)";
    // Streamed events: a first delta with a role and empty content, then content deltas, then a
    // final [DONE] line.
    return repeatUntilFull(
        prefix + R"("delta":{"role":"assistant","content":"","refusal":null},"logprobs":null,)"
                 R"("finish_reason":null}],"usage":null})"
                 "\n\n",
        [&](size_t i) {
            return prefix + R"("delta":{"content":")" + word(i) +
                   R"("},"logprobs":null,"finish_reason":null}],"usage":null})"
                   "\n\n";
        },
        "data: [DONE]\n\n");
}

std::string anthropicReply() {
    // A start and a block-start event, then text deltas, then block-stop and stop events.
    return repeatUntilFull(
        "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_01\","
        "\"type\":\"message\",\"role\":\"assistant\",\"content\":[],\"model\":\"claude-3-5-"
        "sonnet\",\"stop_reason\":null,\"usage\":{\"input_tokens\":25,\"output_tokens\":1}}}\n\n"
        "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
        "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n",
        [](size_t i) {
            return "event: content_block_delta\ndata: {\"type\":\"content_block_delta\","
                   "\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"" +
                   word(i) + "\"}}\n\n";
        },
        "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
        "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n");
}

std::string geminiReply() {
    // This format is a single JSON array of pretty-printed objects with CRLF line ends, not a
    // stream of data: lines.
    return repeatUntilFull(
        "[",
        [](size_t i) {
            // Only the first element has no leading separator, which keeps the array valid.
            return std::string(i == 0 ? "" : ",\r\n") +
                   "{\r\n  \"candidates\": [\r\n    {\r\n      \"content\": {\r\n        "
                   "\"parts\": [\r\n          {\r\n            \"text\": \"" +
                   word(i) + word(i + 1) + word(i + 2) +
                   "\"\r\n          }\r\n        ],\r\n        \"role\": \"model\"\r\n      },"
                   "\r\n      \"index\": 0\r\n    }\r\n  ],\r\n  \"usageMetadata\": {\r\n    "
                   "\"promptTokenCount\": 8,\r\n    \"totalTokenCount\": 8\r\n  },\r\n  "
                   "\"modelVersion\": \"gemini-1.5-flash\"\r\n}";
        },
        "\r\n]");
}

std::string qwenReply() {
    return repeatUntilFull(
        "",
        [](size_t i) {
            return R"(data: {"choices":[{"delta":{"content":")" + word(i) +
                   R"("},"finish_reason":null,"index":0,"logprobs":null}],)"
                   R"("object":"chat.completion.chunk","usage":null,"created":1718000000,)"
                   R"("system_fingerprint":null,"model":"qwen-plus",)"
                   R"("id":"chatcmpl-3bb05cf5cd819fbca5f0b8d67a025022"})"
                   "\n\n";
        },
        "data: [DONE]\n\n");
}

std::string cloudflareReply() {
    return repeatUntilFull(
        "",
        [](size_t i) {
            // Events here are separated by CRLF pairs rather than bare newlines.
            return R"(data: {"response":")" + word(i) +
                   R"(","p":"abcdefghijklmnopqrstuvwxyz0123456789abcdefghij"})"
                   "\r\n\r\n";
        },
        "data: [DONE]\r\n\r\n");
}

template <class Decoder> void decodeReply(benchmark::State &state, const std::string &reply) {
    // The chunk size comes from Arg: 16 or 4096 bytes.
    const auto chunk = size_t(state.range(0));
    size_t pieces = 0;
    for (auto _ : state) {
        // A fresh decoder for each iteration keeps buffered state from carrying into the next run.
        Decoder decoder;
        std::vector<StreamEvent> events;
        events.reserve(64);
        pieces = 0;
        // substr clamps the last chunk, so it may be shorter than chunk.
        for (size_t at = 0; at < reply.size(); at += chunk) {
            decoder.feed(std::string_view(reply).substr(at, chunk), events);
            // Counted and cleared after each feed, so the vector stays near its reserved size.
            pieces += events.size();
            events.clear();
        }
        // finish() may still return events for bytes held back in the decoder.
        decoder.finish(events);
        pieces += events.size();
        benchmark::DoNotOptimize(pieces);
    }
    // Lets the library report throughput as bytes per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
    // The count from the last iteration; every iteration decodes the same input.
    state.counters["pieces"] = double(pieces);
    // Seconds per piece; shown with a µ prefix.
    state.counters["per_piece"] =
        benchmark::Counter(double(pieces), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_OpenAI(benchmark::State &state) {
    // Static, so the reply is built once and shared by both chunk sizes.
    static const std::string reply = openaiReply();
    decodeReply<OpenAIStreamDecoder>(state, reply);
}
void BM_Anthropic(benchmark::State &state) {
    static const std::string reply = anthropicReply();
    decodeReply<AnthropicStreamDecoder>(state, reply);
}
void BM_Gemini(benchmark::State &state) {
    static const std::string reply = geminiReply();
    decodeReply<GeminiStreamDecoder>(state, reply);
}
void BM_Qwen(benchmark::State &state) {
    static const std::string reply = qwenReply();
    decodeReply<QwenStreamDecoder>(state, reply);
}
void BM_Cloudflare(benchmark::State &state) {
    static const std::string reply = cloudflareReply();
    decodeReply<CloudflareStreamDecoder>(state, reply);
}

} // namespace

// Each format runs at both chunk sizes, with times shown in milliseconds.
BENCHMARK(BM_OpenAI)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Anthropic)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gemini)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qwen)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cloudflare)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // The Qt application object exists before any benchmark creates a decoder.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
