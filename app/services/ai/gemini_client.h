#pragma once

#include "ai_model.h"
#include "chat_history.h"
#include "json_array_decoder.h"
#include "json_view.h"
#include "reply_stream.h"
#include "stream_event.h"

#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>

class QNetworkAccessManager;

// Client of the Gemini API, fixed to one key and base address. Requests
// travel over the caller's network manager, so connections end with the chat
// that made them.
class GeminiClient {
public:
    GeminiClient(QString apiKey, QString baseUrl);

    const QString &apiKey() const { return m_apiKey; }
    const QString &baseUrl() const { return m_baseUrl; }

    // Streams a reply from the model `modelId` ("models/…" or a bare id).
    ReplyStream *streamGenerateContent(QNetworkAccessManager *network, const QString &modelId,
                                       const QByteArray &body, QObject *parent) const;

    // "models/" + the id, unless the id already names the collection.
    static QString modelName(const QString &modelId);
    // The base address with an API version: kept when its path already ends
    // in one ("/v1", "/v1beta"), else with the segment "v1beta" added.
    static QString versionedBase(const QString &baseUrl);
    // The key goes in the query; an empty key is left out.
    static QUrl streamUrl(const QString &baseUrl, const QString &modelId, const QString &apiKey);
    static QUrl modelListUrl(const QString &baseUrl, const QString &apiKey,
                             const QString &pageToken);
    // One page of the model list ("" for the first), as one JSON document.
    ReplyStream *listModels(QNetworkAccessManager *network, const QString &pageToken,
                            QObject *parent) const;

    static nlohmann::ordered_json generateContentBody(const AIModel &model, const QString &text,
                                                      const ChatHistory &history,
                                                      const HistoryImages &images = {});

private:
    QString m_apiKey;
    QString m_baseUrl;
};

// Reads the streamed JSON array of responses: the text of every part of the
// first candidate of each, in order (reasoning for a thought part), and the
// token counts, up to the array's closing "]" that ends the reply. An element
// that is not JSON or has an "error" object fails the reply, and so does a
// file or inline data part, after the parts before it; a part of another kind
// is skipped.
class GeminiStreamDecoder : public StreamDecoder {
public:
    void feed(std::string_view bytes, std::vector<StreamEvent> &out) override;
    void finish(std::vector<StreamEvent> &out) override;

private:
    void onElement(std::string_view element, std::vector<StreamEvent> &out);
    void readPart(const JsonView::Value &part, std::vector<StreamEvent> &out);

    JsonArrayDecoder m_array;
    JsonView m_json;
    bool m_finishReasonRead = false;
};
