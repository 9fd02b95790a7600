#pragma once

#include "ai_model.h"
#include "all_ai_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// One model a provider offers.
struct ListedModel {
    QString id;   // what requests name the model by
    QString name; // for people; the id when the provider gives none
    bool vision = false;

    bool operator==(const ListedModel &) const = default;
};

// Lists the models a provider offers at a model's address with its key,
// through the same client (and relay) its chats use, following the pages of
// the list. One fetch at a time; a new one cancels the running one.
class ModelCatalog : public QObject {
    Q_OBJECT
public:
    // A list is read at most this many pages deep; a longer one is cut there.
    static constexpr int kMaxPages = 50;

    struct Page {
        QList<ListedModel> models;
        QString next; // the cursor of the next page; "" after the last
    };
    // Reads page `pageNumber` (from 1) of a list in `type`'s format; throws
    // AppError when the document is not such a list.
    static Page readPage(ModelType type, const QByteArray &document, int pageNumber);

    explicit ModelCatalog(QObject *parent = nullptr);

    // Ends with listed() or failed() ("Cannot list the models: " and why).
    void fetch(const AIModel &model);
    // Stops a running fetch; no signal follows.
    void cancel();
    bool isRunning() const { return !m_stream.isNull(); }

signals:
    void listed(const QList<ListedModel> &models);
    void failed(const QString &error);

private:
    void requestPage(const QString &cursor);
    void onDocument(const QString &document);
    void fail(const QString &error);

    AllAIService m_service;
    QPointer<ReplyStream> m_stream;
    ModelType m_type = ModelType::openai;
    QList<ListedModel> m_models;
    int m_pages = 0;
    QString m_cursor;
};
