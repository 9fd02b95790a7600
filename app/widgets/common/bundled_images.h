#pragma once

#include <QQuickImageProvider>

// The app's own pictures (":/assets/…"), as "image://bundled/<path under
// assets>". Each is read in the format its name gives: an Image reading a
// file itself makes Qt load every image-format plugin it has, megabytes and
// milliseconds at start for the one PNG logo in the first frame.
class BundledImages : public QQuickImageProvider {
public:
    BundledImages();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
