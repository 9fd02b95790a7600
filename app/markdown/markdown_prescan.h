#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The first look at a Markdown text, before the real parse. md4c drops the
// backslash of "\(" and "\[" and would read emphasis inside formulas, so the
// math spans are found here, on the source, and replaced by placeholders
// that md4c passes through as plain text. The same look also finds where the
// text splits into runs of blocks that later text cannot change.
namespace MarkdownPrescan {

// Bytes that never occur in a prepared text and so can mark things in it.
constexpr char footnoteMark = '\x01'; // stands for the "[" of "[^"
constexpr char mathOpen = '\x02';     // mathOpen, decimal index, mathClose
constexpr char mathClose = '\x03';

// UTF-8 with "\n" line ends and without the marker bytes (shown as U+FFFD).
QByteArray normalize(QStringView text);
// Marks every "[^" so that md4c never takes a footnote for a link.
QByteArray markFootnotes(const QByteArray &normalized);

struct Math {
    qsizetype start = 0; // byte range of the source in the scanned text
    qsizetype end = 0;
    QString source; // with its delimiters
    QString content;
    bool isInline = true;
};

struct Result {
    // Starts of the runs of blocks: the text from one start to the next
    // parses to the same blocks alone as inside the whole text. Always
    // begins with 0.
    QList<qsizetype> runStarts;
    QList<Math> math;
    // A link reference definition applies to the whole text, so such a text
    // is parsed as one run.
    bool definesLinks = false;
};

Result scan(const QByteArray &marked);

// The bytes of [start, end) with every math span in it replaced by its
// placeholder; the placeholder's index points into `math`.
QByteArray withPlaceholders(const QByteArray &marked, qsizetype start, qsizetype end,
                            const QList<Math> &math, qsizetype *firstMath, qsizetype *mathCount);

} // namespace MarkdownPrescan
