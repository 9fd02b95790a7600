#include "icon_font.h"

#include <QFontDatabase>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcIcons, "verbisle.icons")

bool loadIconFont() {
    const bool loaded =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")) >= 0;
    if (!loaded)
        qCWarning(lcIcons) << "The embedded icon font could not be loaded";
    return loaded;
}
