#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>
#include <QSize>

// A picture of `size` encoded as `format` ("png", "jpeg"…): a gradient, half
// transparent when `alpha`.
inline QByteArray imageBytes(QSize size, const char *format, bool alpha = false) {
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(
                x, y,
                qRgba(x * 255 / size.width(), y * 255 / size.height(), 90, alpha ? 128 : 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 1×1 GIF, written out: Qt reads GIF but cannot write it.
inline QByteArray tinyGif() {
    static const char bytes[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                                "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00"
                                "\x01\x00\x00\x02\x02D\x01\x00;";
    return QByteArray(bytes, sizeof bytes - 1);
}

// A PNG of random pixels: large for its size, whatever the encoder does.
inline QByteArray noiseImageBytes(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}
