#pragma once

// Loads the embedded icon font; views then use font.family "Material Icons"
// with ligature names ("settings", "send", …).
bool loadIconFont();
