#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class CommonUtil {
public:
    // The machine's hardware UUID; the current time in milliseconds when the
    // system has none (not stored, so it may change between calls).
    static QString getDeviceId();
    static QString getAppVersion();
    // The platform the program really runs on: "macOS", "Linux" or "Windows".
    static QString getPlatform();
    static QString getSupportFilePathDir();
    // The folder "images" in the user's documents folder ("" when there is
    // none): where messages' pictures are kept and Markdown finds local images.
    static QString imagesFolder();
    // A version 4 UUID as 32 lowercase hexadecimal digits.
    static QString generateCompactUuid();
    // The relay base address chosen for this installation ("" when none).
    static QString getProxyUrl();
    // False when OpenGL can only be drawn by the processor: on Linux no GPU
    // device node under deviceFolder, or software GL asked for.
    static bool hasGraphicsDevice(const QString &deviceFolder = QStringLiteral("/dev"));
    // The name under which damaged data is kept aside: `base`, "." and the UTC
    // time (settings.json.corrupt.20250301T102030.123Z), followed by "-2",
    // "-3"… while `taken` says that name is in use, so nothing kept is replaced.
    // Replaces the file at `path` with `bytes` in one step, so that a reader
    // finds the old file or the new one, never a part. Returns why it could
    // not, empty on success. (Qt's QSaveFile alone commits a file cut short by
    // a full disk: its commit does not check the last flush.)
    static QString replaceFile(const QString &path, const QByteArray &bytes);
    static QString asideName(const QString &base,
                             const std::function<bool(const QString &)> &taken);
    // The bytes of a file compiled into the program: read in place when it is
    // stored uncompressed (no copy on the heap), else unpacked.
    static QByteArray embeddedFile(const QString &resourcePath);
};
