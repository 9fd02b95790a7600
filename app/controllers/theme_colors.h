#pragma once

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <array>

// The colour roles of one theme (light or dark). Views pick a role by what an
// element is (a surface, text on it, an accent), never a fixed colour.
class ThemeColors {
public:
    enum Role {
        Primary,
        OnPrimary,
        PrimaryContainer,
        OnPrimaryContainer,
        InversePrimary,
        Secondary,
        OnSecondary,
        SecondaryContainer,
        OnSecondaryContainer,
        Tertiary,
        OnTertiary,
        TertiaryContainer,
        OnTertiaryContainer,
        Error,
        OnError,
        ErrorContainer,
        OnErrorContainer,
        Background,
        OnBackground,
        Surface,
        OnSurface,
        SurfaceVariant,
        OnSurfaceVariant,
        SurfaceContainerLowest,
        SurfaceContainerLow,
        SurfaceContainer,
        SurfaceContainerHigh,
        SurfaceContainerHighest,
        InverseSurface,
        OnInverseSurface,
        Outline,
        OutlineVariant,
        Shadow,
        Scrim,
        SurfaceTint,
        RoleCount
    };

    // The role's name as views use it: "primary", "onSurfaceVariant", …
    static QString roleName(Role role);

    QColor color(Role role) const { return m_colors[role]; }
    void setColor(Role role, const QColor &color) { m_colors[role] = color; }

    // Role name → colour, for views that read the theme as one object.
    QVariantMap toVariantMap() const;

    bool operator==(const ThemeColors &other) const { return m_colors == other.m_colors; }

private:
    std::array<QColor, RoleCount> m_colors;
};
