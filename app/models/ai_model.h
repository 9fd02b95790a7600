#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

// Provider kinds; the order is the stored index and must not change.
enum class ModelType { openai, claude, qwen, gemini, cloudflare, deepseek, openrouter };

QString modelTypeName(ModelType type);   // "ModelType.openai"
QString providerApiRoot(ModelType type); // public API root of the provider
inline constexpr int kModelTypeCount = 7;

// One chat model. A plain value: a changed model is a new record.
struct AIModel {
    QString id;
    QString productName;
    QString modelId;
    QString baseUrl;
    QString publisher;
    QString apiKey; // "key" routes the model through the relay
    double temperature = 0.7;
    qint64 maxTokens = 409600;
    ModelType type = ModelType::openai;
    qint64 feature = 0;
    qint64 limit = 0;
    qint64 sort = 0;
    // Tokens the model may think with before it answers, where the provider
    // takes a budget; 0 asks for no thinking. Stored only when set.
    qint64 thinkingBudget = 0;
    // The user's own Workers AI account for a model with its own key; empty:
    // the configured one. Stored only when set.
    QString accountId;
    // Whether the model takes pictures, as its provider's list or the user
    // said; unset when nobody did. Stored only when set.
    std::optional<bool> vision;

    static inline const QString relayKey = QStringLiteral("key");

    bool isRelayed() const { return apiKey == relayKey; }
    // Its vision flag; when unset, whether every chat model of its kind takes
    // pictures (Anthropic's and Gemini's do).
    bool seesImages() const;
    static bool kindSeesImages(ModelType type);

    // Lenient; throws AppError when "feature", "limit" or "sort" is not an integer.
    static AIModel fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const AIModel &other) const = default;

    // Registry: every call reads the settings afresh. A stored list that
    // cannot be read is kept aside under "<key>.unreadable.<time>", the user is
    // told, and the built-in list (defaults) or none (custom) is used.
    static QList<AIModel> builtInModels();
    static QList<AIModel> getDefaultModels();
    static QList<AIModel> getCustomModels();
    // Store the lists; false, with a notice to the user, when they cannot be
    // written (they are then still read back, and written with the next write).
    static bool saveDefaultModels(const QString &json); // the downloaded array as received
    static bool saveCustomModels(const QList<AIModel> &models);
    static QList<AIModel> getAllModels();
    static QList<AIModel> getAllEnabledModels();

    // The model a new chat starts with: setting "modelId", else "defaultModelId".
    static QString defaultModelId();
    // The model with `id`, else the "Gemini-2.0-exp" one, else the first; none for an empty list.
    static std::optional<AIModel> chooseModel(const QList<AIModel> &models, const QString &id);

    // Change listeners, identified by owner and member function.
    template <class T> static void addModelsChangedListener(T *owner, void (T::*method)()) {
        addListener(owner, methodKey(method), [owner, method] { (owner->*method)(); });
    }
    template <class T> static void removeModelsChangedListener(T *owner, void (T::*method)()) {
        removeListener(owner, methodKey(method));
    }
    static void notifyModelsChanged();

private:
    template <class M> static QByteArray methodKey(M method) {
        return QByteArray(reinterpret_cast<const char *>(&method), sizeof(method));
    }
    static void addListener(const void *owner, const QByteArray &method,
                            std::function<void()> callback);
    static void removeListener(const void *owner, const QByteArray &method);
};

// Whether the host of `url` is this machine (127.0.0.0/8, ::1, "localhost") or
// a private or link-local network, judged by the address alone (no lookup): a
// model there may go without an API key.
bool isLocalNetworkAddress(const QString &url);

size_t qHash(const AIModel &model, size_t seed = 0);

template <> struct std::hash<AIModel> {
    size_t operator()(const AIModel &model) const { return qHash(model); }
};
