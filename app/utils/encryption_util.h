#pragma once

#include <QString>

// AES-256-CTR with PKCS#7 padding for the stored model lists. The result is
// Base64 of a fresh 16-byte IV followed by the cipher text.
class EncryptionUtil {
public:
    // Both throw AppError ("Encryption failed: …" / "Decryption failed: …").
    static QString encryptAES(const QString &text);
    static QString decryptAES(const QString &text);
};
