/*
 * Turns a chosen AI model into a configured provider client and hands out reply streams for chat
 * and model-list requests. `setAIModel` leads to `_initAIModel`, which works out the base URL and
 * key (routing relayed models through the relay address) and then calls `buildClient` to create
 * the one client for that model type. A relay problem is stored in `m_setupError` instead of being
 * thrown. `chatRequest` builds the provider's request body and turns an `AppError` into the
 * request's error. `chatStream` and `modelListStream` never return null: a missing model, a failed
 * setup, a missing client or a bad body each yields a failing stream. All clients share one
 * network manager, and streams are created with this service as their parent.
 */
#include "all_ai_service.h"

#include "ai_logging.h"
#include "anthropic_client.h"
#include "app_error.h"
#include "app_setting.h"
#include "build_settings.h"
#include "common_util.h"
#include "gemini_client.h"
#include "json_text.h"
#include "openai_client.h"
#include "qwen_service.h"
#include "relay_identity.h"
#include "text_chat_model.h"
#include "url_join.h"

#include <QNetworkAccessManager>
#include <QUrl>

namespace {
// Why `relay` cannot carry requests, or "" when it can.
QString relayProblem(const QString &relay) {
    // The returned text becomes `m_setupError`, which every later stream reports until setup
    // succeeds.
    if (relay.isEmpty())
        return QStringLiteral("No relay server is configured: models without their own API key "
                              "need a relay address (setting \"proxy_urls\")");
    const QUrl url(relay, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")))
        return QStringLiteral("The relay server address \"%1\" is not an absolute http(s) address")
            .arg(relay);
    return QString();
}
} // namespace

// The network manager is owned by a `unique_ptr`, not by a QObject parent, which is why the
// destructor deletes the streams explicitly.
AllAIService::AllAIService(QObject *parent)
    : QObject(parent)
    , m_network(std::make_unique<QNetworkAccessManager>()) {}

AllAIService::~AllAIService() {
    // Streams hold replies of the network manager: they go first.
    qDeleteAll(findChildren<ReplyStream *>(Qt::FindDirectChildrenOnly));
}

QString AllAIService::madeUrlFromTwoPath(const QString &base, const QString &path) {
    return joinUrlPath(base, path);
}

void AllAIService::setRetryWait(HttpReplyStream::RetryWait wait) {
    // An empty function restores the default, so `m_retryWait` always holds something callable.
    m_retryWait = wait ? std::move(wait) : &HttpReplyStream::defaultRetryWait;
}

void AllAIService::setAIModel(const AIModel &model, const QString &platform,
                              const QString &appVersion) {
    // The rebuild is skipped only for the same model after a successful setup. A failed setup is
    // retried on every call, for example once a relay address has been configured.
    if (m_model && *m_model == model && m_setupError.isEmpty())
        return;
    _initAIModel(model, platform, appVersion);
}

void AllAIService::_initAIModel(const AIModel &model, const QString &platform,
                                const QString &appVersion) {
    // The setup error and the base URL are cleared first, so an early return cannot leave the
    // previous model's values behind.
    m_model = model;
    m_setupError.clear();
    m_requestBaseUrl.clear();
    QString key = model.apiKey;
    QString baseUrl = model.baseUrl;
    const QString userId = RelayIdentity::getUserId();
    const QString deviceId = RelayIdentity::getDeviceId();
    const QString relay = CommonUtil::getProxyUrl();

    if (model.isRelayed()) {
        if (const QString problem = relayProblem(relay); !problem.isEmpty()) {
            qCWarning(lcAi).noquote() << problem;
            m_setupError = problem;
            return;
        }
        const QUrl modelUrl(model.baseUrl);
        if (!modelUrl.isValid())
            throw AppError(QStringLiteral("Invalid base URL \"%1\": %2")
                               .arg(model.baseUrl, modelUrl.errorString()));
        QString head = relay;
        if (head.endsWith(u'/'))
            head.chop(1);
        // The token is taken from the time of setup, so the relayed URL keeps that day's token
        // until the model is set up again.
        const QString token =
            RelayIdentity::clientToken(userId, deviceId, QDateTime::currentDateTimeUtc());
        const QString joined = head + u'/' + modelUrl.host() + u'/' + userId + u'/' + deviceId +
                               u'/' + token + u'/' + platform + u'/' + appVersion;
        baseUrl = madeUrlFromTwoPath(joined, modelUrl.path(QUrl::FullyEncoded));
        // Through the relay, the device id takes the place of the API key, and the model's own key
        // is not given to the client.
        key = deviceId;
    }
    m_requestBaseUrl = baseUrl;
    try {
        buildClient(model, key, baseUrl);
    } catch (...) {
        // A client left from an earlier model of this kind must not answer for this one.
        dropClientOf(model.type);
        throw;
    }
}

void AllAIService::buildClient(const AIModel &model, const QString &key, const QString &baseUrl) {
    switch (model.type) {
    case ModelType::claude:
        _claudeclient = std::make_unique<AnthropicClient>(m_network.get(), key, baseUrl);
        break;
    case ModelType::qwen: {
        // The compatible-mode path is passed only when the base is the provider's default root; a
        // custom or relayed base gets an empty path.
        const QString endpointPath = model.baseUrl == providerApiRoot(ModelType::qwen)
                                         ? QStringLiteral("/compatible-mode/v1/chat/completions")
                                         : QString();
        _qwenService = std::make_unique<QwenService>(m_network.get(), key, baseUrl, endpointPath);
        break;
    }
    case ModelType::gemini:
        _geminiClient = std::make_unique<GeminiClient>(key, baseUrl);
        break;
    case ModelType::cloudflare: {
        // The relay carries built-in models only, under the configured account.
        const QString accountId = !model.isRelayed() && !model.accountId.isEmpty()
                                      ? model.accountId
                                      : AppSetting::getUserStringConfig(
                                            QStringLiteral("cloudflarePathID"),
                                            QString::fromUtf8(BuildSettings::cloudflareAccountId));
        _cloudflarechat =
            std::make_unique<TextChatModel>(m_network.get(), accountId, key, baseUrl,
                                            model.maxTokens, model.modelId, model.temperature);
        break;
    }
    case ModelType::openai:
    case ModelType::deepseek:
    case ModelType::openrouter:
        _client = std::make_unique<OpenAIClient>(m_network.get(), key, baseUrl);
        break;
    }
}

void AllAIService::dropClientOf(ModelType type) {
    switch (type) {
    case ModelType::claude:
        _claudeclient.reset();
        break;
    case ModelType::qwen:
        _qwenService.reset();
        break;
    case ModelType::cloudflare:
        _cloudflarechat.reset();
        break;
    case ModelType::gemini:
        _geminiClient.reset();
        break;
    case ModelType::openai:
    case ModelType::deepseek:
    case ModelType::openrouter:
        _client.reset();
        break;
    }
}

AllAIService::ChatRequest AllAIService::chatRequest(const AIModel &model, const QString &text,
                                                    const ChatHistory &history,
                                                    const HistoryImages &images) {
    // All `AppError`s are caught below, so a failure travels in the returned request's error
    // field. Cloudflare's body comes straight from `TextChatModel`, without `JsonText`.
    try {
        switch (model.type) {
        case ModelType::claude:
            return {
                JsonText::body(AnthropicClient::messageRequestBody(model, text, history, images)),
                {}};
        case ModelType::qwen:
            return {JsonText::body(QwenService::requestBody(model.modelId, text, history, images)),
                    {}};
        case ModelType::gemini:
            return {JsonText::body(GeminiClient::generateContentBody(model, text, history, images)),
                    {}};
        case ModelType::cloudflare:
            return {TextChatModel::requestBody(TextChatModel::readHistory(history), text, images,
                                               model.maxTokens, model.temperature),
                    {}};
        case ModelType::openai:
        case ModelType::deepseek:
        case ModelType::openrouter:
            break;
        }
        // The OpenAI-compatible types leave the switch and share this body builder.
        return {JsonText::body(OpenAIClient::chatRequestBody(model, text, history, images)), {}};
    } catch (const AppError &e) {
        return {{}, e.message()};
    }
}

ReplyStream *AllAIService::chatStream(const QString &text, const ChatHistory &history,
                                      const HistoryImages &images) {
    // Without a model, an empty request reaches the overload, which reports "not set".
    return chatStream(m_model ? chatRequest(*m_model, text, history, images) : ChatRequest());
}

ReplyStream *AllAIService::chatStream(const ChatRequest &request) {
    if (!m_model)
        return ReplyStream::failing(
            QStringLiteral("AI Model not set. Please call setAIModel first."), this);
    // A stored setup error takes the place of the provider's stream.
    ReplyStream *stream = m_setupError.isEmpty() ? providerChatStream(request)
                                                 : ReplyStream::failing(m_setupError, this);
    // The product-name prefix is added after the provider prefix that `providerChatStream` adds.
    stream->addFailurePrefix(QStringLiteral("Error in ") + m_model->productName +
                             QStringLiteral(" chat: "));
    return stream;
}

ReplyStream *AllAIService::providerChatStream(const ChatRequest &request) {
    // Each provider's client, its failure when it is missing, and the prefix of its failures.
    const auto send = [this, &request](bool ready, const char *missing, const char *prefix,
                                       auto post) {
        ReplyStream *stream = !ready ? ReplyStream::failing(QString::fromLatin1(missing), this)
                              : !request.error.isEmpty() ? ReplyStream::failing(request.error, this)
                                                         : post();
        stream->addFailurePrefix(QString::fromLatin1(prefix));
        return stream;
    };
    switch (m_model->type) {
    case ModelType::claude:
        return send(bool(_claudeclient), "Claude client is not initialized",
                    "Error communicating with Claude: ", [&] {
                        return _claudeclient->createMessageStream(request.body, m_retryWait, this);
                    });
    case ModelType::qwen:
        return send(bool(_qwenService), "Qwen service is not initialized",
                    "Error communicating with Qwen: ", [&] {
                        return _qwenService->chatStream(request.body, this);
                    });
    case ModelType::gemini:
        return send(bool(_geminiClient), "Gemini client is not configured",
                    "Error in Gemini-2.0-flash-thinking chat: ", [&] {
                        // Gemini gets the network manager on each call, unlike the other clients,
                        // which received it when they were built.
                        return _geminiClient->streamGenerateContent(
                            m_network.get(), m_model->modelId, request.body, this);
                    });
    case ModelType::cloudflare:
        return send(bool(_cloudflarechat), "Cloudflare chat is not initialized",
                    "Error communicating with Cloudflare: ", [&] {
                        return _cloudflarechat->postChat(request.body, this);
                    });
    case ModelType::openai:
    case ModelType::deepseek:
    case ModelType::openrouter:
        break;
    }
    return send(bool(_client), "OpenAI client is not initialized", "Error communicating: ", [&] {
        return _client->createChatCompletionStream(request.body, m_retryWait, this);
    });
}

ReplyStream *AllAIService::modelListStream(const QString &cursor) {
    if (!m_model)
        return ReplyStream::failing(
            QStringLiteral("AI Model not set. Please call setAIModel first."), this);
    if (!m_setupError.isEmpty())
        return ReplyStream::failing(m_setupError, this);
    const QString missing = QStringLiteral("The client of this model is not initialized");
    switch (m_model->type) {
    case ModelType::claude:
        return _claudeclient ? _claudeclient->createModelListStream(cursor, this)
                             : ReplyStream::failing(missing, this);
    case ModelType::qwen:
        return _qwenService ? _qwenService->modelListStream(this)
                            : ReplyStream::failing(missing, this);
    case ModelType::gemini:
        return _geminiClient ? _geminiClient->listModels(m_network.get(), cursor, this)
                             : ReplyStream::failing(missing, this);
    case ModelType::cloudflare:
        return _cloudflarechat
                   ? _cloudflarechat->modelSearchStream(cursor.isEmpty() ? 1 : cursor.toInt(), this)
                   : ReplyStream::failing(missing, this);
    case ModelType::openai:
    case ModelType::deepseek:
    case ModelType::openrouter:
        break;
    }
    // The OpenAI-compatible types share `_client`, so the model list comes from whichever of them
    // was set up last.
    return _client ? _client->createModelListStream(this) : ReplyStream::failing(missing, this);
}
