#pragma once

#include <QString>

class CommonUtil {
public:
    // The machine's hardware UUID; the current time in milliseconds when the
    // system has none (not stored, so it may change between calls).
    static QString getDeviceId();
    static QString getAppVersion();
    // The platform the program really runs on: "macOS", "Linux" or "Windows".
    static QString getPlatform();
    static QString getSupportFilePathDir();
    // A version 4 UUID as 32 lowercase hexadecimal digits.
    static QString generateCompactUuid();
    // The relay base address chosen for this installation ("" when none).
    static QString getProxyUrl();
    // False when OpenGL can only be drawn by the processor: on Linux no GPU
    // device node under deviceFolder, or software GL asked for.
    static bool hasGraphicsDevice(const QString &deviceFolder = QStringLiteral("/dev"));
};
