#include "json_document_request.h"

#include "http_reply_stream.h"
#include "json_text.h"

#include <QStringDecoder>

namespace {
// How much of an error body that is not JSON the failure text shows.
constexpr qsizetype kShownBytes = 300;

// Gathers the whole body; the reader parses it once it is complete.
class WholeBodyDecoder : public StreamDecoder {
public:
    void feed(std::string_view bytes, std::vector<StreamEvent> &) override { m_body += bytes; }
    void finish(std::vector<StreamEvent> &out) override {
        out.push_back(StreamEvent::piece(JsonText::text(m_body)));
        stop(StreamEvent::done(), out);
    }

private:
    std::string m_body;
};
} // namespace

QString providerErrorMessage(const QByteArray &body) {
    JsonView json;
    if (json.parse(std::string_view(body.constData(), size_t(body.size())))) {
        const JsonView::Value root = json.root();
        if (const JsonView::Value error = root["error"]; !error.isAbsent())
            return JsonText::errorMessage(error);
        if (const JsonView::Value errors = root["errors"]; errors.size() > 0)
            return JsonText::errorMessage(errors[0]);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    return QString(utf8(body.left(kShownBytes))).simplified();
}

ReplyStream *requestJsonDocument(QNetworkAccessManager *network, const QNetworkRequest &request,
                                 const QString &secret, QObject *parent) {
    HttpReplyStream::Options options;
    options.get = true;
    options.secret = secret;
    options.statusFailure = [](int status, const QByteArray &body) {
        return QStringLiteral("HTTP status %1: %2").arg(status).arg(providerErrorMessage(body));
    };
    return new HttpReplyStream(network, request, QByteArray(), std::make_unique<WholeBodyDecoder>(),
                               std::move(options), parent);
}
