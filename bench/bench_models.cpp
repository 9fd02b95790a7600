// Reading the model lists happens on every chat-page start and model change.
#include "ai_model.h"
#include "encryption_util.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Times one encrypt-then-decrypt round trip of the JSON text of every built-in model. Bytes
// processed counts the QString's UTF-16 units per iteration.
static void BM_EncryptDecryptModelList(benchmark::State &state) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const AIModel &m : AIModel::builtInModels())
        list.push_back(m.toJson());
    const QString text = QString::fromStdString(list.dump());
    for (auto _ : state)
        benchmark::DoNotOptimize(EncryptionUtil::decryptAES(EncryptionUtil::encryptAES(text)));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_EncryptDecryptModelList);

static void BM_ParseModelList(benchmark::State &state) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Ten copies of the built-in list make a larger input.
    for (int i = 0; i < 10; ++i)
        for (const AIModel &m : AIModel::builtInModels())
            list.push_back(m.toJson());
    const std::string text = list.dump();
    for (auto _ : state) {
        QList<AIModel> models;
        // The whole text is parsed again each iteration, so the timing covers the JSON parse plus
        // fromJson for each element.
        for (const auto &element : nlohmann::ordered_json::parse(text))
            models.append(AIModel::fromJson(element));
        benchmark::DoNotOptimize(models);
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ParseModelList);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The temporary config home and the QStandardPaths test mode send any settings written during
    // the run to throwaway locations. The directory is removed when main returns.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
