#include "encryption_util.h"

#include "app_error.h"
#include "build_settings.h"

#include <QStringDecoder>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

constexpr int kBlock = 16;

QByteArray storageKey() {
    // The first 32 characters of the key text; it is ASCII, so 32 bytes.
    return QString::fromLatin1(BuildSettings::storageKey).left(32).toUtf8();
}

QByteArray aesCtr(const QByteArray &input, const QByteArray &iv) {
    using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
    Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const QByteArray key = storageKey();
    if (!ctx || key.size() != 32 ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr,
                          reinterpret_cast<const unsigned char *>(key.constData()),
                          reinterpret_cast<const unsigned char *>(iv.constData()), 1) != 1)
        throw AppError(QStringLiteral("Cipher setup failed"));
    QByteArray output(input.size(), Qt::Uninitialized);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(output.data()), &written,
                         reinterpret_cast<const unsigned char *>(input.constData()),
                         int(input.size())) != 1 ||
        written != input.size())
        throw AppError(QStringLiteral("Cipher failed"));
    return output;
}

QString encrypt(const QString &text) {
    QByteArray plain = text.toUtf8();
    const int pad = kBlock - int(plain.size() % kBlock);
    plain.append(pad, char(pad));
    QByteArray iv(kBlock, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), kBlock) != 1)
        throw AppError(QStringLiteral("Secure random source failed"));
    return QString::fromLatin1((iv + aesCtr(plain, iv)).toBase64());
}

QString decrypt(const QString &text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw AppError(QStringLiteral("Invalid Base64 text"));
    const QByteArray &data = *decoded;
    if (data.size() < kBlock)
        throw AppError(QStringLiteral("Invalid encrypted data"));
    const QByteArray plain = aesCtr(data.mid(kBlock), data.left(kBlock));
    const int pad = plain.isEmpty() ? 0 : static_cast<unsigned char>(plain.back());
    if (plain.isEmpty() || plain.size() % kBlock != 0 || pad < 1 || pad > kBlock)
        throw AppError(QStringLiteral("Invalid padding"));
    for (qsizetype i = plain.size() - pad; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain.at(i)) != pad)
            throw AppError(QStringLiteral("Invalid padding"));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString result = utf8.decode(plain.left(plain.size() - pad));
    if (utf8.hasError())
        throw AppError(QStringLiteral("Invalid UTF-8 text"));
    return result;
}

} // namespace

QString EncryptionUtil::encryptAES(const QString &text) {
    try {
        return encrypt(text);
    } catch (const AppError &e) {
        throw AppError(QStringLiteral("Encryption failed: ") + e.message());
    }
}

QString EncryptionUtil::decryptAES(const QString &text) {
    try {
        return decrypt(text);
    } catch (const AppError &e) {
        throw AppError(QStringLiteral("Decryption failed: ") + e.message());
    }
}
