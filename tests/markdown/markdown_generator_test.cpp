/*
 * Tests that MarkdownGenerator, built with MarkdownConfig::chat(), turns markdown text into
 * MarkdownBlock trees with the expected kinds, spans, styles and code content. Most cases pass
 * markdown through the local build helper and compare the compact string from describeBlocks with
 * an expected literal. The remaining tests reach into the blocks to check TextStyle values, table
 * cells, list depths and highlighted code lines. The expected strings use describeSpans' notation:
 * quoted text, inline{...} or display{...} for math, img{src|alt} for images, "->href" after a
 * linked span, " | " between top-level blocks.
 */
#include "markdown_generator.h"
#include "markdown_test_util.h"

#include <gtest/gtest.h>

namespace {

// Every test builds with the chat configuration, so expected styles and the "bash" fallback
// language come from that configuration, not from a default-constructed MarkdownConfig.
QList<MarkdownBlock> build(const QString &text) {
    return MarkdownGenerator(MarkdownConfig::chat()).buildBlocks(text);
}

// Collapses the whole block tree into one string, so each case needs only one EXPECT_EQ.
QString describe(const QString &text) {
    return describeBlocks(build(text));
}

} // namespace

// Text to blocks, for the math syntax and the elements around it.
TEST(MarkdownGenerator, MathSpans) {
    // Pairs a markdown source with its expected describeBlocks string; both are UTF-8 and
    // converted in the loop.
    struct Case {
        const char *markdown;
        const char *blocks;
    };
    // Math must open and close on one line unless it is a $$ or \[ block, as the "$x\ny$" and "a
    // \(x\nb\)" cases show. In "$$$" the single dollars at the ends enclose the middle "$", so it
    // becomes inline{$}, not display math. Escaped dollars, code spans, fenced code and link
    // targets keep their dollar signs as text.
    const Case cases[] = {
        // The first pair of single dollars on a line is taken.
        {"costs $5 and $10 today", R"(paragraph("costs " inline{5 and } "10 today"))"},
        {"$$x^2$$", "paragraph(display{x^2})"},
        {"$$\nx^2\n$$", "paragraph(display{\nx^2\n})"},
        {"a \\(x+1\\) b", R"(paragraph("a " inline{x+1} " b"))"},
        {"\\[x\\]", "paragraph(display{x})"},
        {"\\[\na\n\\]", "paragraph(display{\na\n})"},
        // Without its closing delimiter on the line, "\(" is an escaped "(".
        {"a \\(x\nb\\)", "paragraph(\"a (x\nb)\")"},
        {"$$$", "paragraph(inline{$})"},
        {"$x\ny$", "paragraph(\"$x\ny$\")"},
        {"\\$5 and \\$6", R"(paragraph("$5 and $6"))"},
        // Math wins over emphasis inside it.
        {"$a*b*c$ and *d*", R"(paragraph(inline{a*b*c} " and " "d"))"},
        {"`$x$` and $y$", R"(paragraph("$x$" " and " inline{y}))"},
        {"```\n$x$\n```", "code(bash: $x$)"},
        {"> $$\n> a\n> $$", "quote[paragraph(display{\na\n})]"},
        {"- $x$ item", R"(list[•0 paragraph(inline{x} " item")])"},
        {"| $a$ |\n|---|\n| \\(b\\) |", "table($a$\n\\(b\\))"},
        {"[$x$](http://e.com/$y$)", R"(paragraph(inline{x}->http://e.com/$y$ " "))"},
        {"<http://e.com/$a$b$>", R"(paragraph("http://e.com/$a$b$"->http://e.com/$a$b$ " "))"},
        {"# Area $\\pi r^2$", R"(heading1("Area " inline{\pi r^2}))"},
    };
    // Streaming c.markdown into the failure message names the failing case, since all cases share
    // this one assertion.
    for (const Case &c : cases)
        EXPECT_EQ(describe(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.blocks))
            << c.markdown;
}

TEST(MarkdownGenerator, MathKeepsItsSourceAndTheSurroundingStyle) {
    // The bold "see " is spans[0], so the math is spans[1]; it takes the bold weight of the text
    // around it.
    const QList<MarkdownBlock> blocks = build(QStringLiteral("**see \\(\\frac{1}{\\)**"));
    ASSERT_EQ(blocks.size(), 1);
    const InlineSpan &math = blocks[0].spans.at(1);
    ASSERT_EQ(math.kind, InlineSpan::Kind::Math);
    // A formula the typesetter rejects shows its source, delimiters included.
    EXPECT_EQ(math.text, "\\(\\frac{1}{\\)");
    // tex holds only what lies between \( and \), while text keeps the delimiters so the source
    // can be shown instead.
    EXPECT_EQ(math.tex, "\\frac{1}{");
    // Designated initializers leave every unnamed field at its default, so equality also checks
    // that nothing else was set.
    EXPECT_EQ(math.style, (TextStyle{.fontSize = 16, .fontWeight = 700}));
}

TEST(MarkdownGenerator, InlineStyles) {
    const QList<MarkdownBlock> blocks =
        build(QStringLiteral("**bold *both* bold** ~~gone~~ `code` [*go*](https://e.com) end"));
    ASSERT_EQ(blocks.size(), 1);
    const QList<InlineSpan> &spans = blocks[0].spans;
    // Indices used below: 0 "bold ", 1 "both", 4 "gone", 6 "code", 8 the link "go", 9 the space
    // after the link.
    EXPECT_EQ(describeSpans(spans),
              R"("bold " "both" " bold" " " "gone" " " "code" " " "go"->https://e.com " " " end")");
    const TextStyle bold{.fontSize = 16, .fontWeight = 700};
    EXPECT_EQ(spans[0].style, bold);
    // Nested emphasis merges italic onto the bold style, so "both" keeps weight 700 and adds
    // italic.
    EXPECT_EQ(spans[1].style, bold.merged(TextStyle{.italic = true}));
    EXPECT_EQ(spans[4].style, (TextStyle{.fontSize = 16, .decoration = LineThrough}));
    // The code config's own style sets only the background (see DefaultsAndLookup); the 16 comes
    // from the paragraph style that it is merged into.
    EXPECT_EQ(spans[6].style, (TextStyle{.backgroundColor = 0xCCEFF1F3, .fontSize = 16}));
    // The link colour and underline from the "a" config combine with italic from *go* and the
    // paragraph's size.
    EXPECT_EQ(
        spans[8].style,
        (TextStyle{.color = 0xFF0969DA, .fontSize = 16, .italic = true, .decoration = Underline}));
    // The space after a link is not part of it and carries no style.
    EXPECT_EQ(spans[9].style, TextStyle());
    EXPECT_TRUE(spans[9].href.isEmpty());
}

TEST(MarkdownGenerator, HeadingsQuotesAndRules) {
    const QList<MarkdownBlock> blocks =
        build(QStringLiteral("# One\n###### Six\n\n> quoted [link](http://e.com)\n\n---"));
    // Asserting on the structure first guards the indexing into blocks[2].children[0] below.
    ASSERT_EQ(describeBlocks(blocks),
              R"(heading1("One") | heading6("Six") | )"
              R"(quote[paragraph("quoted " "link"->http://e.com " ")] | rule())");
    // Level 1 and level 6 both get weight 700 and line height 1.25; only the font size differs (32
    // against 16).
    EXPECT_EQ(blocks[0].spans[0].style,
              (TextStyle{.fontSize = 32, .fontWeight = 700, .lineHeight = 1.25}));
    EXPECT_EQ(blocks[1].spans[0].style,
              (TextStyle{.fontSize = 16, .fontWeight = 700, .lineHeight = 1.25}));
    // Quoted text takes the quote's text colour, but the link inside it keeps the link colour.
    const QList<InlineSpan> &quoted = blocks[2].children[0].spans;
    EXPECT_EQ(quoted[0].style.color, 0xFF57606A);
    EXPECT_EQ(quoted[1].style.color, 0xFF0969DA);
}

TEST(MarkdownGenerator, TextThatIsNotMarkup) {
    struct Case {
        const char *markdown;
        const char *blocks;
    };
    // Entities decode by name or number; &#0; becomes U+FFFD and an unknown name stays literal.
    // Two trailing spaces make a hard break, and those spaces are dropped. Image alt text loses
    // its emphasis markers. A link around an image puts the href on the img span.
    const Case cases[] = {
        // A footnote reference shows its label as plain text, once; its
        // definition stays where it was written.
        {"Sky[^1] is blue.\n\n[^1]: Rayleigh.",
         R"(paragraph("Sky1 is blue.") | paragraph("1: Rayleigh."))"},
        {"a[^x y] [^]", R"(paragraph("a[^x y] [^]"))"},
        {"a <b>c</b>", R"(paragraph("a <b>c</b>"))"},
        {"<div>\nhi\n</div>", "paragraph(\"<div>\nhi\n</div>\")"},
        {"&amp; &copy; &#x41; &#0; &bogus;", "paragraph(\"& \u00A9 A \uFFFD &bogus;\")"},
        {"line one\nline two", "paragraph(\"line one\nline two\")"},
        {"hard  \nbreak", "paragraph(\"hard\nbreak\")"},
        {"![alt *text*](file://a.png) ok", R"(paragraph(img{file://a.png|alt text} " ok"))"},
        {"[![a](http://e.com/i.png)](https://e.com)",
         R"(paragraph(img{http://e.com/i.png|a}->https://e.com " "))"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.blocks))
            << c.markdown;
}

TEST(MarkdownGenerator, Lists) {
    struct Case {
        const char *markdown;
        const char *blocks;
    };
    // In the describe notation, ";" separates items and "," separates blocks within an item.
    // Numbered lists keep their start (3, 4, 5), and "1)" reads like "1.". The bullet index
    // follows depth 0, 1, 2 and is back at 0 at depth 3. "[X]" counts as checked.
    const Case cases[] = {
        {"3. a\n4. b\n5. c", R"(list[3. paragraph("a"); 4. paragraph("b"); 5. paragraph("c")])"},
        {"1) a", R"(list[1. paragraph("a")])"},
        {"- a\n  - b\n    - c\n      - d",
         R"(list[•0 paragraph("a"), list[•1 paragraph("b"), list[•2 paragraph("c"), )"
         R"(list[•0 paragraph("d")]]]])"},
        {"- [x] done\n- [ ] todo\n- [X] also",
         R"(list[[x] paragraph("done"); [ ] paragraph("todo"); [x] paragraph("also")])"},
        // A nested list and a quote in an item sit on lines of their own.
        {"1. first\n   > said\n\n   more\n2. second",
         R"(list[1. paragraph("first"), quote[paragraph("said")], paragraph("more"); )"
         R"(2. paragraph("second")])"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.blocks))
            << c.markdown;

    // A list inside a quote: depth counts list nesting only, so the quote does not raise it.
    const QList<MarkdownBlock> nested = build(QStringLiteral("> - a\n>   - b"));
    const MarkdownBlock &outer = nested[0].children[0];
    EXPECT_EQ(outer.depth, 0);
    // blocks[0] of the item is the paragraph "a"; blocks[1] is the nested list.
    EXPECT_EQ(outer.items[0].blocks[1].depth, 1);
    // Markers take the colour of the text around the list.
    EXPECT_EQ(outer.parentColor, 0xFF57606A);
}

TEST(MarkdownGenerator, Tables) {
    // The head row has two cells, the first body row one, and the second body row three; the
    // delimiter row aligns the first column left and the second right.
    const QList<MarkdownBlock> blocks =
        build(QStringLiteral("| Name | Price |\n|:-----|------:|\n| tea |\n| cake | 3 | extra |"));
    ASSERT_EQ(blocks.size(), 1);
    const MarkdownBlock &table = blocks[0];
    ASSERT_EQ(table.kind, MarkdownBlock::Kind::Table);
    // The column count comes from the head, 2 here, whatever the body rows hold.
    EXPECT_EQ(table.columns, 2);
    // The head row counts as a row: head plus two body rows gives 3.
    ASSERT_EQ(table.rows.size(), 3);
    EXPECT_TRUE(table.rows[0].head);
    EXPECT_EQ(describeSpans(table.rows[0].cells[1].spans), R"("Price")");
    // Missing cells are padded, surplus ones dropped.
    ASSERT_EQ(table.rows[1].cells.size(), 2);
    EXPECT_TRUE(table.rows[1].cells[1].spans.isEmpty());
    EXPECT_EQ(table.rows[2].cells.size(), 2);
    // Alignment from the delimiter row reaches body cells too, per column.
    EXPECT_EQ(table.rows[2].cells[0].align, CellAlignment::Left);
    EXPECT_EQ(table.rows[2].cells[1].align, CellAlignment::Right);
    // Head cells are bold; body cells are not.
    EXPECT_EQ(table.rows[0].cells[0].spans[0].style,
              (TextStyle{.fontSize = 16, .fontWeight = 700}));
    // A body cell gets only the paragraph font size, with no weight.
    EXPECT_EQ(table.rows[2].cells[0].spans[0].style, TextStyle{.fontSize = 16});
}

TEST(MarkdownGenerator, CodeBlocks) {
    // language is the name the block reports and lines its codeLines; copy text is checked
    // separately.
    struct Case {
        const char *markdown;
        const char *language;
        QStringList lines;
    };
    // A fence without an info string falls back to chat's "bash", and "objective-c" is reported as
    // "c". Of "c++ {.numberLines}" only "c++" is kept. In the python case, blank lines at either
    // end go, "    x = 1   " becomes "x = 1", and "  y = 2" keeps its two spaces. An empty fence
    // has no lines, and "[^a]" inside code is not read as a footnote.
    const Case cases[] = {
        {"```\necho hi\n```", "bash", {"echo hi"}},
        {"```objective-c\nint x;\n```", "c", {"int x;"}},
        {"```c++ {.numberLines}\nint x;\n```", "c++", {"int x;"}},
        {"```python\n\n\n    x = 1   \n  y = 2\n\n\n```", "python", {"x = 1", "  y = 2"}},
        {"    indented\n    code", "bash", {"indented", "code"}},
        {"```\n```", "bash", {}},
        {"~~~rust\nfn [^a]() {}\n~~~", "rust", {"fn [^a]() {}"}},
    };
    for (const Case &c : cases) {
        const QList<MarkdownBlock> blocks = build(QString::fromUtf8(c.markdown));
        ASSERT_EQ(blocks.size(), 1) << c.markdown;
        EXPECT_EQ(blocks[0].language, c.language) << c.markdown;
        EXPECT_EQ(blocks[0].codeLines, c.lines) << c.markdown;
    }
    // The copy text is the block's whole content, untrimmed.
    EXPECT_EQ(build(QStringLiteral("```\n\n  a  \n\n```"))[0].code, "\n  a  \n\n");
}

TEST(MarkdownGenerator, CodeTokensTakeThemeColoursAndNoSizeOfTheirOwn) {
    const QList<MarkdownBlock> blocks = build(QStringLiteral("```python\ndef f(): pass\n```"));
    // highlightedLines takes the pre config; at(0) is the first code line's spans.
    const QList<InlineSpan> line =
        blocks.at(0).highlightedLines(MarkdownConfig::chat().pre()).at(0);
    ASSERT_GE(line.size(), 2);
    EXPECT_EQ(line[0].text, "def");
    // Every token shows at the code's one size, keywords included.
    EXPECT_EQ(line[0].style, TextStyle{.color = 0xFF7928A1});
    EXPECT_EQ(line[0].codeClass, "keyword");
    // Unclassified text has no style of its own: the frame's body style shows.
    EXPECT_EQ(line[1].text, " ");
    EXPECT_TRUE(line[1].style.isEmpty());
}
