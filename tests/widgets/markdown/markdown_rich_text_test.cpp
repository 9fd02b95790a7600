/*
 * Tests MarkdownRichText, which turns a block's span list from MarkdownDocument into HTML for a
 * QTextDocument, plus segments that map document positions back to copyable source text and images
 * for formulas. The helpers run the whole path: parse Markdown, take the first block's variant
 * map, build the rich text and put its images into a document before setting the HTML. Positions
 * and character formats are then read back from Qt. Positions count UTF-16 units of the loaded
 * document, where a formula image takes one object replacement character.
 */
#include "code_theme.h"
#include "markdown_document.h"
#include "markdown_rich_text.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace {

// The first block of `markdown`, as the block model gives it to its view.
QVariantMap firstBlock(const QString &markdown) {
    // With no blocks an empty map is returned, so the callers' value() lookups give empty lists.
    MarkdownDocument document;
    document.setText(markdown);
    const auto blocks = document.blocks();
    if (blocks.isEmpty())
        return {};
    return blocks.first().block.toVariant(document.generator().config(), QString());
}

QVariantList firstSpans(const QString &markdown) {
    return firstBlock(markdown).value(QStringLiteral("spans")).toList();
}

// The spans of the first line of a code block.
QVariantList firstCodeLine(const QString &markdown) {
    const QVariantList lines = firstBlock(markdown).value(QStringLiteral("lines")).toList();
    // Each line is itself a list of token spans.
    return lines.isEmpty() ? QVariantList() : lines.first().toList();
}

struct Loaded {
    MarkdownRichText::Text text;
    QString plain; // the document's characters, as a text view counts them
};

Loaded load(const QString &markdown, MarkdownRichText::Options options = {}) {
    // The images are put into the document before the HTML that names them is set.
    Loaded out{MarkdownRichText::build(firstSpans(markdown), options), {}};
    QTextDocument document;
    MarkdownRichText::addImages(out.text, &document);
    document.setHtml(out.text.html);
    // toRawText keeps object replacement and non-breaking characters as stored, so its size can be
    // compared with the summed segment lengths.
    out.plain = document.toRawText();
    return out;
}

QTextCharFormat formatAt(const QString &html, int position) {
    QTextDocument document;
    document.setHtml(html);
    QTextCursor cursor(&document);
    // A cursor's charFormat is that of the character before it, so +1 reads the character at
    // position.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

} // namespace

// The positions a text view reports must map back to the text a reader copies:
// any drift between the rich text and the segments copies the wrong characters.
TEST(MarkdownRichTextTest, DocumentPositionsMatchTheSegments) {
    struct Case {
        const char *markdown;
        const char *copied;
    };
    const Case cases[] = {
        {"plain words", "plain words"},
        {"two  spaces\tand a tab", "two  spaces\tand a tab"},
        {"a < b & c > d \"q\"", "a < b & c > d \"q\""},
        {"**bold *both*** and `code`", "bold both and code"},
        {"line one  \nline two", "line one\nline two"},
        {"costs $x^2$ here", "costs $x^2$ here"},
        {"inline \\(a+b\\) too", "inline \\(a+b\\) too"},
        {"see [the *site*](https://example.com) now", "see the site  now"},
        {"bad $\\frac{a}{$ formula", "bad $\\frac{a}{$ formula"},
        {"emoji 😀 and ünïcode", "emoji 😀 and ünïcode"},
        // Markup a model wrote is text: no tag takes effect, no image is placed.
        {"Explain the <b>bold</b> tag", "Explain the <b>bold</b> tag"},
        {"see <img src=\"http://127.0.0.1:1/x.png\"> and &lt;b&gt;",
         "see <img src=\"http://127.0.0.1:1/x.png\"> and <b>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        const Loaded loaded = load(QString::fromUtf8(c.markdown));
        // The segments must tile the document: each starts where the previous one ended, and their
        // lengths add up to the raw text size.
        int total = 0;
        for (const auto &segment : loaded.text.segments) {
            EXPECT_EQ(segment.start, total);
            total += segment.length;
        }
        EXPECT_EQ(loaded.plain.size(), total);
        // Copying everything gives source text: markup is dropped, formulas keep their delimiters
        // even when broken, a hard break copies as "\n", and HTML a model wrote comes through as
        // literal text.
        EXPECT_EQ(MarkdownRichText::copyText(loaded.text.segments, 0, total),
                  QString::fromUtf8(c.copied));
    }
}

TEST(MarkdownRichTextTest, FormulaIsOneCharacterThatCopiesWhole) {
    const Loaded loaded = load(QStringLiteral("a $x+y$ b"));
    // "a " then the formula, then " b".
    ASSERT_EQ(loaded.plain.size(), 5);
    EXPECT_EQ(loaded.plain.at(2), QChar::ObjectReplacementCharacter);
    // copyText takes two positions, not a start and a length. From 2 to 3 covers just the formula
    // and copies its full source, 4 to 1 runs backwards over " ", the formula and " ", and equal
    // positions copy nothing.
    EXPECT_EQ(MarkdownRichText::copyText(loaded.text.segments, 2, 3), QStringLiteral("$x+y$"));
    EXPECT_EQ(MarkdownRichText::copyText(loaded.text.segments, 4, 1), QStringLiteral(" $x+y$ "));
    EXPECT_EQ(MarkdownRichText::copyText(loaded.text.segments, 3, 3), QString());
}

TEST(MarkdownRichTextTest, StylesReachTheTextView) {
    const QString html = load(QStringLiteral("x **b** *i* ~~s~~ `c` [l](https://e.org)")).text.html;
    // Positions: "x " 0-1, "b" 2, " " 3, "i" 4, " " 5, "s" 6, " " 7, "c" 8, " " 9, "l" 10.
    EXPECT_EQ(formatAt(html, 0).fontPointSize(), 0); // pixel sizes, not points
    // The base size is set in pixels, 16 at the default scale.
    EXPECT_EQ(formatAt(html, 0).font().pixelSize(), 16);
    EXPECT_EQ(formatAt(html, 2).fontWeight(), 700);
    EXPECT_TRUE(formatAt(html, 4).fontItalic());
    EXPECT_TRUE(formatAt(html, 6).fontStrikeOut());
    // Inline code gets its own background colour.
    EXPECT_EQ(formatAt(html, 8).background().color(), QColor::fromRgba(0xCCEFF1F3));
    const QTextCharFormat link = formatAt(html, 10);
    EXPECT_EQ(link.anchorHref(), QStringLiteral("https://e.org"));
    EXPECT_EQ(link.foreground().color(), QColor::fromRgba(0xFF0969DA));
    EXPECT_TRUE(link.fontUnderline());
}

TEST(MarkdownRichTextTest, InlineCodeStaysReadableInDarkMode) {
    MarkdownRichText::Options dark;
    dark.dark = true;
    const QString html = load(QStringLiteral("`c` [`l`](https://e.org)"), dark).text.html;
    // In dark mode, inline code's text colour is set explicitly; a link inside the code gets the
    // same colour the light-mode link check expects.
    EXPECT_EQ(formatAt(html, 0).foreground().color(), QColor(0x1c, 0x1b, 0x1f));
    // A link inside keeps its own colour.
    EXPECT_EQ(formatAt(html, 2).foreground().color(), QColor::fromRgba(0xFF0969DA));
}

TEST(MarkdownRichTextTest, HeadingSizeFollowsTheBaseFontSize) {
    MarkdownRichText::Options larger;
    larger.fontScale = 1.5;
    // At fontScale 1.5 a level-one heading is 48 pixels and bold.
    const QString html = load(QStringLiteral("# Title"), larger).text.html;
    EXPECT_EQ(formatAt(html, 0).font().pixelSize(), 48);
    EXPECT_EQ(formatAt(html, 0).fontWeight(), 700);
}

TEST(MarkdownRichTextTest, BrokenFormulaShowsItsSourceInRed) {
    // An unparsable formula stays as its source characters, coloured red, with no image.
    const Loaded loaded = load(QStringLiteral("x \\(\\frac{a}{\\) y"));
    EXPECT_EQ(loaded.plain, QStringLiteral("x \\(\\frac{a}{\\) y"));
    EXPECT_EQ(formatAt(loaded.text.html, 3).foreground().color(), QColor(Qt::red));
}

TEST(MarkdownRichTextTest, FormulaColourFollowsTheMode) {
    auto formulaColor = [](bool dark) {
        MarkdownRichText::Options options;
        options.dark = dark;
        const MarkdownRichText::Text text = load(QStringLiteral("$x$"), options).text;
        QTextDocument document;
        MarkdownRichText::addImages(text, &document);
        document.setHtml(text.html);
        // The first fragment of the first block is the formula image, and its format's name is the
        // key of the image resource.
        const QTextFragment fragment = document.begin().begin().fragment();
        const QUrl name(fragment.charFormat().toImageFormat().name());
        const auto image = document.resource(QTextDocument::ImageResource, name).value<QImage>();
        EXPECT_FALSE(image.isNull()) << name.toString().toStdString();
        // The darkest or brightest opaque pixel of the glyph.
        QColor found;
        // Later opaque pixels overwrite earlier ones, so the last fully opaque pixel in scan order
        // is returned; partly transparent edge pixels are ignored.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() == 255)
                    found = image.pixelColor(x, y);
        return found;
    };
    EXPECT_EQ(formulaColor(false), QColor(Qt::black));
    EXPECT_EQ(formulaColor(true), QColor(Qt::white));
}

TEST(MarkdownRichTextTest, ParagraphSplitsIntoPieces) {
    // Each piece's kind is listed, with "!" appended when it carries an error.
    auto kinds = [](const QString &markdown) {
        QStringList out;
        for (const QVariant &piece : MarkdownRichText::pieces(firstSpans(markdown))) {
            const QVariantMap map = piece.toMap();
            QString kind = map.value(QStringLiteral("kind")).toString();
            if (map.value(QStringLiteral("error")).toBool())
                kind += QStringLiteral("!");
            out << kind;
        }
        return out.join(u' ');
    };
    // An inline formula stays inside a text piece, while a display formula between lines splits
    // the paragraph into three pieces. A broken \[ \] formula is a display piece with an error,
    // and a linked image is one image piece.
    EXPECT_EQ(kinds(QStringLiteral("text $x$ more")), QStringLiteral("text"));
    EXPECT_EQ(kinds(QStringLiteral("$$\\sum_i i$$")), QStringLiteral("display"));
    EXPECT_EQ(kinds(QStringLiteral("before\n$$\nx\n$$\nafter")),
              QStringLiteral("text display text"));
    EXPECT_EQ(kinds(QStringLiteral("\\[\\frac{a}{\\]")), QStringLiteral("display!"));
    EXPECT_EQ(kinds(QStringLiteral("![alt](https://e.org/a.png)")), QStringLiteral("image"));
    // The space after a linked image is no piece of its own.
    EXPECT_EQ(kinds(QStringLiteral("[![a](https://e.org/a.png)](https://e.org)")),
              QStringLiteral("image"));
}

TEST(MarkdownRichTextTest, CodeTokensTakeTheModesPaletteAtOneSize) {
    // The token spans of the only line of a Python code block.
    const QVariantList line = firstCodeLine(QStringLiteral("```python\ndef f(): pass\n```"));
    auto html = [&](bool dark) {
        MarkdownRichText::Options options;
        options.dark = dark;
        return MarkdownRichText::build(line, options).html;
    };
    // "def" is a keyword, "f" after it is not.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The expected colour comes from CodeTheme, so the check follows the palette of each mode.
        const QRgb keyword =
            (dark ? CodeTheme::dark() : CodeTheme::light()).value("keyword").color.value();
        EXPECT_EQ(formatAt(html(dark), 0).foreground().color(), QColor::fromRgba(keyword));
        // No token sets a size: the code view's one size shows for all.
        EXPECT_FALSE(formatAt(html(dark), 0).hasProperty(QTextFormat::FontPixelSize));
        // Position 4 is the "f" after "def ", so a token that is not a keyword sets no size
        // either.
        EXPECT_FALSE(formatAt(html(dark), 4).hasProperty(QTextFormat::FontPixelSize));
    }
}

TEST(MarkdownRichTextTest, EmojiAreSetInTheColourFont) {
    struct Case {
        const char *text;
        int position; // of a character inside the emoji
        bool emoji;
    };
    // Positions count UTF-16 units; a pair is looked at by its second unit.
    const Case cases[] = {
        {"a 😀 b", 3, true},
        {"✅ done", 0, true},
        {"red ❤️ heart", 4, true},
        {"key 1️⃣", 4, true},
        {"toned 👍🏽", 7, true},
        {"coder 👩‍💻 here", 10, true},
        {"flag 🇩🇪", 6, true},
        {"smile ☺ plain", 6, false},
        {"digits 123 stay", 7, false},
        {"plain words", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Loaded loaded = load(QString::fromUtf8(c.text));
        // The characters stay as written; only the font family changes.
        EXPECT_EQ(loaded.plain, QString::fromUtf8(c.text)) << "the characters stay as written";
        const QStringList families =
            formatAt(loaded.text.html, c.position).fontFamilies().toStringList();
        // Emoji presentation forms, keycaps, skin tones, joined sequences and flags use the colour
        // family, while "☺" without a selector and plain digits keep the text font.
        EXPECT_EQ(families.contains("Noto Color Emoji"), c.emoji)
            << families.join(',').toStdString();
    }
}
