/*
 * Serves the app's bundled images to QML by reading each one from the resource tree, in the format
 * named by its file suffix and scaled to fit the requested size when one is given.
 */
#include "bundled_images.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBundledImages, "verbisle.images")

BundledImages::BundledImages()
    : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage BundledImages::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    const QString path = QStringLiteral(":/assets/") + id;
    QImageReader reader(path, QFileInfo(id).suffix().toLatin1());
    // With detection off, the reader uses only the suffix's format, so a wrong suffix fails and
    // logs instead of probing other formats.
    reader.setAutoDetectImageFormat(false);
    const QSize full = reader.size();
    // The aspect ratio is kept: a 200x100 picture requested at 50x50 is read at 50x25.
    if (requestedSize.isValid() && full.isValid())
        reader.setScaledSize(full.scaled(requestedSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        qCWarning(lcBundledImages) << "cannot read" << path << reader.errorString();
    if (size)
        *size = image.size();
    return image;
}
