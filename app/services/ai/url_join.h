#pragma once

#include <QString>

// Joins an address and a path with exactly one "/" between them: one "/" at
// the end of `base` and one at the start of `path` are dropped first. An empty
// path gives `base` unchanged.
QString joinUrlPath(const QString &base, const QString &path);
