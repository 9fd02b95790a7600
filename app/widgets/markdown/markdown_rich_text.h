#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QVariantList>

class QTextDocument;

// Turns the inline spans of one block (as the block model gives them) into
// what a text view shows: rich text with inline formulas as pictures, and the
// map from the view's character positions back to the text a reader copies.
namespace MarkdownRichText {

struct Options {
    bool dark = false;     // formulas white instead of black
    qreal fontScale = 1.0; // the view's base size over the default 16
    qreal devicePixelRatio = 1.0;
};

// One run of document characters. A formula is one character in the view but
// copies as its source with delimiters.
struct Segment {
    int start = 0;
    int length = 0;
    QString copy;
    bool operator==(const Segment &) const = default;
};

struct Text {
    QString html;
    QList<Segment> segments;
    bool hasLinks = false;
    // The formulas' pictures, by the name the html gives them: they reach the
    // text view as its document's resources (addImages), not as encoded
    // pictures in the html, which the view would decode with every image
    // plugin Qt has at hand.
    QHash<QString, QImage> images;
};

Text build(const QVariantList &spans, const Options &options);
// Makes the formulas of `text` resources of `document`, before it shows the html.
void addImages(const Text &text, QTextDocument *document);

// The copy text of document positions [start, end); a formula counts whole
// once any part of it is inside.
QString copyText(const QList<Segment> &segments, int start, int end);
QVariantList segmentsToVariant(const QList<Segment> &segments);
QList<Segment> segmentsFromVariant(const QVariantList &list);

// Splits the spans of a paragraph into the pieces laid out one below the
// other: runs of text and inline formulas ("text"), display formulas
// ("display") and images ("image"). Pieces of only white space are dropped.
QVariantList pieces(const QVariantList &spans);

} // namespace MarkdownRichText
