#include "model_catalog.h"

#include "app_error.h"
#include "common_util.h"
#include "json_text.h"
#include "json_view.h"
#include "text_chat_model.h"

namespace {
const QString kFailurePrefix = QStringLiteral("Cannot list the models: ");

bool holds(const JsonView::Value &array, std::string_view text) {
    for (std::size_t i = 0, count = array.size(); i < count; ++i)
        if (array[i].equals(text))
            return true;
    return false;
}

JsonView::Value requireArray(const JsonView::Value &value, const char *key) {
    if (!value.isArray())
        throw AppError(QStringLiteral("the answer is not a model list: no \"%1\" array")
                           .arg(QLatin1String(key)));
    return value;
}

ListedModel entryOf(QString id, const JsonView::Value &name, bool vision = false) {
    QString shown = name.toString();
    if (shown.isEmpty())
        shown = id;
    return {std::move(id), std::move(shown), vision};
}

// The models of a "data" array: each entry's "id", its name under `nameKey`,
// and whether "architecture"."input_modalities" takes images.
QList<ListedModel> readDataArray(const JsonView::Value &root, std::string_view nameKey) {
    QList<ListedModel> models;
    const JsonView::Value data = requireArray(root["data"], "data");
    for (std::size_t i = 0, count = data.size(); i < count; ++i) {
        const JsonView::Value entry = data[i];
        if (QString id = entry["id"].toString(); !id.isEmpty())
            models.append(entryOf(std::move(id), entry[nameKey],
                                  holds(entry["architecture"]["input_modalities"], "image")));
    }
    return models;
}

// {"data": [{"id", "display_name"}], "has_more", "last_id"}.
ModelCatalog::Page readAnthropicList(const JsonView::Value &root) {
    ModelCatalog::Page page{readDataArray(root, "display_name"), QString()};
    if (root["has_more"].isTrue())
        page.next = root["last_id"].toString();
    return page;
}

// {"models": [{"name": "models/…", "displayName", "supportedGenerationMethods"}],
// "nextPageToken"}; an empty list may leave "models" out. Only models that
// answer chats are kept.
ModelCatalog::Page readGeminiList(const JsonView::Value &root) {
    ModelCatalog::Page page;
    const JsonView::Value models = root["models"];
    if (!models.isMissing())
        requireArray(models, "models");
    for (std::size_t i = 0, count = models.size(); i < count; ++i) {
        const JsonView::Value entry = models[i];
        QString id = entry["name"].toString();
        if (id.startsWith(QStringLiteral("models/")))
            id.remove(0, 7);
        if (!id.isEmpty() && holds(entry["supportedGenerationMethods"], "generateContent"))
            page.models.append(entryOf(std::move(id), entry["displayName"]));
    }
    page.next = root["nextPageToken"].toString();
    return page;
}

// {"success", "errors", "result": [{"name": "@cf/…"}], "result_info": {"total_count"}?}.
ModelCatalog::Page readWorkersAiList(const JsonView::Value &root, int pageNumber) {
    ModelCatalog::Page page;
    if (const JsonView::Value success = root["success"]; !success.isAbsent() && !success.isTrue()) {
        const JsonView::Value errors = root["errors"];
        throw AppError(errors.size() > 0 ? JsonText::errorMessage(errors[0])
                                         : QStringLiteral("the search did not succeed"));
    }
    const JsonView::Value result = requireArray(root["result"], "result");
    for (std::size_t i = 0, count = result.size(); i < count; ++i) {
        QString id = result[i]["name"].toString();
        if (!id.isEmpty())
            page.models.append({id, id.section(u'/', -1), false});
    }
    const std::optional<qint64> total = root["result_info"]["total_count"].toInteger();
    const qint64 seen = qint64(pageNumber) * TextChatModel::kModelSearchPageSize;
    const bool more =
        total ? seen < *total : result.size() == std::size_t(TextChatModel::kModelSearchPageSize);
    if (more)
        page.next = QString::number(pageNumber + 1);
    return page;
}
} // namespace

ModelCatalog::Page ModelCatalog::readPage(ModelType type, const QByteArray &document,
                                          int pageNumber) {
    JsonView json;
    if (!json.parse(std::string_view(document.constData(), size_t(document.size()))))
        throw AppError(QStringLiteral("the answer is not JSON: ") + json.error());
    const JsonView::Value root = json.root();
    if (!root.isObject())
        throw AppError(QStringLiteral("the answer is not a model list: not a JSON object"));
    switch (type) {
    case ModelType::claude:
        return readAnthropicList(root);
    case ModelType::gemini:
        return readGeminiList(root);
    case ModelType::cloudflare:
        return readWorkersAiList(root, pageNumber);
    case ModelType::openai:
    case ModelType::qwen:
    case ModelType::deepseek:
    case ModelType::openrouter:
        break;
    }
    // OpenRouter's entries also carry "name" and "architecture".
    return {readDataArray(root, "name"), QString()};
}

ModelCatalog::ModelCatalog(QObject *parent)
    : QObject(parent) {}

void ModelCatalog::fetch(const AIModel &model) {
    cancel();
    m_type = model.type;
    m_models.clear();
    m_pages = 0;
    m_cursor.clear();
    try {
        m_service.setAIModel(model, CommonUtil::getPlatform(), CommonUtil::getAppVersion());
    } catch (const AppError &e) {
        // Said once the caller has connected, as a failing stream would.
        m_stream = ReplyStream::failing(e.message(), this);
        connect(m_stream, &ReplyStream::failed, this, &ModelCatalog::fail);
        return;
    }
    requestPage(QString());
}

void ModelCatalog::cancel() {
    if (ReplyStream *stream = m_stream) {
        m_stream = nullptr;
        stream->cancel();
        stream->deleteLater();
    }
}

void ModelCatalog::requestPage(const QString &cursor) {
    m_cursor = cursor;
    ReplyStream *stream = m_service.modelListStream(cursor);
    m_stream = stream;
    auto document = std::make_shared<QString>();
    connect(stream, &ReplyStream::pieceReceived, this,
            [document](const QString &piece) { document->append(piece); });
    connect(stream, &ReplyStream::failed, this, &ModelCatalog::fail);
    connect(stream, &ReplyStream::ended, this, [this, stream, document] {
        stream->deleteLater();
        m_stream = nullptr;
        onDocument(*document);
    });
}

void ModelCatalog::onDocument(const QString &document) {
    Page page;
    try {
        page = readPage(m_type, document.toUtf8(), ++m_pages);
    } catch (const AppError &e) {
        return fail(e.message());
    }
    m_models += page.models;
    // A server that hands out the same cursor again would lead round in circles.
    if (!page.next.isEmpty() && page.next != m_cursor && m_pages < kMaxPages)
        return requestPage(page.next);
    emit listed(m_models);
}

void ModelCatalog::fail(const QString &error) {
    if (ReplyStream *stream = m_stream) {
        m_stream = nullptr;
        stream->deleteLater();
    }
    emit failed(kFailurePrefix + error);
}
