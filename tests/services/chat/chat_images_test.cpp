/*
 * Checks ChatImages, which stores pictures in a folder under the home directory, named by the
 * SHA-256 of their bytes and an extension taken from the picture format found in those bytes.
 * Files that are not PNG, JPEG, WebP or GIF, that are too large or cannot be read, are refused
 * with an ImageError whose key names the kind of refusal, and nothing is left behind. payload()
 * then turns a stored name into bytes and a MIME type within a provider's limits, scaling the
 * picture down when it is too big. TempHomeTest gives each test an empty home, so the folder
 * starts empty.
 */
#include "chat_images.h"

#include "full_disk.h"
#include "image_fixture.h"
#include "temp_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

class ChatImagesTest : public TempHomeTest {
protected:
    // Writes bytes under a chosen name in the temporary home, so a name can be made to disagree
    // with the content.
    QString writeFile(const QString &name, const QByteArray &bytes) const {
        const QString path = QDir(homePath()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Only regular files, so the check is not confused by the folder's own entries.
    static QStringList storedFiles() { return QDir(ChatImages::folder()).entryList(QDir::Files); }
};

// The name is the hash of the bytes with the type read from them, not from
// the file name; the same picture twice is one file.
TEST_F(ChatImagesTest, StoresByContentHashAndTypeOnce) {
    // The hash is computed here independently, to check the stored name against it.
    const QByteArray png = imageBytes(QSize(4, 3), "png");
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
    // Named ".jpg" but holding PNG bytes, the file is stored as ".png"; the same bytes through
    // storeBytes give the same name and no second file.
    EXPECT_EQ(ChatImages::storeFile(writeFile("photo.jpg", png)), hash + ".png");
    EXPECT_EQ(ChatImages::storeBytes(png), hash + ".png");
    EXPECT_EQ(storedFiles(), QStringList{hash + ".png"});
    EXPECT_TRUE(ChatImages::folder().startsWith(homePath()));

    // JPEG content is stored with the ".jpg" extension, whatever the source file is called.
    const QString jpeg = ChatImages::storeFile(writeFile("x.png", imageBytes(QSize(4, 3), "jpeg")));
    EXPECT_TRUE(jpeg.endsWith(".jpg"));
    const QString gif = ChatImages::storeBytes(tinyGif());
    EXPECT_TRUE(gif.endsWith(".gif"));
    // WebP needs Qt's image format plugins; without them the rest of this test cannot run.
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("webp"))
        << "the image formats plugins are missing";
    EXPECT_TRUE(ChatImages::storeBytes(imageBytes(QSize(4, 3), "webp")).endsWith(".webp"));

    // A pasted picture is kept as PNG.
    QImage pasted(5, 5, QImage::Format_ARGB32);
    pasted.fill(Qt::red);
    const QString name = ChatImages::storeImage(pasted);
    EXPECT_TRUE(name.endsWith(".png"));
    EXPECT_EQ(QImage(QDir(ChatImages::folder()).filePath(name)).pixelColor(2, 2), QColor(Qt::red));
    // fileUrl is a local file URL to the stored file in the folder.
    EXPECT_EQ(ChatImages::fileUrl(name),
              QUrl::fromLocalFile(QDir(ChatImages::folder()).filePath(name)));
}

TEST_F(ChatImagesTest, RefusalsSayWhyAndStoreNothing) {
    // A valid PNG with kMaxBytes of zeros appended is still recognised as PNG, but exceeds the
    // limit by the size of the picture itself.
    QByteArray huge = imageBytes(QSize(4, 3), "png");
    huge.append(QByteArray(ChatImages::kMaxBytes, '\0'));
    QImage bmp(4, 4, QImage::Format_RGB32);
    bmp.fill(Qt::blue);
    struct Case {
        const char *name;
        QString path;
        QString key;
        QString inMessage;
    } cases[] = {
        {"text named as a picture", writeFile("a.png", "hello"), "notice.image.wrong_type",
         "\"a.png\" is not a PNG, JPEG, WebP or GIF picture"},
        {"another picture type", writeFile("b.bmp", imageBytes(QSize(4, 4), "bmp")),
         "notice.image.wrong_type", "\"b.bmp\""},
        {"over 20 MB", writeFile("c.png", huge), "notice.image.too_large",
         "\"c.png\" is 20.0 MB, more than the 20 MB"},
        {"missing", QDir(homePath()).filePath("gone.png"), "notice.image.unreadable",
         "\"gone.png\" cannot be read"},
    };
    // Each refusal must throw ImageError carrying the expected key, a non-empty summary and a
    // message that names the file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ChatImages::storeFile(c.path);
            ADD_FAILURE() << "not refused";
        } catch (const ImageError &e) {
            EXPECT_EQ(e.key(), c.key);
            EXPECT_FALSE(e.summary().isEmpty());
            EXPECT_TRUE(e.message().contains(c.inMessage)) << e.message().toStdString();
        }
    }
    // None of the refused files was stored.
    EXPECT_TRUE(storedFiles().isEmpty());

    // A full disk fails clearly and leaves no part of the file behind.
    const QByteArray picture = noiseImageBytes(QSize(40, 40));
    QDir().mkpath(ChatImages::folder());
    try {
        // While this object exists the store is expected to fail with a not-saved error.
        const FullDisk full;
        ChatImages::storeBytes(picture);
        ADD_FAILURE() << "stored on a full disk";
    } catch (const ImageError &e) {
        EXPECT_EQ(e.key(), "notice.image.not_saved");
    }
    // Hidden files are listed too, so a leftover temporary file from the failed write would be
    // found.
    EXPECT_TRUE(QDir(ChatImages::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Within the limits the bytes go as they are; over them the picture is scaled
// to the long edge (and below the byte limit), as PNG when it has
// transparency and JPEG otherwise.
TEST_F(ChatImagesTest, PayloadIsScaledToTheProvidersLimits) {
    // A small PNG within Claude's limits is passed on byte for byte with its own MIME type.
    const QByteArray small = imageBytes(QSize(40, 30), "png");
    const QString smallName = ChatImages::storeBytes(small);
    EXPECT_EQ(ChatImages::payload(smallName, ChatImages::limitsFor(ModelType::claude)),
              (HistoryImage{"image/png", small}));

    // A 3000x1000 opaque picture is too wide for Claude, so it is scaled to a 1568 long edge: 1000
    // x 1568 / 3000 = 522.67, which becomes 522, and re-encoded as JPEG.
    const QString wide = ChatImages::storeBytes(imageBytes(QSize(3000, 1000), "png"));
    const HistoryImage claude = ChatImages::payload(wide, ChatImages::limitsFor(ModelType::claude));
    EXPECT_EQ(claude.mimeType, "image/jpeg");
    EXPECT_EQ(QImage::fromData(claude.data).size(), QSize(1568, 522));

    // This picture is expected to stay PNG, as the comment above says of pictures with
    // transparency; with OpenAI's 2048 edge, 1000 x 2048 / 3000 = 682.67 gives a height of 682.
    const QString clear = ChatImages::storeBytes(imageBytes(QSize(3000, 1000), "png", true));
    const HistoryImage openai =
        ChatImages::payload(clear, ChatImages::limitsFor(ModelType::openai));
    EXPECT_EQ(openai.mimeType, "image/png");
    EXPECT_EQ(QImage::fromData(openai.data).size(), QSize(2048, 682));

    // Too many bytes at a small size: smaller still until it fits.
    const QString noisy = ChatImages::storeBytes(noiseImageBytes(QSize(1000, 1000)));
    // The limits are a 2048 long edge and 204800 bytes. A 1000x1000 noise picture is under the
    // edge but over the byte limit, so it is shrunk below its own width until the bytes fit.
    const HistoryImage tight = ChatImages::payload(noisy, {2048, 200 * 1024});
    EXPECT_LE(tight.data.size(), 200 * 1024);
    EXPECT_LT(QImage::fromData(tight.data).width(), 1000);

    // A name with no stored file is refused rather than sent empty.
    EXPECT_THROW(ChatImages::payload("missing.png", ChatImages::limitsFor(ModelType::openai)),
                 ImageError);
}
