/*
 * Loads, saves and describes the AI model entries kept in user settings. Two lists are stored as
 * AES-encrypted JSON text under their own setting keys: default models, whose keys are replaced by
 * the relay key, and custom models. loadStoredList decrypts and parses a list. When there is none,
 * the defaults fall back to the built-in models and the custom list to empty. Text that cannot be
 * read is moved to a separate key with a notice, and saveList does that move before overwriting.
 * fromJson reads most fields leniently but feature, limit and sort strictly, and toJson writes
 * back what it reads. A process-wide listener list lets owners register callbacks that
 * notifyModelsChanged runs.
 */
#include "ai_model.h"

#include "app_error.h"
#include "app_setting.h"
#include "build_settings.h"
#include "common_util.h"
#include "encryption_util.h"
#include "models_logging.h"
#include "user_notices.h"

#include <QHashFunctions>
#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <array>

using Json = nlohmann::ordered_json;

namespace {

// Indexed by ModelType's value, so its order follows the enum.
constexpr std::array<const char *, kModelTypeCount> kTypeNames = {
    "openai", "claude", "qwen", "gemini", "cloudflare", "deepseek", "openrouter"};

// Null gives an empty string, a string gives its text, and any other value gives its compact JSON
// text, for example 42 → "42". Invalid UTF-8 is replaced rather than thrown.
QString textOf(const Json &value) {
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Numbers are used as they are. Strings are trimmed and parsed, so " 0.3 " gives 0.3. Anything
// else, or a string that does not parse, gives 0.7.
double temperatureOf(const Json &value) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double parsed =
            QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return 0.7;
}

// A float is truncated toward zero, so 2048.9 gives 2048. Strings must be base-10 integers.
// Anything else gives 409600.
qint64 maxTokensOf(const Json &value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return qint64(value.get<double>());
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed =
            QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok, 10);
        if (ok)
            return parsed;
    }
    return 409600;
}

// Missing or null gives 0. Any other non-integer throws, naming the key and the JSON type; for
// example, "limit": "5" is rejected as a string.
qint64 strictIntegerOf(const Json &json, const char *key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return 0;
    if (!it->is_number_integer())
        throw AppError(QStringLiteral("\"%1\" must be a whole number, not %2")
                           .arg(QString::fromLatin1(key), QString::fromLatin1(it->type_name())));
    return it->get<qint64>();
}

// Anything but a positive whole number leaves thinking off.
qint64 thinkingBudgetOf(const Json &value) {
    return value.is_number_integer() ? std::max<qint64>(value.get<qint64>(), 0) : 0;
}

// Matches the full name such as "ModelType.claude". Anything unknown or not a string gives openai.
ModelType typeOf(const Json &value) {
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        for (int i = 0; i < kModelTypeCount; ++i)
            if (modelTypeName(ModelType(i)) == text)
                return ModelType(i);
    }
    return ModelType::openai;
}

// One of the two stored model lists, with the names its messages use.
struct StoredList {
    QString key;
    bool relayed;  // downloaded models never carry a key of their own
    QString name;  // in notice keys: "custom_models"
    QString label; // in English texts: "custom models"
};

const StoredList &defaultList() {
    static const StoredList list{QStringLiteral("keyDefaultModels"), true,
                                 QStringLiteral("default_models"),
                                 QStringLiteral("default models")};
    return list;
}

const StoredList &customList() {
    static const StoredList list{QStringLiteral("keyCustomModels"), false,
                                 QStringLiteral("custom_models"), QStringLiteral("custom models")};
    return list;
}

void logLoadError(const StoredList &list, const QString &error) {
    qCDebug(lcModels).noquote() << "Error loading " + list.label + " from file: " + error;
}

// A single entry that is not an object fails the whole list. For relayed lists any stored key is
// overwritten with the relay key.
QList<AIModel> parseList(const QString &encrypted, bool relayed) {
    const QByteArray bytes = EncryptionUtil::decryptAES(encrypted).toUtf8();
    // Parsing without exceptions yields a discarded value on bad input, which is turned into an
    // AppError here.
    const Json list = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (list.is_discarded())
        throw AppError(QStringLiteral("FormatException: stored model list is not valid JSON"));
    if (!list.is_array())
        throw AppError(QStringLiteral("stored model list is not a JSON array"));
    QList<AIModel> models;
    models.reserve(qsizetype(list.size()));
    for (const Json &element : list) {
        if (!element.is_object())
            throw AppError(QStringLiteral("model entry is not a JSON object"));
        AIModel model = AIModel::fromJson(element);
        if (relayed)
            model.apiKey = AIModel::relayKey;
        models.append(model);
    }
    return models;
}

// The test of whether a name is taken, given to CommonUtil::asideName. A setting that cannot be
// read counts as absent.
bool settingExists(const QString &key) {
    try {
        return AppSetting::isConfigExist(key);
    } catch (const AppError &) {
        return false;
    }
}

// Moves a stored list that cannot be read to a key of its own with the time,
// where a later save cannot reach it, and tells the user. In memory the move
// holds at once, so the user is told once; when it cannot be written yet it
// is written with the next write of the settings.
void keepAside(const StoredList &list, const QString &stored, const QString &error) {
    const QString asideKey =
        CommonUtil::asideName(list.key + QStringLiteral(".unreadable"), settingExists);
    // Writes the copy and clears the original key in one call. The returned text is empty on
    // success.
    const QString writeError =
        AppSetting::storeValues({{asideKey, stored}, {list.key, QVariant()}});
    UserNotices::instance().post(
        QStringLiteral("notice.kept_aside.") + list.name,
        QStringLiteral("The stored %1 could not be read; they were kept aside as \"%2\"")
            .arg(list.label, asideKey),
        writeError.isEmpty() ? error : error + QStringLiteral("; not saved yet: ") + writeError,
        !writeError.isEmpty());
}

// The stored list; none when nothing is stored or it cannot be read.
std::optional<QList<AIModel>> loadStoredList(const StoredList &list) {
    // Read errors are only logged and leave the stored value in place. Errors from decryption,
    // JSON or entries also move the text aside. A missing key returns none without logging.
    QString stored;
    try {
        if (!AppSetting::isConfigExist(list.key))
            return std::nullopt;
        stored = AppSetting::getUserStringConfig(list.key, QString());
    } catch (const AppError &e) {
        logLoadError(list, e.message());
        return std::nullopt;
    }
    try {
        return parseList(stored, list.relayed);
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        logLoadError(list, error);
        keepAside(list, stored, error);
        return std::nullopt;
    }
}

// The result of loadStoredList is ignored; the call only matters for its side effect of moving
// unreadable text aside.
bool saveList(const StoredList &list, const QString &json) {
    // A stored list that cannot be read is kept aside before it is replaced.
    loadStoredList(list);
    QString error;
    try {
        // A failed write may come back as returned error text or as an AppError; both end up in
        // `error`.
        error = AppSetting::storeValues({{list.key, EncryptionUtil::encryptAES(json)}});
    } catch (const AppError &e) {
        error = e.message();
    }
    if (error.isEmpty())
        return true;
    qCWarning(lcModels).noquote() << "Error saving " + list.label + ": " + error;
    UserNotices::instance().post(QStringLiteral("notice.not_saved.") + list.name,
                                 QStringLiteral("The %1 could not be saved").arg(list.label),
                                 error);
    return false;
}

// A listener is identified by its owner pointer and method name. The owner is compared but never
// dereferenced.
struct Listener {
    const void *owner;
    QByteArray method;
    std::function<void()> callback;
};

std::vector<Listener> &listeners() {
    static std::vector<Listener> list;
    return list;
}

} // namespace

// For example, claude gives "ModelType.claude". A value outside the table makes at() throw
// std::out_of_range.
QString modelTypeName(ModelType type) {
    return QStringLiteral("ModelType.") + QString::fromLatin1(kTypeNames.at(size_t(type)));
}

QString providerApiRoot(ModelType type) {
    switch (type) {
    case ModelType::openai:
        return QString::fromUtf8(BuildSettings::openaiRoot);
    case ModelType::claude:
        return QString::fromUtf8(BuildSettings::anthropicRoot);
    case ModelType::qwen:
        return QString::fromUtf8(BuildSettings::qwenRoot);
    case ModelType::gemini:
        return QString::fromUtf8(BuildSettings::geminiRoot);
    case ModelType::cloudflare:
        return QString::fromUtf8(BuildSettings::cloudflareRoot);
    case ModelType::deepseek:
        return QString::fromUtf8(BuildSettings::deepseekRoot);
    case ModelType::openrouter:
        return QString::fromUtf8(BuildSettings::openrouterRoot);
    }
    // Reached only for a value that is none of the enumerators.
    return QString();
}

AIModel AIModel::fromJson(const Json &json) {
    // Missing keys give a shared null value, so the helpers treat absent and null alike.
    const auto field = [&json](const char *key) -> const Json & {
        static const Json null;
        const auto it = json.find(key);
        return it == json.end() ? null : *it;
    };
    AIModel model;
    model.id = textOf(field("id"));
    model.productName = textOf(field("productName"));
    model.modelId = textOf(field("modelId"));
    model.baseUrl = textOf(field("baseUrl"));
    model.publisher = textOf(field("publisher"));
    model.apiKey = textOf(field("apiKey"));
    model.temperature = temperatureOf(field("temperature"));
    model.maxTokens = maxTokensOf(field("maxTokens"));
    model.type = typeOf(field("type"));
    // The strict fields can throw here, which abandons the whole entry.
    model.feature = strictIntegerOf(json, "feature");
    model.limit = strictIntegerOf(json, "limit");
    model.sort = strictIntegerOf(json, "sort");
    model.thinkingBudget = thinkingBudgetOf(field("thinkingBudget"));
    model.accountId = textOf(field("accountId"));
    // Stays unset unless the value is a boolean, so seesImages then falls back to the type.
    if (const Json &vision = field("vision"); vision.is_boolean())
        model.vision = vision.get<bool>();
    return model;
}

// Optional fields are written only when set. Reading the result back with fromJson gives the same
// values: an absent budget reads as 0 and an absent vision as unset.
Json AIModel::toJson() const {
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["productName"] = productName.toStdString();
    json["modelId"] = modelId.toStdString();
    json["baseUrl"] = baseUrl.toStdString();
    json["publisher"] = publisher.toStdString();
    json["apiKey"] = apiKey.toStdString();
    json["temperature"] = temperature;
    json["maxTokens"] = maxTokens;
    json["type"] = modelTypeName(type).toStdString();
    json["feature"] = feature;
    json["limit"] = limit;
    json["sort"] = sort;
    if (thinkingBudget > 0)
        json["thinkingBudget"] = thinkingBudget;
    if (!accountId.isEmpty())
        json["accountId"] = accountId.toStdString();
    if (vision)
        json["vision"] = *vision;
    return json;
}

bool AIModel::kindSeesImages(ModelType type) {
    return type == ModelType::claude || type == ModelType::gemini;
}

// An explicit vision flag wins. Otherwise only claude and gemini count as seeing images.
bool AIModel::seesImages() const {
    return vision.value_or(kindSeesImages(type));
}

// Each entry gets its provider's root as base URL and the relay key. Fields not set here keep
// AIModel's defaults.
QList<AIModel> AIModel::builtInModels() {
    struct Row {
        const char *id, *productName, *modelId, *publisher;
        ModelType type;
        double temperature;
    };
    static constexpr Row rows[] = {
        {"LLAMA 3.3 70B", "LLAMA 3.3 70B", "@cf/meta/llama-3.3-70b-instruct-fp8-fast", "Meta",
         ModelType::cloudflare, 0.7},
        {"QWen 1.5 7B", "QWen 1.5 7B", "@cf/qwen/qwen1.5-7b-chat-awq", "Alibaba",
         ModelType::cloudflare, 0.7},
        {"QWen 1.5 14B", "QWen 1.5 14B", "@cf/qwen/qwen1.5-14b-chat-awq", "Alibaba",
         ModelType::cloudflare, 0.7},
        {"QWen Turbo", "QWen Turbo", "qwen-turbo", "Alibaba", ModelType::qwen, 0.7},
        {"QWen Plus", "QWen Plus", "qwen-plus", "Alibaba", ModelType::qwen, 0.7},
        {"Qwen-Max", "Qwen-Max", "qwen-max", "Alibaba", ModelType::qwen, 0.7},
        {"DeepSeek", "DeepSeek", "deepseek-chat", "Deep Seek", ModelType::deepseek, 1.0},
        {"gpt-4", "ChatGPT-4", "gpt-4", "OpenAI", ModelType::openai, 0.7},
        {"chatgpt-o1-mini", "ChatGPT-o1", "o1-mini", "OpenAI", ModelType::openai, 1.0},
        {"chatgpt-4o-latest", "ChatGPT-4o", "chatgpt-4o-latest", "OpenAI", ModelType::openai, 0.7},
    };
    QList<AIModel> models;
    models.reserve(std::size(rows));
    for (const Row &row : rows) {
        AIModel model;
        model.id = QString::fromUtf8(row.id);
        model.productName = QString::fromUtf8(row.productName);
        model.modelId = QString::fromUtf8(row.modelId);
        model.baseUrl = providerApiRoot(row.type);
        model.publisher = QString::fromUtf8(row.publisher);
        model.apiKey = relayKey;
        model.type = row.type;
        model.temperature = row.temperature;
        models.append(model);
    }
    return models;
}

QList<AIModel> AIModel::getDefaultModels() {
    // value_or's argument is always evaluated, so the built-in list is built even when a stored
    // list exists.
    return loadStoredList(defaultList()).value_or(builtInModels());
}

QList<AIModel> AIModel::getCustomModels() {
    return loadStoredList(customList()).value_or(QList<AIModel>());
}

// The text is encrypted and stored as given, without being parsed. A bad list only shows up at the
// next load, where it is moved aside.
bool AIModel::saveDefaultModels(const QString &json) {
    return saveList(defaultList(), json);
}

bool AIModel::saveCustomModels(const QList<AIModel> &models) {
    Json list = Json::array();
    for (const AIModel &model : models)
        list.push_back(model.toJson());
    return saveList(customList(), QString::fromStdString(
                                      list.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

// Defaults come first, then custom models; entries with the same id are all kept.
QList<AIModel> AIModel::getAllModels() {
    return getDefaultModels() + getCustomModels();
}

// A model is enabled unless the bool setting under its id is false; a missing setting counts as
// true.
QList<AIModel> AIModel::getAllEnabledModels() {
    QList<AIModel> enabled;
    for (const AIModel &model : getAllModels())
        if (AppSetting::getUserBoolConfig(model.id, true))
            enabled.append(model);
    return enabled;
}

QString AIModel::defaultModelId() {
    // The "modelId" setting wins, then "defaultModelId", then "Gemini-2.0-exp". The inner lookup
    // runs even when "modelId" is set.
    return AppSetting::getUserStringConfig(
        QStringLiteral("modelId"),
        AppSetting::getUserStringConfig(QStringLiteral("defaultModelId"),
                                        QStringLiteral("Gemini-2.0-exp")));
}

// Tries an exact id first, then "Gemini-2.0-exp", then the first model. For example, an unknown id
// with a Gemini-2.0-exp entry present gives that entry. Only an empty list gives none.
std::optional<AIModel> AIModel::chooseModel(const QList<AIModel> &models, const QString &id) {
    if (models.isEmpty())
        return std::nullopt;
    for (const QString &wanted : {id, QStringLiteral("Gemini-2.0-exp")})
        for (const AIModel &model : models)
            if (model.id == wanted)
                return model;
    return models.first();
}

void AIModel::addListener(const void *owner, const QByteArray &method,
                          std::function<void()> callback) {
    // Duplicates are allowed, and removeListener drops only the first match.
    listeners().push_back({owner, method, std::move(callback)});
}

void AIModel::removeListener(const void *owner, const QByteArray &method) {
    auto &list = listeners();
    const auto it = std::find_if(list.begin(), list.end(), [&](const Listener &l) {
        return l.owner == owner && l.method == method;
    });
    if (it != list.end())
        list.erase(it);
}

void AIModel::notifyModelsChanged() {
    // Callbacks run in the order they were added.
    for (const Listener &listener : listeners())
        listener.callback();
}

size_t qHash(const AIModel &model, size_t seed) {
    // An unset vision hashes as −1, apart from false (0) and true (1).
    return qHashMulti(seed, model.id, model.productName, model.modelId, model.baseUrl,
                      model.publisher, model.apiKey, model.temperature, model.maxTokens,
                      int(model.type), model.feature, model.limit, model.sort, model.thinkingBudget,
                      model.accountId, model.vision ? int(*model.vision) : -1);
}

bool isLocalNetworkAddress(const QString &url) {
    // The URL is parsed strictly and its host lowercased. A host name other than "localhost" is
    // not resolved, so it is reported as not local.
    const QString host = QUrl(url, QUrl::StrictMode).host().toLower();
    if (host == QStringLiteral("localhost"))
        return true;
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    // Parsed once and then shared by all calls: the IPv4 private ranges, IPv4 link-local, IPv6
    // unique-local and IPv6 link-local.
    static const QList<QPair<QHostAddress, int>> privateRanges = {
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")),
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),
    };
    // An IPv4 address written in its IPv6 form counts as itself.
    bool isV4 = false;
    const QHostAddress plain(address.toIPv4Address(&isV4));
    const QHostAddress &checked = isV4 ? plain : address;
    if (checked.isLoopback())
        return true;
    for (const auto &range : privateRanges)
        if (checked.isInSubnet(range))
            return true;
    return false;
}
