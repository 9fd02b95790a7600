// Building a message's blocks happens on every streamed piece of a reply and
// whenever a chat with long answers opens.
#include "markdown_document.h"
#include "syntax_highlighter.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// A long reply of the usual mix, every section a little different.
QString longReply(qsizetype bytes) {
    QString text;
    for (int n = 1; text.size() < bytes; ++n) {
        text += QStringLiteral(
                    "## Step %1: configure the service\n\n"
                    "First we **load** the settings with `load_config(%1)` and check *every* "
                    "field; see [the docs](https://example.com/docs/%1) for details. The cost "
                    "grows as $O(n \\log n)$ and the bound is \\(n^%1\\).\n\n"
                    "- read the file\n- validate keys\n  - nested rule %1\n- [x] done\n\n"
                    "```python\n"
                    "def step_%1(config):\n"
                    "    # apply the change\n"
                    "    value = config.get(\"key_%1\", %1)\n"
                    "    return value * 2\n"
                    "```\n\n"
                    "| Option | Value |\n|:--|--:|\n| retries | %1 |\n| timeout | 30 |\n\n"
                    "> Note: restart after step %1.\n\n"
                    "$$\nE_%1 = mc^2\n$$\n\n")
                    .arg(n);
    }
    return text.left(bytes);
}

// Arg 0: the blocks alone (code is highlighted when its view asks); arg 1:
// also every code line highlighted from scratch, as if all views were shown.
void BM_BuildBlocks50KB(benchmark::State &state) {
    const QString text = longReply(50 * 1024);
    const MarkdownGenerator generator;
    const bool highlightAll = state.range(0) != 0;
    for (auto _ : state) {
        if (highlightAll) {
            state.PauseTiming();
            SyntaxHighlighter::instance().clearCache();
            state.ResumeTiming();
        }
        const QList<MarkdownBlock> blocks = generator.buildBlocks(text);
        if (highlightAll)
            for (const MarkdownBlock &block : blocks)
                if (block.kind == MarkdownBlock::Kind::Code)
                    benchmark::DoNotOptimize(block.highlightedLines(generator.config().pre()));
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_BuildBlocks50KB)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"highlightAll"})
    ->Unit(benchmark::kMillisecond);

// A 50 KB reply arriving in 2,000 pieces: the cost of one piece near the end
// against one near the start.
void BM_Stream50KB(benchmark::State &state) {
    const QString text = longReply(50 * 1024);
    const int pieces = 2000;
    const qsizetype step = text.size() / pieces;
    const int window = 200;
    double first = 0;
    double last = 0;
    for (auto _ : state) {
        MarkdownDocument document;
        for (int i = 0; i < pieces; ++i) {
            const QString prefix = text.left(i + 1 == pieces ? text.size() : (i + 1) * step);
            const auto begin = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(document.setText(prefix));
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
                    .count();
            if (i < window)
                first += us;
            else if (i >= pieces - window)
                last += us;
        }
    }
    const double runs = double(state.iterations()) * window;
    state.counters["first_us"] = first / runs;
    state.counters["last_us"] = last / runs;
    state.counters["last_over_first"] = last / first;
}
BENCHMARK(BM_Stream50KB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
