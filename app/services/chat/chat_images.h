#pragma once

#include "ai_model.h"
#include "app_error.h"
#include "chat_history.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

class QImage;

// A picture that cannot be taken or sent. The message names the file and
// why; `key` is the interface text key of the notice's summary and `summary`
// the same summary in English.
class ImageError : public AppError {
public:
    ImageError(const QString &key, const QString &summary, const QString &message)
        : AppError(message)
        , m_key(key)
        , m_summary(summary) {}
    const QString &key() const { return m_key; }
    const QString &summary() const { return m_summary; }

private:
    QString m_key;
    QString m_summary;
};

// The pictures of messages: files in the images folder, named by the hash of
// their bytes (the same picture twice is one file), PNG, JPEG, WebP or GIF by
// content, at most kMaxBytes. The store functions return the file name
// relative to the folder and throw ImageError when the picture is refused or
// cannot be written.
namespace ChatImages {

inline constexpr qint64 kMaxBytes = 20 * 1024 * 1024;

// The most a provider takes per picture; larger ones are scaled down to fit.
struct Limits {
    int longEdge;    // pixels
    qint64 maxBytes; // of the picture's bytes before base64
};
Limits limitsFor(ModelType type);

QString folder();
// The accepted kinds as file name patterns for a file dialog ("*.png *.jpg …").
QString filePatterns();
QString storeFile(const QString &path);
QString storeBytes(const QByteArray &bytes);
// A pasted picture, kept as PNG.
QString storeImage(const QImage &image);
// "file:///…/images/<name>", for thumbnails.
QUrl fileUrl(const QString &fileName);

// A stored picture as a request carries it, scaled down when it is over
// `limits`. Throws ImageError when the file is missing, unreadable or no
// longer a picture. Reads and decodes: call it off the window's thread.
HistoryImage payload(const QString &fileName, const Limits &limits);

// The entries' "images" (file names) and the question's, made ready to send.
struct Prepared {
    ChatHistory history;
    HistoryImages images;
};
Prepared prepare(ChatHistory history, const QStringList &questionImages, const Limits &limits);
bool anyImages(const ChatHistory &history, const QStringList &questionImages);

} // namespace ChatImages
