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

TextChatModel::Conversation TextChatModel::readHistory(const ChatHistory &history) {
    Conversation conversation;
    conversation.messages.reserve(history.size());
    for (const QVariantMap &entry : history) {
        conversation.messages.append(ChatMessage::fromJson(entry));
        if (const HistoryImages pictures = historyImages(entry); !pictures.isEmpty())
            conversation.image = pictures.last();
    }
    return conversation;
}

QByteArray TextChatModel::requestBody(const Conversation &conversation, const QString &text,
                                      const HistoryImages &images, qint64 maxTokens,
                                      double temperature) {
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const ChatMessage &message : conversation.messages)
        messages.push_back(message.toJson());
    messages.push_back(ChatMessage{Role::user, text}.toJson());
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["messages"] = std::move(messages);
    const std::optional<HistoryImage> image =
        images.isEmpty() ? conversation.image : std::optional(images.last());
    if (image) {
        nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
        for (const char byte : image->data)
            bytes.push_back(quint8(byte));
        body["image"] = std::move(bytes);
    }
    body["max_tokens"] = maxTokens;
    body["temperature"] = temperature;
    body["stream"] = true;
    return JsonText::body(body);
}

void TextChatModel::loadMessages(const ChatHistory &list) {
    m_conversation = readHistory(list);
}

ReplyStream *TextChatModel::postChat(const QByteArray &body, QObject *parent) const {
    ReplyStream *stream =
        m_networkService.postStream(joinUrlPath(m_baseUrl, m_model), m_apiKey, body, parent);
    stream->addFailurePrefix(QStringLiteral("Error in chat stream: "));
    return stream;
}

ReplyStream *TextChatModel::chatStream(const QString &text, const HistoryImages &images,
                                       QObject *parent) {
    ReplyStream *stream =
        postChat(requestBody(m_conversation, text, images, m_maxTokens, m_temperature), parent);
    m_conversation.messages.append({Role::user, text});
    if (!images.isEmpty())
        m_conversation.image = images.last();
    auto collected = std::make_shared<QString>();
    connect(stream, &ReplyStream::pieceReceived, this,
            [collected](const QString &piece) { collected->append(piece); });
    connect(stream, &ReplyStream::ended, this, [this, collected] {
        m_conversation.messages.append({Role::assistant, *collected});
    });
    return stream;
}
