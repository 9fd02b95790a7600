#include "icon_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcIcons, "verbisle.icons")

namespace {
// The font's own family name, as it is stored in its name table: one byte a
// character, and big-endian UTF-16.
void renameFamily(QByteArray &font) {
    const QByteArray from("Material Icons");
    const QByteArray to(kIconFontFamily);
    static_assert(sizeof(kIconFontFamily) == sizeof("Material Icons"),
                  "renamed in place: the lengths must match");
    auto utf16 = [](const QByteArray &latin1) {
        QByteArray wide;
        for (char c : latin1)
            wide.append('\0').append(c);
        return wide;
    };
    font.replace(from, to);
    font.replace(utf16(from), utf16(to));
}
} // namespace

bool loadIconFont() {
    // The same font may also be installed on the system, where it can come
    // compressed and is then unpacked whenever a face is opened (twice at
    // start-up, one for each thread that draws). A family of our own makes
    // the embedded copy the one every view gets.
    QFile file(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    QByteArray font;
    if (file.open(QIODevice::ReadOnly))
        font = file.readAll();
    renameFamily(font);
    const int id = QFontDatabase::addApplicationFontFromData(font);
    const bool loaded =
        id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(kIconFontFamily);
    if (!loaded)
        qCWarning(lcIcons) << "The embedded icon font could not be loaded";
    return loaded;
}
