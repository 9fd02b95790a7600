#include "icon_font.h"
#include "common_util.h"

#include <QFontDatabase>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcIcons, "verbisle.icons")

bool loadIconFont() {
    // Renamed to our family and stored uncompressed at build time (see the
    // CMake rules): the font database reads it in place.
    const QByteArray font = CommonUtil::embeddedFile(QStringLiteral(":/fonts/VerbisleIcons.ttf"));
    const int id = QFontDatabase::addApplicationFontFromData(font);
    const bool loaded =
        id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(kIconFontFamily);
    if (!loaded)
        qCWarning(lcIcons) << "The embedded icon font could not be loaded";
    return loaded;
}
