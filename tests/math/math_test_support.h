/*
 * Shared helpers for the math tests: reading the formula corpus, laying out a formula while
 * recording failure, and looking up a glyph id in the math font.
 */
#pragma once

#include "math_box.h"
#include "math_font.h"
#include "math_typesetter.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

// The corpus: one formula per line; blank and % lines are not formulas.
inline QStringList mathCorpus() {
    // An unopenable file gives an empty list, which the corpus test's size floor reports.
    QFile file(QStringLiteral(VERBISLE_MATH_CORPUS));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList out;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (!line.trimmed().isEmpty() && !line.trimmed().startsWith(u'%'))
            out << line;
    }
    return out;
}

// Returns null on failure, after recording a non-fatal test failure.
inline std::shared_ptr<const MathBox> layoutOf(const QString &tex, bool display = true) {
    QString error;
    auto box = MathTypesetter::layout(tex, display, &error);
    EXPECT_TRUE(box) << tex.toStdString() << ": " << error.toStdString();
    return box;
}

inline uint32_t glyphOf(char32_t cp) {
    return MathFont::instance().glyph(cp);
}
