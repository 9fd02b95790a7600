/*
 * Accepts, stores and prepares the pictures of chat messages. The store functions check the size
 * and the format read from the content. They then write the bytes under their SHA-256 hex name in
 * the images folder, skipping the write when a file of that name and size is already there.
 * payload() reads a stored picture back for a request and re-encodes it smaller when it exceeds a
 * provider's limits. prepare() swaps the file names in history entries and in the question for
 * such payloads. Every refusal is thrown as an ImageError built by refused().
 */
#include "chat_images.h"

#include "common_util.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace ChatImages {

namespace {

enum class Refusal { TooLarge, WrongType, Unreadable, NotSaved };

// Maps each reason to its notice key and English summary; NotSaved falls through to the final
// return, so every path returns a value.
ImageError refused(Refusal why, const QString &message) {
    switch (why) {
    case Refusal::TooLarge:
        return {QStringLiteral("notice.image.too_large"),
                QStringLiteral("The picture is larger than 20 MB and was not attached."), message};
    case Refusal::WrongType:
        return {QStringLiteral("notice.image.wrong_type"),
                QStringLiteral("Only PNG, JPEG, WebP and GIF pictures can be attached."), message};
    case Refusal::Unreadable:
        return {QStringLiteral("notice.image.unreadable"),
                QStringLiteral("The picture could not be read."), message};
    case Refusal::NotSaved:
        break;
    }
    return {QStringLiteral("notice.image.not_saved"),
            QStringLiteral("The picture could not be saved."), message};
}

struct Format {
    QByteArray name; // as Qt's image reader calls it
    QString mimeType;
    QString suffix;
    QStringList fileSuffixes; // what files of it are usually called
};

// Built once on first use; the list order is the order of the file dialog's patterns, and `name`
// is compared with QImageReader's format() text.
const QList<Format> &acceptedFormats() {
    static const QList<Format> formats = {
        {"png", QStringLiteral("image/png"), QStringLiteral("png"), {QStringLiteral("png")}},
        {"jpeg",
         QStringLiteral("image/jpeg"),
         QStringLiteral("jpg"),
         {QStringLiteral("jpg"), QStringLiteral("jpeg")}},
        {"webp", QStringLiteral("image/webp"), QStringLiteral("webp"), {QStringLiteral("webp")}},
        {"gif", QStringLiteral("image/gif"), QStringLiteral("gif"), {QStringLiteral("gif")}},
    };
    return formats;
}

// The format the bytes are in, whatever a file name says; none when they are
// not a picture of an accepted kind (or not a picture at all).
std::optional<Format> formatOf(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format comes only from the bytes. A kind counts as accepted only if the reader can also
    // read a valid size, so bytes that merely start like a PNG are refused.
    reader.setDecideFormatFromContent(true);
    const QByteArray name = reader.format();
    for (const Format &format : acceptedFormats())
        if (format.name == name && reader.size().isValid())
            return format;
    return std::nullopt;
}

QString megabytes(qint64 bytes) {
    // Mebibytes with one decimal: 31457280 bytes give "30.0 MB".
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
}

ImageError tooLarge(const QString &what, qint64 bytes) {
    return refused(Refusal::TooLarge,
                   QStringLiteral("%1 is %2, more than the 20 MB a picture may have")
                       .arg(what, megabytes(bytes)));
}

Format checkedFormat(const QByteArray &bytes, const QString &what) {
    // The size is checked first, so oversized bytes are never parsed.
    if (bytes.size() > kMaxBytes)
        throw tooLarge(what, bytes.size());
    const std::optional<Format> format = formatOf(bytes);
    if (!format)
        throw refused(Refusal::WrongType,
                      QStringLiteral("%1 is not a PNG, JPEG, WebP or GIF picture").arg(what));
    return *format;
}

QString store(const QByteArray &bytes, const QString &what) {
    const QString suffix = checkedFormat(bytes, what).suffix;
    // Naming by the hash gives equal bytes the same name, so storing one picture twice reuses one
    // file.
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) +
        u'.' + suffix;
    const QString base = folder();
    if (base.isEmpty())
        throw refused(Refusal::NotSaved,
                      QStringLiteral("There is no documents folder to keep pictures in"));
    const QString path = QDir(base).filePath(name);
    // A file of that name and the same size is taken as this picture stored before; a missing file
    // reports size 0, and empty bytes never pass checkedFormat.
    if (QFileInfo(path).size() == bytes.size())
        return name; // the same picture, kept before
    QString error;
    if (!QDir().mkpath(base))
        error = QStringLiteral("cannot make the folder ") + base;
    else
        error = CommonUtil::replaceFile(path, bytes);
    if (!error.isEmpty())
        throw refused(Refusal::NotSaved,
                      QStringLiteral("%1 could not be saved: %2").arg(what, error));
    return name;
}

QString quoted(const QString &name) {
    return u'"' + name + u'"';
}

// The picture re-encoded: PNG keeps transparency, JPEG makes photographs small.
QByteArray encoded(const QImage &image, const char *format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

} // namespace

Limits limitsFor(ModelType type) {
    // Per picture, as the providers document them. Anthropic and Qwen count
    // the base64 text, which is 4/3 of the bytes; Workers AI's vision models
    // see 560-pixel tiles, at most two a side.
    switch (type) {
    case ModelType::claude:
        // Claude takes 5 MB of base64 text, which is 3932160 bytes before encoding.
        return {1568, 5LL * 1024 * 1024 * 3 / 4};
    case ModelType::qwen:
        return {2048, 10LL * 1024 * 1024 * 3 / 4};
    case ModelType::gemini:
        return {2048, 20LL * 1024 * 1024 * 3 / 4};
    case ModelType::cloudflare:
        return {1120, 5LL * 1024 * 1024 * 3 / 4};
    case ModelType::openai:
    case ModelType::deepseek:
    case ModelType::openrouter:
        break;
    }
    // Every model type not listed above gets a 2048-pixel edge and the full 20 MB of bytes.
    return {2048, 20LL * 1024 * 1024};
}

QString filePatterns() {
    QStringList patterns;
    for (const Format &format : acceptedFormats())
        for (const QString &suffix : format.fileSuffixes)
            patterns << QStringLiteral("*.") + suffix;
    return patterns.join(u' ');
}

QString folder() {
    return CommonUtil::imagesFolder();
}

QString storeFile(const QString &path) {
    const QString what = quoted(QFileInfo(path).fileName());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw refused(Refusal::Unreadable,
                      QStringLiteral("%1 cannot be read: %2").arg(what, file.errorString()));
    // The size is checked on the open file before readAll(), so an oversized file is never loaded
    // into memory.
    if (file.size() > kMaxBytes)
        throw tooLarge(what, file.size());
    return store(file.readAll(), what);
}

QString storeBytes(const QByteArray &bytes) {
    return store(bytes, QStringLiteral("The picture"));
}

QString storeImage(const QImage &image) {
    return store(encoded(image, "png"), QStringLiteral("The pasted picture"));
}

QUrl fileUrl(const QString &fileName) {
    return QUrl::fromLocalFile(QDir(folder()).filePath(fileName));
}

HistoryImage payload(const QString &fileName, const Limits &limits) {
    const QString what = quoted(fileName);
    QFile file(QDir(folder()).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw refused(Refusal::Unreadable,
                      QStringLiteral("The picture %1 of this message cannot be read: %2")
                          .arg(what, file.errorString()));
    QByteArray bytes = file.readAll();
    const Format format = checkedFormat(bytes, what);
    const QImage image = QImage::fromData(bytes, format.name.constData());
    if (image.isNull())
        throw refused(Refusal::Unreadable,
                      QStringLiteral("The picture %1 cannot be decoded").arg(what));
    const int longEdge = std::max(image.width(), image.height());
    // Within both limits, the stored bytes go as they are, in their own format.
    if (longEdge <= limits.longEdge && bytes.size() <= limits.maxBytes)
        return {format.mimeType, std::move(bytes)};

    const bool alpha = image.hasAlphaChannel();
    // Transparency decides the output: PNG keeps the alpha channel, while opaque pictures become
    // JPEG at quality 85.
    const char *outFormat = alpha ? "png" : "jpeg";
    const QString mimeType = alpha ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
    // Smaller until it fits: a picture that is within the edge but too many
    // bytes (a noisy PNG) loses a quarter of its edge each time.
    int edge = std::min(longEdge, limits.longEdge);
    // A 4000-pixel photo with a 2048 limit is tried at 2048, then at 1536, 1152 and so on. At 64
    // pixels or less the result is returned whatever its size, which ends the loop.
    while (true) {
        const QImage scaled = edge < longEdge ? image.scaled(edge, edge, Qt::KeepAspectRatio,
                                                             Qt::SmoothTransformation)
                                              : image;
        QByteArray out = encoded(scaled, outFormat, alpha ? -1 : 85);
        if (out.size() <= limits.maxBytes || edge <= 64)
            return {mimeType, std::move(out)};
        edge = edge * 3 / 4;
    }
}

bool anyImages(const ChatHistory &history, const QStringList &questionImages) {
    if (!questionImages.isEmpty())
        return true;
    // An entry that has an "images" key counts even when its list is empty.
    return std::any_of(history.cbegin(), history.cend(), [](const QVariantMap &entry) {
        return entry.contains(QStringLiteral("images"));
    });
}

Prepared prepare(ChatHistory history, const QStringList &questionImages, const Limits &limits) {
    const auto payloads = [&limits](const QStringList &names) {
        HistoryImages images;
        for (const QString &name : names)
            images.append(payload(name, limits));
        return images;
    };
    // Each entry's "images" is replaced in place on the copy received here. One unreadable picture
    // throws and abandons the whole prepare.
    for (QVariantMap &entry : history) {
        const auto it = entry.find(QStringLiteral("images"));
        if (it != entry.end())
            *it = QVariant::fromValue(payloads(it->toStringList()));
    }
    return {std::move(history), payloads(questionImages)};
}

} // namespace ChatImages
