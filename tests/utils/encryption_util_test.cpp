/*
 * Checks EncryptionUtil against the openssl command-line tool in both directions, so openssl must
 * be on PATH. The cipher text is the Base64 of a 16-byte IV followed by AES-256-CTR output over
 * PKCS#7-padded UTF-8. The key is the first 32 bytes of BuildSettings::storageKey. A failed
 * decryption is expected to throw AppError with "Decryption failed: " and a reason.
 */
#include "encryption_util.h"

#include "app_error.h"
#include "build_settings.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

QByteArray pkcs7(QByteArray bytes) {
    // Always adds 1 to 16 bytes: a 16-byte input gets a whole extra block of sixteen 16s, and
    // empty input becomes sixteen 16s.
    const int pad = 16 - int(bytes.size() % 16);
    return bytes.append(pad, char(pad));
}

// Runs the openssl command-line tool as an independent reference.
QByteArray opensslCtr(const QByteArray &input, const QByteArray &iv, bool decrypt) {
    // -K and -iv take hex, and -nopad makes openssl leave the padding done by pkcs7 alone in both
    // directions.
    const QByteArray key = QByteArray(BuildSettings::storageKey).left(32);
    QStringList args = {"enc",
                        "-aes-256-ctr",
                        "-nopad",
                        "-K",
                        QString::fromLatin1(key.toHex()),
                        "-iv",
                        QString::fromLatin1(iv.toHex())};
    if (decrypt)
        args << "-d";
    QProcess openssl;
    // The input goes through stdin; closing the write channel ends that input so openssl can
    // finish.
    openssl.start("openssl", args);
    EXPECT_TRUE(openssl.waitForStarted());
    openssl.write(input);
    openssl.closeWriteChannel();
    EXPECT_TRUE(openssl.waitForFinished());
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    return openssl.readAllStandardOutput();
}

// Returns the AppError message, or a marker text when decryption throws nothing.
QString decryptError(const QString &text) {
    try {
        EncryptionUtil::decryptAES(text);
    } catch (const AppError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(EncryptionUtil, DecryptsWhatOpensslEncrypted) {
    const QString text = QString::fromUtf8(R"([{"id":"gpt-4","apiKey":"sk-✓"}] 中文 🙂)");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0dfeff");
    const QByteArray cipher = opensslCtr(pkcs7(text.toUtf8()), iv, false);
    EXPECT_EQ(EncryptionUtil::decryptAES(QString::fromLatin1((iv + cipher).toBase64())), text);
}

TEST(EncryptionUtil, OpensslDecryptsWhatWeEncrypted) {
    for (const QString &text :
         {QString(), QStringLiteral("0123456789abcdef"), QString::fromUtf8("Grüße, 世界")}) {
        const QByteArray data = QByteArray::fromBase64(EncryptionUtil::encryptAES(text).toLatin1());
        const QByteArray padded = pkcs7(text.toUtf8());
        // The size is the IV plus the padded length; empty text gives 16 + 16 = 32 bytes.
        ASSERT_EQ(data.size(), 16 + padded.size());
        EXPECT_EQ(opensslCtr(data.mid(16), data.left(16), true), padded);
    }
}

TEST(EncryptionUtil, FreshIvEachTime) {
    const QString a = EncryptionUtil::encryptAES("same text");
    const QString b = EncryptionUtil::encryptAES("same text");
    EXPECT_NE(a, b);
    EXPECT_EQ(EncryptionUtil::decryptAES(a), "same text");
    EXPECT_EQ(EncryptionUtil::decryptAES(b), "same text");
}

TEST(EncryptionUtil, FailuresCarryTheirTexts) {
    // Ten bytes are too short to hold an IV, and the non-Base64 text is rejected before
    // decryption. Seventeen bytes only need to fail with some reason.
    EXPECT_EQ(decryptError(QString::fromLatin1(QByteArray(10, 'x').toBase64())),
              "Decryption failed: Invalid encrypted data");
    EXPECT_EQ(decryptError("not base64 at all!"), "Decryption failed: Invalid Base64 text");
    // A whole block of garbage decrypts to bytes whose padding is wrong.
    EXPECT_EQ(decryptError(QString::fromLatin1(QByteArray(32, '\x01').toBase64())),
              "Decryption failed: Invalid padding");
    EXPECT_TRUE(decryptError(QString::fromLatin1(QByteArray(17, 'x').toBase64()))
                    .startsWith("Decryption failed: "));
}
