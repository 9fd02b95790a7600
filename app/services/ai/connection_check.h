#pragma once

#include "ai_model.h"
#include "all_ai_service.h"

#include <QObject>
#include <QPointer>
#include <QString>

// Sends one short request to a model through the chat path, before the model
// is saved: its answer, or the exact failure (status, the provider's message,
// which time-out). One check at a time; a new one cancels the running one.
class ConnectionCheck : public QObject {
    Q_OBJECT
public:
    // The request: one word, an answer of a few tokens, no thinking.
    static inline const QString kPrompt = QStringLiteral("Hi");
    static constexpr qint64 kMaxTokens = 16;

    explicit ConnectionCheck(QObject *parent = nullptr);

    // Ends with answered() (the text so far, trimmed) or failed().
    void start(const AIModel &model);
    // Stops a running check; no signal follows.
    void cancel();
    bool isRunning() const { return !m_stream.isNull(); }

signals:
    void answered(const QString &text);
    void failed(const QString &error);

private:
    AllAIService m_service;
    QPointer<ReplyStream> m_stream;
    QString m_answer;
};
