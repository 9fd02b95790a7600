// Typesetting cost of the formula corpus: parse + layout without caches, and
// painting on its own.
#include "math_layout.h"
#include "math_parser.h"
#include "math_typesetter.h"
#include "random_tex.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Reads the formulas from the file named by VERBISLE_MATH_CORPUS, one per line, skipping blank
// lines and lines that start with %. If the file cannot be opened, the list is empty, so each
// benchmark below times an empty loop and reports zero formulas per second instead of failing.
QStringList corpus() {
    QFile file(QStringLiteral(VERBISLE_MATH_CORPUS));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList out;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // The line is trimmed before both checks, so a line of only spaces counts as blank and an
        // indented % line is dropped too.
        if (!line.isEmpty() && !line.startsWith(u'%'))
            out << line;
    }
    return out;
}

} // namespace

static void BM_ParseAndLayoutCorpus(benchmark::State &state) {
    const QStringList formulas = corpus();
    // Arg(1) lays the formulas out in display mode and Arg(0) inline; the registration below runs
    // display first.
    const bool display = state.range(0) != 0;
    for (auto _ : state) {
        for (const QString &tex : formulas) {
            MathFormulaTree tree;
            QString error;
            // The tree and error are made fresh for each formula, so nothing carries over from one
            // formula to the next. A formula that fails to parse is not laid out, so it adds only
            // its parse time.
            if (MathParser::parse(tex, &tree, &error))
                benchmark::DoNotOptimize(MathLayout::layout(tree, display));
        }
    }
    // As a rate, the count is divided by the elapsed time. It counts every formula, including ones
    // that failed to parse: 3 iterations over 400 formulas count 1,200.
    state.counters["formulas/s"] = benchmark::Counter(double(state.iterations()) * formulas.size(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseAndLayoutCorpus)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

static void BM_ParseCorpus(benchmark::State &state) {
    const QStringList formulas = corpus();
    for (auto _ : state) {
        for (const QString &tex : formulas) {
            MathFormulaTree tree;
            QString error;
            benchmark::DoNotOptimize(MathParser::parse(tex, &tree, &error));
        }
    }
    state.counters["formulas/s"] = benchmark::Counter(double(state.iterations()) * formulas.size(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);

static void BM_PaintCorpus(benchmark::State &state) {
    const QStringList formulas = corpus();
    std::vector<MathFormula> typeset;
    // Typesetting is done once, before the timed loop, so the loop measures painting alone.
    for (const QString &tex : formulas)
        typeset.push_back(MathTypesetter::typeset(tex, true, 16, Qt::black));
    QImage image(2000, 200, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new painter each iteration puts its setup and teardown inside the timing. Every
        // formula is drawn at the same point of the one image.
        QPainter p(&image);
        for (const MathFormula &f : typeset)
            f.paint(&p, QPointF(0, 100));
    }
    state.counters["formulas/s"] = benchmark::Counter(double(state.iterations()) * formulas.size(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PaintCorpus)->Unit(benchmark::kMillisecond);

// Random formulas: the mean rate, and the slowest single input (max_ms).
static void BM_RandomFormulas(benchmark::State &state) {
    QStringList formulas;
    // The fixed seed gives every run the same 2,000 formulas, with the argument cycling from 1 to
    // 7.
    RandomTex random(11);
    for (int i = 0; i < 2000; ++i)
        formulas << random.formula(1 + i % 7);
    double worst = 0;
    qsizetype worstLength = 0, longest = 0;
    for (const QString &tex : formulas)
        longest = std::max(longest, tex.size());
    for (auto _ : state) {
        for (const QString &tex : formulas) {
            // Each formula is timed on its own. worst is the maximum over every iteration, and
            // worstLength is the length of the formula that took it.
            const auto start = std::chrono::steady_clock::now();
            QString error;
            benchmark::DoNotOptimize(MathTypesetter::layout(tex, true, &error));
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            if (took.count() > worst) {
                worst = took.count();
                worstLength = tex.size();
            }
        }
    }
    state.counters["formulas/s"] = benchmark::Counter(double(state.iterations()) * formulas.size(),
                                                      benchmark::Counter::kIsRate);
    state.counters["max_ms"] = worst;
    state.counters["max_ms_chars"] = double(worstLength);
    state.counters["longest_chars"] = double(longest);
}
BENCHMARK(BM_RandomFormulas)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // The offscreen platform lets this run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the rare fallback text
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
