/*
 * Turns one block's inline spans into html for a text view. Text spans become styled spans whose
 * emoji runs are set in the colour font. Math spans become pictures named by a hash of how they
 * were drawn, and a link wraps either kind. Alongside the html, build records one segment per
 * span, so copyText can map view positions back to the text a reader copies; a drawn formula
 * counts as one view character. addImages must give the pictures to a document before it shows
 * that html. pieces splits a paragraph into text runs, display formulas and images; the text runs
 * are what build turns into html.
 */
#include "markdown_rich_text.h"

#include "code_theme.h"
#include "math_typesetter.h"

#include <QColor>
#include <QCryptographicHash>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace MarkdownRichText {

namespace {

// Span map keys read by both build and pieces.
const QString kKind = QStringLiteral("kind");
const QString kStyle = QStringLiteral("style");

// An opaque colour becomes #rrggbb; any other becomes rgba with the alpha as a percentage, so
// alpha 128 gives 50%.
QString cssColor(const QColor &c) {
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4%)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(qRound(c.alphaF() * 100));
}

QString css(const QVariantMap &style, qreal scale) {
    QStringList out{QStringLiteral("white-space:pre-wrap")};
    if (style.contains(QStringLiteral("color")))
        out << QStringLiteral("color:") + cssColor(style.value("color").value<QColor>());
    if (style.contains(QStringLiteral("backgroundColor")))
        out << QStringLiteral("background-color:") +
                   cssColor(style.value("backgroundColor").value<QColor>());
    if (style.contains(QStringLiteral("fontSize")))
        out << QStringLiteral("font-size:%1px")
                   .arg(qRound(style.value("fontSize").toDouble() * scale));
    if (style.contains(QStringLiteral("fontWeight")))
        out << QStringLiteral("font-weight:%1").arg(style.value("fontWeight").toInt());
    if (style.value(QStringLiteral("italic")).toBool())
        out << QStringLiteral("font-style:italic");
    // The underline key drives decoration. When it is absent, lineThrough is never looked at. When
    // it is present and both values are false, none is written.
    if (style.contains(QStringLiteral("underline"))) {
        QStringList lines;
        if (style.value("underline").toBool())
            lines << QStringLiteral("underline");
        if (style.value("lineThrough").toBool())
            lines << QStringLiteral("line-through");
        out << QStringLiteral("text-decoration:") +
                   (lines.isEmpty() ? QStringLiteral("none") : lines.join(u' '));
    }
    if (style.contains(QStringLiteral("fontFamily")))
        out << QStringLiteral("font-family:'%1'").arg(style.value("fontFamily").toString());
    return out.join(u';');
}

// Newlines become <br> only after escaping, so the inserted tag is not escaped itself.
QString escaped(const QString &text) {
    QString html = text.toHtmlEscaped();
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

// Pictographs that show as emoji without a variation selector. Other fonts
// (DejaVu Sans among them) hold monochrome glyphs for many of them, and the
// font fallback would pick those before the colour font.
bool isEmoji(char32_t c) {
    // Kept in ascending order, which std::binary_search below requires; a new entry must keep that
    // order.
    static constexpr char32_t kBmpEmoji[] = {
        0x231A, 0x231B, 0x23E9, 0x23EA, 0x23EB, 0x23EC, 0x23F0, 0x23F3, 0x25FD, 0x25FE,
        0x2614, 0x2615, 0x267F, 0x2693, 0x26A1, 0x26AA, 0x26AB, 0x26BD, 0x26BE, 0x26C4,
        0x26C5, 0x26CE, 0x26D4, 0x26EA, 0x26F2, 0x26F3, 0x26F5, 0x26FA, 0x26FD, 0x2705,
        0x270A, 0x270B, 0x2728, 0x274C, 0x274E, 0x2753, 0x2754, 0x2755, 0x2757, 0x2795,
        0x2796, 0x2797, 0x27B0, 0x27BF, 0x2B1B, 0x2B1C, 0x2B50, 0x2B55};
    if (c >= 0x1F000 && c <= 0x1FAFF)
        return true;
    if (c >= 0x2648 && c <= 0x2653) // the zodiac signs
        return true;
    return std::binary_search(std::begin(kBmpEmoji), std::end(kBmpEmoji), c);
}

// What keeps an emoji sequence going: joiners, selectors, keycaps, tags.
bool joinsEmoji(char32_t c) {
    return c == 0x200D || c == 0xFE0F || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F);
}

const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");

// `text` escaped, its emoji sequences set in the colour emoji font. A
// character followed by U+FE0F asks for its emoji form too ("❤️", "1️⃣").
QString escapedWithEmoji(const QString &text) {
    // Most text holds nothing at or above the first emoji: no need to look closer.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x231A; }))
        return escaped(text);
    // Surrogate halves lie above the threshold checked just before, so any text with characters
    // outside the basic plane reaches this point. Working on code points makes such a character
    // one element, and isEmoji sees its full value.
    const QList<uint> codes = text.toUcs4();
    QString out;
    QList<uint> run;
    bool inEmoji = false;
    // Writes the pending run, wrapped in an emoji-font span when it is an emoji run. It runs at
    // each switch between emoji and plain text and once at the end.
    auto flush = [&] {
        if (run.isEmpty())
            return;
        const QString piece = escaped(
            QString::fromUcs4(reinterpret_cast<const char32_t *>(run.constData()), run.size()));
        out += inEmoji ? QStringLiteral("<span style=\"font-family:'%1'\">%2</span>")
                             .arg(kEmojiFamily, piece)
                       : piece;
        run.clear();
    };
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes.at(i);
        // The character before U+FE0F joins the emoji run. For a '1' followed by U+FE0F and
        // U+20E3, the '1' asks for emoji, the selector and the keycap continue the run, and all
        // three land in one span.
        const bool asksForEmoji = i + 1 < codes.size() && codes.at(i + 1) == 0xFE0F;
        // Joiners only extend a run that is already emoji: a lone U+200D in plain text stays
        // plain.
        const bool emoji = isEmoji(c) || asksForEmoji || (inEmoji && joinsEmoji(c));
        if (emoji != inEmoji) {
            flush();
            inEmoji = emoji;
        }
        run.append(c);
    }
    flush();
    return out;
}

// A code token's style in dark mode: the dark theme's colour for its class
// instead of the light one, and no light background.
void darkCodeStyle(QVariantMap &style, const QString &codeClass) {
    // The light background is always dropped. The colour comes from the dark theme when it has one
    // for this class; otherwise the span gets no colour at all.
    style.remove(QStringLiteral("backgroundColor"));
    const std::optional<QRgb> color = CodeTheme::dark().value(codeClass).color;
    if (color)
        style.insert(QStringLiteral("color"), QColor::fromRgba(*color));
    else
        style.remove(QStringLiteral("color"));
}

// One name per formula as drawn: the same one drawn again replaces its
// picture in a document instead of adding another.
QString formulaName(const QString &tex, qreal size, const Options &options) {
    // The name hashes everything that changes the picture. The same TeX at another size, theme or
    // pixel ratio gets another name, while an identical drawing gets the same name, so the images
    // hash holds it once.
    const QString drawn = QStringLiteral("%1\n%2\n%3\n%4")
                              .arg(tex)
                              .arg(size)
                              .arg(options.dark)
                              .arg(options.devicePixelRatio);
    return QStringLiteral("formula:") +
           QString::fromLatin1(
               QCryptographicHash::hash(drawn.toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

// Walks the spans in order and appends one html piece and one segment for each span that produces
// output. position counts view characters, so each segment starts where the previous one ended.
// lineHeight keeps the largest value found on any span and applies to the whole block.
Text build(const QVariantList &spans, const Options &options) {
    Text out;
    int position = 0;
    qreal lineHeight = 0;
    QString body;
    for (const QVariant &value : spans) {
        const QVariantMap span = value.toMap();
        const QString kind = span.value(kKind).toString();
        const QVariantMap style = span.value(kStyle).toMap();
        lineHeight = qMax(lineHeight, style.value(QStringLiteral("lineHeight")).toDouble());
        QString piece;
        Segment segment{position, 0, {}};
        if (kind == QLatin1String("math")) {
            const QString source = span.value(QStringLiteral("source")).toString();
            // The size is in pixels, and fontSize defaults to 16, the base the font scale is
            // measured against: 16 at scale 1.5 draws at 24.
            const qreal size =
                style.value(QStringLiteral("fontSize"), 16).toDouble() * options.fontScale;
            QString error;
            const QString tex = span.value(QStringLiteral("tex")).toString();
            // Drawn white in dark mode and black otherwise; a null picture sends the span to the
            // red fallback below.
            const QImage image = MathTypesetter::render(
                tex, false, size, options.dark ? QColor(Qt::white) : QColor(Qt::black),
                options.devicePixelRatio, &error);
            // Either way, copying the formula gives its source.
            segment.copy = source;
            if (image.isNull()) {
                // The source as written, delimiters included, so the reader sees what failed.
                QVariantMap red = style;
                red.insert(QStringLiteral("color"), QColor(Qt::red));
                piece = QStringLiteral("<span style=\"%1\">%2</span>")
                            .arg(css(red, options.fontScale), escaped(source));
                // The fallback shows every source character, so its segment is as long as its copy
                // and copies slice by slice.
                segment.length = int(source.size());
            } else {
                // A ratio of zero or less falls back to 1, so the division below stays defined. A
                // 60x30 picture at ratio 2 is shown as 30x15 logical pixels.
                const qreal ratio = options.devicePixelRatio > 0 ? options.devicePixelRatio : 1.0;
                const QString name = formulaName(tex, size, options);
                // Inserting under a name that is already there replaces the identical picture, so
                // each drawn formula is held once.
                out.images.insert(name, image);
                piece = QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" "
                                       "style=\"vertical-align:middle\">")
                            .arg(name)
                            .arg(qRound(image.width() / ratio))
                            .arg(qRound(image.height() / ratio));
                // An img takes one character in the document. copyText then sees length 1 against
                // a longer copy and copies the whole source.
                segment.length = 1;
            }
        } else {
            // Text, and the alt text of an image that could not be placed on its own.
            const QString text = kind == QLatin1String("image")
                                     ? span.value(QStringLiteral("alt")).toString()
                                     : span.value(QStringLiteral("content")).toString();
            // Empty text adds neither html nor a segment, so no position is spent on it.
            if (text.isEmpty())
                continue;
            QVariantMap textStyle = style;
            const QString codeClass = span.value(QStringLiteral("codeClass")).toString();
            if (options.dark && !codeClass.isEmpty())
                darkCodeStyle(textStyle, codeClass);
            // Inline code keeps its light background in dark mode; light text on it
            // would not read.
            if (options.dark && textStyle.contains(QStringLiteral("backgroundColor")) &&
                !textStyle.contains(QStringLiteral("color")))
                textStyle.insert(QStringLiteral("color"), QColor(0x1c, 0x1b, 0x1f));
            piece = QStringLiteral("<span style=\"%1\">%2</span>")
                        .arg(css(textStyle, options.fontScale), escapedWithEmoji(text));
            segment.copy = text;
            // The length is counted on the unescaped text, as the view holds it, not on the html.
            segment.length = int(text.size());
        }
        const QString href = span.value(QStringLiteral("href")).toString();
        if (!href.isEmpty()) {
            // Only the href is escaped, for the attribute. A link adds no characters, so the
            // segment is unchanged.
            piece = QStringLiteral("<a href=\"%1\">%2</a>").arg(href.toHtmlEscaped(), piece);
            out.hasLinks = true;
        }
        body += piece;
        position += segment.length;
        out.segments.append(segment);
    }
    // The line height is written as a percentage, so 1.5 becomes 150%. When no span gives a value,
    // the html is left unwrapped.
    out.html = lineHeight > 0 ? QStringLiteral("<div style=\"line-height:%1%\">%2</div>")
                                    .arg(qRound(lineHeight * 100))
                                    .arg(body)
                              : body;
    return out;
}

// A null document is ignored. Each picture becomes an image resource under its formula name, the
// same name the html's img src uses.
void addImages(const Text &text, QTextDocument *document) {
    if (!document)
        return;
    for (auto image = text.images.cbegin(); image != text.images.cend(); ++image)
        document->addResource(QTextDocument::ImageResource, QUrl(image.key()), image.value());
}

// Reversed bounds are swapped first. A segment overlapping [start, end) whose copy is as long as
// the segment copies only the overlapped slice; any other segment copies whole. Example: segments
// {0,5,"hello"} and {5,1,"$x$"} with range 3–6 give "lo" then "$x$", that is "lo$x$".
QString copyText(const QList<Segment> &segments, int start, int end) {
    if (end < start)
        std::swap(start, end);
    QString out;
    for (const Segment &s : segments) {
        const int from = qMax(start, s.start);
        const int to = qMin(end, s.start + s.length);
        if (from >= to)
            continue;
        if (s.length != s.copy.size())
            out += s.copy;
        else
            out += s.copy.mid(from - s.start, to - from);
    }
    return out;
}

// Turns segments into plain maps so they can be held in a variant property; segmentsFromVariant
// reads the same three keys back.
QVariantList segmentsToVariant(const QList<Segment> &segments) {
    QVariantList list;
    for (const Segment &s : segments)
        list.append(QVariantMap{{QStringLiteral("start"), s.start},
                                {QStringLiteral("length"), s.length},
                                {QStringLiteral("copy"), s.copy}});
    return list;
}

// A missing key reads as 0 or as an empty string.
QList<Segment> segmentsFromVariant(const QVariantList &list) {
    QList<Segment> out;
    for (const QVariant &value : list) {
        const QVariantMap map = value.toMap();
        out.append({map.value(QStringLiteral("start")).toInt(),
                    map.value(QStringLiteral("length")).toInt(),
                    map.value(QStringLiteral("copy")).toString()});
    }
    return out;
}

// Keeps a run of inline spans. A display formula or an image closes the run and is appended as its
// own piece. A display formula is laid out only to learn whether it fails; it is then relabelled
// "display" and given a boolean error flag.
QVariantList pieces(const QVariantList &spans) {
    QVariantList out;
    QVariantList run;
    auto flush = [&] {
        // A run is dropped only when every span in it is text of white space; any formula or
        // non-blank text keeps it. An empty run counts as blank, so two breaks in a row add
        // nothing.
        bool blank = true;
        for (const QVariant &span : std::as_const(run)) {
            const QVariantMap map = span.toMap();
            if (map.value(kKind) != QLatin1String("text") ||
                !map.value(QStringLiteral("content")).toString().trimmed().isEmpty())
                blank = false;
        }
        if (!blank)
            out.append(
                QVariantMap{{kKind, QStringLiteral("text")}, {QStringLiteral("spans"), run}});
        run.clear();
    };
    for (const QVariant &value : spans) {
        QVariantMap span = value.toMap();
        const QString kind = span.value(kKind).toString();
        // Inline math stays in the run. Only math marked display, and images, break it.
        const bool display = kind == QLatin1String("math") && span.value("display").toBool();
        if (!display && kind != QLatin1String("image")) {
            run.append(span);
            continue;
        }
        flush();
        if (display) {
            QString error;
            MathTypesetter::layout(span.value(QStringLiteral("tex")).toString(), true, &error);
            span.insert(kKind, QStringLiteral("display"));
            span.insert(QStringLiteral("error"), !error.isEmpty());
        }
        out.append(span);
    }
    flush();
    return out;
}

} // namespace MarkdownRichText
