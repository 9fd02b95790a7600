#pragma once

#include "fake_http_server.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <mutex>
#include <optional>

// A loopback chat provider for the Qt Quick tests: it answers
// "/v1/chat/completions" with an OpenAI-style event stream scripted by the
// test (reasoning and token counts included), and installs models with keys
// of their own that point at it. It also gives QML the clipboard and an empty
// notebook store.
class FakeProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString baseUrl READ baseUrl CONSTANT)

public:
    explicit FakeProvider(QObject *parent = nullptr);
    ~FakeProvider() override;

    QString baseUrl() const { return m_server.baseUrl(); }

    // Makes these the only usable models (ids "flow-0", "flow-1", … named as
    // given) and the first one the default; restoreModels() undoes it.
    Q_INVOKABLE QStringList installModels(const QStringList &names);
    Q_INVOKABLE void restoreModels();

    // The next replies: the pieces as stream events, `pauseMs` before each.
    Q_INVOKABLE void serveReply(const QStringList &pieces, int pauseMs);
    // The next replies as a reasoning model streams them: the thinking pieces
    // ("reasoning_content"), then the answer pieces, `pauseMs` before each,
    // then a usage chunk with these counts (none when either is negative).
    Q_INVOKABLE void serveReasoningReply(const QStringList &reasoningPieces,
                                         const QStringList &answerPieces, int pauseMs,
                                         int inputTokens, int outputTokens);
    // The next replies: an error answer with this status and JSON body.
    Q_INVOKABLE void serveFailure(int status, const QString &jsonBody);
    Q_INVOKABLE int requestCount() const;
    // The path of every request so far, in order.
    Q_INVOKABLE QStringList requestedPaths() const;
    // The "model" field of the last request's body.
    Q_INVOKABLE QString lastRequestModel() const;
    // The text of the last request's leading system message ("" when none).
    Q_INVOKABLE QString lastRequestSystemMessage() const;
    // Clients that went away while a reply was still streaming.
    Q_INVOKABLE int clientDisconnects() const;

    // Image parts ("image_url" with a data address) in the last request's last message.
    Q_INVOKABLE int lastRequestImageCount() const;

    Q_INVOKABLE QString clipboardText() const;
    Q_INVOKABLE void setClipboardText(const QString &text);
    // A picture of one colour on the clipboard, as a program copying an image puts it.
    Q_INVOKABLE void setClipboardImage(int width, int height, const QString &color);

    // Removes every notebook file and makes the store forget them, as on a
    // first start; no page may be open.
    Q_INVOKABLE void freshStart();
    Q_INVOKABLE QStringList notebookNames() const;
    // Writes a file as another program would (folders made as needed).
    Q_INVOKABLE bool writeTextFile(const QString &path, const QString &text) const;
    // Writes a PNG of one colour into the temporary folder; its "file:" address
    // (empty when it could not be written).
    Q_INVOKABLE QUrl writePngFile(const QString &name, int width, int height,
                                  const QString &color) const;

private:
    FakeHttpServer m_server;
    mutable std::mutex m_mutex;
    FakeHttpServer::Reply m_reply;
    struct Saved {
        std::optional<QString> customModels;
        std::optional<QString> modelId;
    };
    std::optional<Saved> m_saved;
};
