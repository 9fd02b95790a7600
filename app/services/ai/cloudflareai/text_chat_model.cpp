#include "text_chat_model.h"

#include "app_error.h"
#include "json_text.h"
#include "reply_stream.h"
#include "url_join.h"

#include <QUrlQuery>

#include <memory>

TextChatModel::TextChatModel(QNetworkAccessManager *network, const QString &accountId,
                             const QString &apiKey, const QString &baseUrl, qint64 maxTokens,
                             const QString &model, double temperature, QObject *parent)
    : QObject(parent)
    , m_accountId(accountId)
    , m_apiKey(apiKey)
    , m_model(model)
    , m_maxTokens(maxTokens)
    , m_temperature(temperature)
    , m_networkService(network) {
    if (accountId.trimmed().isEmpty())
        throw AppError(QStringLiteral("Account ID cannot be empty"));
    if (apiKey.trimmed().isEmpty())
        throw AppError(QStringLiteral("API Key cannot be empty"));
    m_accountUrl = joinUrlPath(baseUrl, QStringLiteral("/client/v4/accounts/") + accountId);
    m_baseUrl = joinUrlPath(m_accountUrl, QStringLiteral("/ai/run"));
}

QUrl TextChatModel::modelSearchUrl(int page) const {
    QUrl url(joinUrlPath(m_accountUrl, QStringLiteral("/ai/models/search")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("task"), QStringLiteral("Text Generation"));
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("per_page"), QString::number(kModelSearchPageSize));
    url.setQuery(query);
    return url;
}

ReplyStream *TextChatModel::modelSearchStream(int page, QObject *parent) const {
    return m_networkService.getDocument(modelSearchUrl(page).toString(QUrl::FullyEncoded), m_apiKey,
                                        parent);
}

void TextChatModel::loadMessages(const ChatHistory &list) {
    QList<ChatMessage> messages;
    messages.reserve(list.size());
    std::optional<HistoryImage> image;
    for (const QVariantMap &entry : list) {
        messages.append(ChatMessage::fromJson(entry));
        if (const HistoryImages pictures = historyImages(entry); !pictures.isEmpty())
            image = pictures.last();
    }
    m_messages = std::move(messages);
    m_image = std::move(image);
}

ReplyStream *TextChatModel::chatStream(const QString &text, const HistoryImages &images,
                                       QObject *parent) {
    m_messages.append({Role::user, text});
    if (!images.isEmpty())
        m_image = images.last();

    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const ChatMessage &message : std::as_const(m_messages))
        messages.push_back(message.toJson());
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["messages"] = std::move(messages);
    if (m_image) {
        nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
        for (const char byte : m_image->data)
            bytes.push_back(quint8(byte));
        body["image"] = std::move(bytes);
    }
    body["max_tokens"] = m_maxTokens;
    body["temperature"] = m_temperature;
    body["stream"] = true;

    ReplyStream *stream = m_networkService.postStream(joinUrlPath(m_baseUrl, m_model), m_apiKey,
                                                      JsonText::body(body), parent);
    stream->addFailurePrefix(QStringLiteral("Error in chat stream: "));
    auto collected = std::make_shared<QString>();
    connect(stream, &ReplyStream::pieceReceived, this,
            [collected](const QString &piece) { collected->append(piece); });
    connect(stream, &ReplyStream::ended, this, [this, collected] {
        m_messages.append({Role::assistant, *collected});
    });
    return stream;
}
