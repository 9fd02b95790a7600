/*
 * Encrypts text for storage with AES-256 in counter mode under a key compiled into the program,
 * and reverses it. encrypt pads the UTF-8 bytes PKCS#7 style, draws a random IV and Base64-encodes
 * the IV followed by the cipher text. decrypt splits the two, runs the same counter-mode pass,
 * then checks the padding and the UTF-8 before returning text. The public methods only prefix the
 * AppError raised by either step.
 */
#include "encryption_util.h"

#include "app_error.h"
#include "build_settings.h"

#include <QRandomGenerator>
#include <QStringDecoder>

#include <nettle/aes.h>
#include <nettle/ctr.h>

#include <array>

namespace {

constexpr int kBlock = 16;
static_assert(kBlock == AES_BLOCK_SIZE);

// Adapter with the signature nettle's ctr_crypt expects; counter mode only ever encrypts the
// counter, so this one function serves both directions.
void encryptBlocks(const void *context, size_t length, uint8_t *dst, const uint8_t *src) {
    aes256_encrypt(static_cast<const aes256_ctx *>(context), length, dst, src);
}

// AES from nettle, not OpenSSL: reading the model lists is part of every
// start, and OpenSSL would first load its configuration and providers.
QByteArray aesCtr(const QByteArray &input, const QByteArray &iv) {
    // The first 32 characters of the key text; it is ASCII, so 32 bytes.
    const QByteArray key = QString::fromLatin1(BuildSettings::storageKey).left(32).toUtf8();
    // A key text shorter than 32 characters gives a shorter key and this error.
    if (key.size() != AES256_KEY_SIZE || iv.size() != kBlock)
        throw AppError(QStringLiteral("Cipher setup failed"));
    aes256_ctx context;
    aes256_set_encrypt_key(&context, reinterpret_cast<const uint8_t *>(key.constData()));
    // Copied because ctr_crypt advances the counter in place, which would otherwise change `iv`.
    QByteArray counter = iv;
    QByteArray output(input.size(), Qt::Uninitialized);
    ctr_crypt(&context, encryptBlocks, kBlock, reinterpret_cast<uint8_t *>(counter.data()),
              size_t(input.size()), reinterpret_cast<uint8_t *>(output.data()),
              reinterpret_cast<const uint8_t *>(input.constData()));
    return output;
}

QString encrypt(const QString &text) {
    QByteArray plain = text.toUtf8();
    // Always 1 to 16 bytes, each holding the count: 5 bytes of text get 11 bytes of value 11, and
    // 16 bytes get a full block of 16s, so the padded length is a non-zero multiple of 16.
    const int pad = kBlock - int(plain.size() % kBlock);
    plain.append(pad, char(pad));
    // The system's secure source (getrandom on Linux).
    std::array<quint32, kBlock / sizeof(quint32)> random{};
    // Four 32-bit words fill exactly the 16 bytes of the IV.
    QRandomGenerator::system()->fillRange(random.data(), qsizetype(random.size()));
    const QByteArray iv(reinterpret_cast<const char *>(random.data()), kBlock);
    return QString::fromLatin1((iv + aesCtr(plain, iv)).toBase64());
}

QString decrypt(const QString &text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw AppError(QStringLiteral("Invalid Base64 text"));
    const QByteArray &data = *decoded;
    // Anything shorter than one block has no IV to read.
    if (data.size() < kBlock)
        throw AppError(QStringLiteral("Invalid encrypted data"));
    const QByteArray plain = aesCtr(data.mid(kBlock), data.left(kBlock));
    // The last byte gives the pad length; a last byte of 3, for example, requires the last three
    // bytes all to be 3.
    const int pad = plain.isEmpty() ? 0 : static_cast<unsigned char>(plain.back());
    if (plain.isEmpty() || plain.size() % kBlock != 0 || pad < 1 || pad > kBlock)
        throw AppError(QStringLiteral("Invalid padding"));
    for (qsizetype i = plain.size() - pad; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain.at(i)) != pad)
            throw AppError(QStringLiteral("Invalid padding"));
    // Stateless decoding treats a sequence cut off at the end as an error instead of holding it
    // back for more input.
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
