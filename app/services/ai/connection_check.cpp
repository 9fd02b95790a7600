/*
 * Runs one short check against a model: start() hands a copy of the model to the owned
 * AllAIService, with a small token limit and no thinking, and listens to the returned stream.
 * Pieces gather in m_answer until the stream ends or fails. A setup error becomes a failing
 * stream, so both paths report through the same two signals.
 */
#include "connection_check.h"

#include "app_error.h"
#include "common_util.h"

ConnectionCheck::ConnectionCheck(QObject *parent)
    : QObject(parent) {}

void ConnectionCheck::start(const AIModel &model) {
    // A running check is dropped first and the answer cleared, so the new check starts from empty
    // text.
    cancel();
    m_answer.clear();
    AIModel probe = model;
    probe.maxTokens = kMaxTokens;
    probe.thinkingBudget = 0;
    // Failures are told under the model's name, which a new model may not have yet.
    if (probe.productName.isEmpty())
        probe.productName = probe.modelId;
    ReplyStream *stream = nullptr;
    try {
        m_service.setAIModel(probe, CommonUtil::getPlatform(), CommonUtil::getAppVersion());
        stream = m_service.chatStream(kPrompt, {});
    } catch (const AppError &e) {
        stream = ReplyStream::failing(e.message(), this);
    }
    m_stream = stream;
    connect(stream, &ReplyStream::pieceReceived, this,
            [this](const QString &piece) { m_answer += piece; });
    connect(stream, &ReplyStream::ended, this, [this, stream] {
        m_stream = nullptr;
        stream->deleteLater();
        emit answered(m_answer.trimmed());
    });
    connect(stream, &ReplyStream::failed, this, [this, stream](const QString &error) {
        m_stream = nullptr;
        stream->deleteLater();
        emit failed(error);
    });
}

void ConnectionCheck::cancel() {
    if (ReplyStream *stream = m_stream) {
        m_stream = nullptr;
        stream->cancel();
        stream->deleteLater();
    }
}
