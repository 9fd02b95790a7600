/*
 * Gives each colour role the name views use for it, and turns a theme into a map from those names
 * to colours. kRoleNames is indexed by Role, so its entries must follow the enum's order exactly.
 */
#include "theme_colors.h"

namespace {

const char *const kRoleNames[ThemeColors::RoleCount] = {
    "primary",
    "onPrimary",
    "primaryContainer",
    "onPrimaryContainer",
    "inversePrimary",
    "secondary",
    "onSecondary",
    "secondaryContainer",
    "onSecondaryContainer",
    "tertiary",
    "onTertiary",
    "tertiaryContainer",
    "onTertiaryContainer",
    "error",
    "onError",
    "errorContainer",
    "onErrorContainer",
    "background",
    "onBackground",
    "surface",
    "onSurface",
    "surfaceVariant",
    "onSurfaceVariant",
    "surfaceContainerLowest",
    "surfaceContainerLow",
    "surfaceContainer",
    "surfaceContainerHigh",
    "surfaceContainerHighest",
    "inverseSurface",
    "onInverseSurface",
    "outline",
    "outlineVariant",
    "shadow",
    "scrim",
    "surfaceTint",
};

} // namespace

// The role must be below RoleCount, because it indexes the name table directly.
QString ThemeColors::roleName(Role role) {
    return QString::fromLatin1(kRoleNames[role]);
}

// Holds one entry per role; QVariantMap keeps the keys sorted by name, not in role order.
QVariantMap ThemeColors::toVariantMap() const {
    QVariantMap map;
    for (int role = 0; role < RoleCount; ++role)
        map.insert(roleName(Role(role)), m_colors[role]);
    return map;
}
