#pragma once

// The family the embedded icon font is registered under; views use it with
// ligature names ("settings", "send", …).
inline constexpr char kIconFontFamily[] = "Verbisle Icons";

// Loads the embedded icon font.
bool loadIconFont();
