// Pictures on their way to a provider: reading, scaling and encoding them
// into the request body take far longer than a frame, which is why a request
// with pictures is made on a worker (ChatProcess) and the window only posts it.
#include "all_ai_service.h"
#include "chat_images.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A photograph-like picture: smooth with some noise, as a camera gives.
QByteArray photo(QSize size, const char *format) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(random.bounded(24));
            image.setPixel(x, y, qRgb((x / 7 + n) % 256, (y / 5 + n) % 256, (x + y) / 13 % 256));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// The picture stored, then read and scaled for one provider: the worker's part.
void prepareOnWorker(benchmark::State &state, ModelType type) {
    const QString name = ChatImages::storeBytes(photo(QSize(4000, 3000), "jpeg"));
    for (auto _ : state) {
        ChatImages::Prepared prepared =
            ChatImages::prepare({}, {name}, ChatImages::limitsFor(type));
        benchmark::DoNotOptimize(prepared.images);
    }
}

// The request body around a prepared picture of `megabytes`.
void requestBody(benchmark::State &state) {
    HistoryImage image{"image/png", QByteArray(qsizetype(state.range(0)) << 20, 'x')};
    AIModel model;
    model.modelId = "m";
    for (auto _ : state) {
        AllAIService::ChatRequest request =
            AllAIService::chatRequest(model, "what is it?", {}, {image});
        benchmark::DoNotOptimize(request.body);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) << 20);
}

} // namespace

BENCHMARK_CAPTURE(prepareOnWorker, anthropic_12mp_jpeg, ModelType::claude)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(prepareOnWorker, openai_12mp_jpeg, ModelType::openai)
    ->Unit(benchmark::kMillisecond);
// 1 MB: a scaled photograph; 3.75 MB and 20 MB: the largest Anthropic and
// OpenAI-compatible pictures that go unscaled.
BENCHMARK(requestBody)->Arg(1)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", QDir(home.path()).filePath("Documents").toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
