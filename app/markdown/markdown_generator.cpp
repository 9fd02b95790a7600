/*
 * Turns normalized, pre-scanned Markdown bytes into MarkdownBlock trees by driving md4c with
 * callbacks. buildRun swaps math for numbered placeholders and runs one md_parse. md4c's block,
 * span and text events reach a BlockBuilder, which keeps a stack of open containers and a stack of
 * span styles, collects text in a pending buffer, and turns that text into styled spans at every
 * block or span boundary. Helper functions decode character references and attribute bytes, and
 * the builder restores footnote and math marks to what was written wherever text is shown raw.
 */
#include "markdown_generator.h"

#include "math_typesetter.h"

#include <md4c.h>

#include <QHash>

#include <optional>
#include <vector>

using MarkdownPrescan::Math;

namespace {

// Character references that chat replies use; others stay as written.
QString decodeEntity(QByteArrayView entity) {
    static const QHash<QByteArray, char32_t> named{
        {"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},
        {"apos", '\''},    {"nbsp", 0xA0},     {"copy", 0xA9},    {"reg", 0xAE},
        {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
        {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"ldquo", 0x201C}, {"rdquo", 0x201D},
        {"laquo", 0xAB},   {"raquo", 0xBB},    {"times", 0xD7},   {"divide", 0xF7},
        {"deg", 0xB0},     {"plusmn", 0xB1},   {"middot", 0xB7},  {"bull", 0x2022},
        {"euro", 0x20AC},  {"pound", 0xA3},    {"yen", 0xA5},     {"cent", 0xA2},
        {"sect", 0xA7},    {"para", 0xB6},     {"larr", 0x2190},  {"rarr", 0x2192},
        {"uarr", 0x2191},  {"darr", 0x2193},   {"harr", 0x2194},  {"le", 0x2264},
        {"ge", 0x2265},    {"ne", 0x2260},     {"infin", 0x221E}, {"asymp", 0x2248},
        {"minus", 0x2212}, {"micro", 0xB5},    {"frac12", 0xBD},  {"frac14", 0xBC},
        {"frac34", 0xBE},  {"sup2", 0xB2},     {"sup3", 0xB3},    {"check", 0x2713},
        {"alpha", 0x3B1},  {"beta", 0x3B2},    {"gamma", 0x3B3},  {"delta", 0x3B4},
        {"pi", 0x3C0},     {"sigma", 0x3C3},   {"theta", 0x3B8},  {"lambda", 0x3BB},
        {"mu", 0x3BC},     {"omega", 0x3C9},   {"Delta", 0x394},  {"Omega", 0x3A9},
    };
    // The entity arrives with its ampersand and semicolon. Numeric forms parse as hex after x or X
    // and as decimal otherwise, so &#65; and &#x41; both give A. An unparsable value, zero, a
    // surrogate or anything past the last code point becomes one fixed substitute character.
    const QByteArrayView body = entity.sliced(1, entity.size() - 2); // without & and ;
    char32_t code = 0;
    if (body.startsWith('#')) {
        bool ok = false;
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const uint value = body.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        code = (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                   ? 0xFFFD
                   : value;
    } else {
        // An unknown name yields 0, and the entity is then returned exactly as written.
        code = named.value(body.toByteArray(), 0);
        if (!code)
            return QString::fromUtf8(entity);
    }
    return QString::fromUcs4(&code, 1);
}

QByteArray attributeBytes(const MD_ATTRIBUTE &attribute) {
    QByteArray out;
    // md4c leaves the parts of an empty attribute unset.
    if (attribute.size == 0 || !attribute.text || !attribute.substr_offsets)
        return out;
    // substr_offsets has one more entry than there are pieces, and the last entry equals size,
    // which ends the loop. Each piece is copied or decoded according to its type.
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET from = attribute.substr_offsets[i];
        const QByteArrayView piece(attribute.text + from, attribute.substr_offsets[i + 1] - from);
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY:
            out += decodeEntity(piece).toUtf8();
            break;
        case MD_TEXT_NULLCHAR:
            out += "\xEF\xBF\xBD";
            break;
        default:
            out += piece;
        }
    }
    return out;
}

// One md4c pass over a run of blocks, building the blocks as the style rules
// say: a child's style is its own merged with what it inherits, and text
// takes the paragraph style under the style of the element around it.
class BlockBuilder {
public:
    // math points at the run's own slice of the scan's math list, so placeholder indexes count
    // from the run's first formula.
    BlockBuilder(const MarkdownConfig &config, const Math *math, qsizetype mathCount)
        : m_config(config)
        , m_math(math)
        , m_mathCount(mathCount) {}

    QList<MarkdownBlock> blocks;

    // Each static callback recovers the builder from md4c's user pointer and returns 0, so parsing
    // never stops early.
    static int enterBlock(MD_BLOCKTYPE type, void *detail, void *self) {
        static_cast<BlockBuilder *>(self)->enterBlock(type, detail);
        return 0;
    }
    static int leaveBlock(MD_BLOCKTYPE, void *, void *self) {
        static_cast<BlockBuilder *>(self)->leaveBlock();
        return 0;
    }
    static int enterSpan(MD_SPANTYPE type, void *detail, void *self) {
        static_cast<BlockBuilder *>(self)->enterSpan(type, detail);
        return 0;
    }
    static int leaveSpan(MD_SPANTYPE type, void *, void *self) {
        static_cast<BlockBuilder *>(self)->leaveSpan(type);
        return 0;
    }
    static int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self) {
        static_cast<BlockBuilder *>(self)->onText(type, QByteArrayView(text, size));
        return 0;
    }

private:
    // One entry per open md4c block. block, item, row and inlines point into the blocks list or
    // into an enclosing block, and they say where this container's children and text land.
    // nextNumber counts ordered list items, and head marks header sections and rows.
    struct Container {
        MD_BLOCKTYPE type;
        TextStyle style; // what the container's content inherits
        MarkdownBlock *block = nullptr;
        ListItem *item = nullptr;
        TableRow *row = nullptr;
        QList<InlineSpan> *inlines = nullptr;
        int nextNumber = 1;
        bool head = false;
        QByteArray verbatim{}; // text of code and HTML blocks
    };

    const MarkdownConfig &m_config;
    const Math *m_math;
    qsizetype m_mathCount;
    std::vector<Container> m_containers;
    // Styles of the open emphasis, strong, strike and link spans, with the innermost on top.
    std::vector<TextStyle> m_spanStyles;
    // Text gathered since the last block or span boundary, still holding the pre-scan's marks.
    QByteArray m_pending;

    bool m_inLink = false;
    QString m_href;
    int m_linkChildren = 0;

    // Alt text of an image and text of inline code are taken whole.
    std::optional<QByteArray> m_capture;
    MD_SPANTYPE m_captureType = MD_SPAN_EM;
    // Spans opened inside a capture are counted here so that their closes can be skipped.
    int m_captureNesting = 0;
    QString m_imageSrc;

    // The innermost open span sets the style for new text; without one, the innermost container
    // does. Outside all containers an empty style is used.
    const TextStyle &parentStyle() const {
        static const TextStyle none;
        if (!m_spanStyles.empty())
            return m_spanStyles.back();
        return m_containers.empty() ? none : m_containers.back().style;
    }

    // Placeholder digits index the run's math; anything unparsable or out of range gives null.
    const Math *mathAt(QByteArrayView digits) const {
        bool ok = false;
        const qsizetype index = digits.toLongLong(&ok);
        return (ok && index >= 0 && index < m_mathCount) ? &m_math[index] : nullptr;
    }

    // Source text with the pre-scan's marks turned back into what was written.
    QString restoreMarks(QByteArrayView bytes) const {
        QByteArray out;
        out.reserve(bytes.size());
        // A math mark whose index resolves is replaced by the formula's source; otherwise the mark
        // itself is dropped and the bytes after it are copied as they are.
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == MarkdownPrescan::footnoteMark) {
                out += '[';
            } else if (c == MarkdownPrescan::mathOpen) {
                const qsizetype close = bytes.indexOf(MarkdownPrescan::mathClose, i);
                const Math *math = close > i ? mathAt(bytes.sliced(i + 1, close - i - 1)) : nullptr;
                if (math) {
                    out += math->source.toUtf8();
                    i = close;
                }
            } else {
                out += c;
            }
        }
        return QString::fromUtf8(out);
    }

    QList<InlineSpan> *inlineTarget() {
        if (m_containers.empty())
            return nullptr;
        Container &c = m_containers.back();
        // Tight lists send text straight to the item without a paragraph block, so a paragraph is
        // created on demand with the item's style.
        if (!c.inlines && c.type == MD_BLOCK_LI) {
            // Text straight inside an item (tight lists) is a paragraph of its own.
            MarkdownBlock paragraph;
            paragraph.style = c.style;
            paragraph.parentColor = c.style.color;
            c.item->blocks.append(paragraph);
            c.inlines = &c.item->blocks.last().spans;
        }
        return c.inlines;
    }

    void emitSpan(InlineSpan span) {
        QList<InlineSpan> *target = inlineTarget();
        // Empty text is dropped, but math and image spans are kept even when their text is empty.
        if (!target || (span.kind == InlineSpan::Kind::Text && span.text.isEmpty()))
            return;
        if (m_inLink) {
            span.href = m_href;
            ++m_linkChildren;
        }
        // Adjacent text with the same style and link merges into one span, so text split across
        // md4c callbacks stays whole.
        if (span.kind == InlineSpan::Kind::Text && !target->isEmpty()) {
            InlineSpan &last = target->last();
            if (last.kind == InlineSpan::Kind::Text && last.style == span.style &&
                last.href == span.href) {
                last.text += span.text;
                return;
            }
        }
        target->append(std::move(span));
    }

    void emitText(const QString &text, const TextStyle &style) {
        InlineSpan span;
        span.text = text;
        span.style = style;
        emitSpan(std::move(span));
    }

    // Pending text becomes spans; placeholders become math and footnote
    // references show their label as plain text.
    void flush() {
        if (m_pending.isEmpty())
            return;
        const QByteArray bytes = std::exchange(m_pending, {});
        const TextStyle parent = parentStyle();
        // Plain text takes the paragraph style merged with the inherited one, while math and
        // footnote labels take the inherited style as it is.
        const TextStyle textStyle = m_config.p().textStyle.merged(parent);
        QByteArray plain;
        auto flushPlain = [&] {
            if (!plain.isEmpty())
                emitText(QString::fromUtf8(plain), textStyle);
            plain.clear();
        };
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == MarkdownPrescan::mathOpen) {
                const qsizetype close = bytes.indexOf(MarkdownPrescan::mathClose, i);
                if (const Math *math =
                        close > i ? mathAt(QByteArrayView(bytes).sliced(i + 1, close - i - 1))
                                  : nullptr) {
                    flushPlain();
                    // A formula with no content shows its source as text rather than as math.
                    if (math->content.isEmpty()) {
                        emitText(math->source, parent);
                    } else {
                        InlineSpan span;
                        span.kind = InlineSpan::Kind::Math;
                        span.text = math->source;
                        span.style = parent;
                        span.tex = math->content;
                        span.display = !math->isInline;
                        // Only display formulas count equation numbers, and they are counted here,
                        // once, when the text is parsed.
                        if (span.display)
                            span.equationNumbers = MathTypesetter::equationNumbers(span.tex);
                        emitSpan(std::move(span));
                    }
                    i = close;
                    continue;
                }
            } else if (c == MarkdownPrescan::footnoteMark) {
                // A footnote reference is the mark, a caret, then a label of at least one
                // character with no space or bracket, closed by ]. For example, mark ^ note ]
                // shows as note. Anything else puts back the [ that the mark replaced.
                qsizetype end = i + 2;
                while (end < bytes.size() && bytes[end] != ']' && bytes[end] != '[' &&
                       !QChar::isSpace(uchar(bytes[end])) &&
                       bytes[end] != MarkdownPrescan::footnoteMark)
                    ++end;
                if (i + 1 < bytes.size() && bytes[i + 1] == '^' && end > i + 2 &&
                    end < bytes.size() && bytes[end] == ']') {
                    flushPlain();
                    emitText(QString::fromUtf8(bytes.sliced(i + 2, end - i - 2)), parent);
                    i = end;
                    continue;
                }
                plain += '[';
                continue;
            }
            plain += c;
        }
        flushPlain();
    }

    // Text inside an image or inline code is captured whole, and code and HTML blocks collect raw
    // text; all other text waits in pending.
    void addText(QByteArrayView bytes) {
        if (m_capture)
            m_capture->append(bytes);
        else if (!m_containers.empty() && (m_containers.back().type == MD_BLOCK_CODE ||
                                           m_containers.back().type == MD_BLOCK_HTML))
            m_containers.back().verbatim.append(bytes);
        else
            m_pending.append(bytes);
    }

    void onText(MD_TEXTTYPE type, QByteArrayView bytes) {
        switch (type) {
        case MD_TEXT_ENTITY:
            addText(decodeEntity(bytes).toUtf8());
            break;
        case MD_TEXT_NULLCHAR:
            addText("\xEF\xBF\xBD");
            break;
        // A soft break stays a newline in the pending text. A hard break flushes and becomes its
        // own newline span, or a newline inside a capture.
        case MD_TEXT_SOFTBR:
            addText("\n");
            break;
        case MD_TEXT_BR:
            if (m_capture) {
                m_capture->append('\n');
            } else {
                flush();
                emitText(QStringLiteral("\n"), parentStyle());
            }
            break;
        default:
            addText(bytes);
        }
    }

    MarkdownBlock *appendBlock(MarkdownBlock block) {
        // Each block records the text colour it inherits as parentColor.
        const TextStyle &parent = parentStyle();
        block.parentColor = parent.color;
        // Blocks at the top level or under the document go to the block list, quote children go
        // into the quote, and item children go into the item; any other container appends at the
        // top level.
        if (m_containers.empty() || m_containers.back().type == MD_BLOCK_DOC) {
            blocks.append(std::move(block));
            return &blocks.last();
        }
        Container &c = m_containers.back();
        if (c.type == MD_BLOCK_QUOTE) {
            c.block->children.append(std::move(block));
            return &c.block->children.last();
        }
        if (c.type == MD_BLOCK_LI) {
            c.inlines = nullptr; // text after this block starts a new paragraph
            c.item->blocks.append(std::move(block));
            return &c.item->blocks.last();
        }
        blocks.append(std::move(block));
        return &blocks.last();
    }

    void enterBlock(MD_BLOCKTYPE type, void *detail) {
        // Flushing first puts text written before this block into the container it belonged to.
        flush();
        const TextStyle parent = parentStyle();
        Container c{type, parent};
        MarkdownBlock block;
        switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            block.kind = MarkdownBlock::Kind::Quote;
            block.style = TextStyle{.color = m_config.blockquote().textColor}.merged(parent);
            c.style = block.style;
            c.block = appendBlock(std::move(block));
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            block.kind = MarkdownBlock::Kind::List;
            block.ordered = type == MD_BLOCK_OL;
            block.style = parent;
            // Depth counts enclosing lists: a list inside an item of a top-level list sees one
            // list container and gets depth 1.
            for (const Container &outer : m_containers)
                block.depth += (outer.type == MD_BLOCK_UL || outer.type == MD_BLOCK_OL);
            if (type == MD_BLOCK_OL)
                c.nextNumber = int(static_cast<MD_BLOCK_OL_DETAIL *>(detail)->start);
            c.block = appendBlock(std::move(block));
            break;
        case MD_BLOCK_LI: {
            // md4c opens items only inside a list, so the top container is that list, and item
            // numbers run on from its start value.
            Container &list = m_containers.back();
            const auto *li = static_cast<MD_BLOCK_LI_DETAIL *>(detail);
            ListItem item;
            item.number = list.nextNumber++;
            if (li->is_task) {
                item.marker = ListItem::Marker::Checkbox;
                item.checked = li->task_mark == 'x' || li->task_mark == 'X';
            } else if (list.block->ordered) {
                item.marker = ListItem::Marker::Number;
            } else {
                // Bullets cycle through three kinds by depth, so depth 3 looks like depth 0.
                item.bullet = ListItem::Bullet(list.block->depth % 3);
            }
            list.block->items.append(std::move(item));
            c.item = &list.block->items.last();
            break;
        }
        case MD_BLOCK_HR:
            block.kind = MarkdownBlock::Kind::Rule;
            block.style = parent;
            c.block = appendBlock(std::move(block));
            break;
        case MD_BLOCK_H: {
            const int level = int(static_cast<MD_BLOCK_H_DETAIL *>(detail)->level);
            block.kind = MarkdownBlock::Kind::Heading;
            block.level = level;
            block.style = m_config.heading(level).style.merged(parent);
            c.style = block.style;
            c.block = appendBlock(std::move(block));
            c.inlines = &c.block->spans;
            break;
        }
        case MD_BLOCK_CODE: {
            const auto *code = static_cast<MD_BLOCK_CODE_DETAIL *>(detail);
            block.kind = MarkdownBlock::Kind::Code;
            block.style = m_config.pre().textStyle.merged(parent);
            block.language = m_config.pre().language;
            // Only the text after the last hyphen is kept, so python gives python and x-y gives y;
            // without an info string the configured default language stays.
            const QString lang = restoreMarks(attributeBytes(code->lang));
            if (!lang.isEmpty()) {
                // The element's class is "language-" and the info string's first word.
                const QString cls = QStringLiteral("language-") + lang;
                block.language = cls.mid(cls.lastIndexOf(u'-') + 1);
            }
            c.style = block.style;
            c.block = appendBlock(std::move(block));
            break;
        }
        case MD_BLOCK_HTML:
            block.style = parent;
            c.block = appendBlock(std::move(block));
            break;
        case MD_BLOCK_P:
            block.style = m_config.p().textStyle.merged(parent);
            c.style = block.style;
            c.block = appendBlock(std::move(block));
            c.inlines = &c.block->spans;
            break;
        case MD_BLOCK_TABLE:
            block.kind = MarkdownBlock::Kind::Table;
            block.style = parent;
            block.columns = int(static_cast<MD_BLOCK_TABLE_DETAIL *>(detail)->col_count);
            c.block = appendBlock(std::move(block));
            break;
        case MD_BLOCK_THEAD:
        case MD_BLOCK_TBODY:
            // Sections share the table block, and header sections give their rows bold text.
            c.block = m_containers.back().block;
            c.head = type == MD_BLOCK_THEAD;
            if (c.head)
                c.style = parent.merged(TextStyle{.fontWeight = 700});
            break;
        case MD_BLOCK_TR: {
            const Container &section = m_containers.back();
            section.block->rows.append(TableRow{section.head, {}});
            c.block = section.block;
            c.row = &section.block->rows.last();
            break;
        }
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            TableRow *row = m_containers.back().row;
            TableCell cell;
            // Only data cells read their alignment; header cells keep the default.
            if (type == MD_BLOCK_TD) {
                switch (static_cast<MD_BLOCK_TD_DETAIL *>(detail)->align) {
                case MD_ALIGN_LEFT:
                    cell.align = CellAlignment::Left;
                    break;
                case MD_ALIGN_CENTER:
                    cell.align = CellAlignment::Center;
                    break;
                case MD_ALIGN_RIGHT:
                    cell.align = CellAlignment::Right;
                    break;
                default:
                    break;
                }
            }
            row->cells.append(std::move(cell));
            c.inlines = &row->cells.last().spans;
            break;
        }
        }
        m_containers.push_back(std::move(c));
    }

    void leaveBlock() {
        flush();
        // The container is popped before it is finished, so anything emitted afterwards goes to
        // the enclosing container.
        Container c = std::move(m_containers.back());
        m_containers.pop_back();
        // Code and HTML blocks receive their collected raw text with marks restored. A table's
        // body rows are padded or cut to its column count, while header rows stay as parsed.
        if (c.type == MD_BLOCK_CODE)
            finishCode(*c.block, restoreMarks(c.verbatim));
        else if (c.type == MD_BLOCK_HTML)
            finishHtml(*c.block, restoreMarks(c.verbatim));
        else if (c.type == MD_BLOCK_TABLE)
            for (TableRow &row : c.block->rows)
                if (!row.head)
                    row.cells.resize(c.block->columns);
    }

    static void finishCode(MarkdownBlock &block, const QString &content) {
        block.code = content;
        // code keeps the raw text, while codeLines drops surrounding blank space, a trailing empty
        // line and trailing space on each line, so "a  \nb\n" gives the lines a and b.
        QStringList lines = content.trimmed().split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QString &line : lines) {
            qsizetype end = line.size();
            while (end > 0 && line.at(end - 1).isSpace())
                --end;
            line.truncate(end);
        }
        block.codeLines = lines;
    }

    void finishHtml(MarkdownBlock &block, QString content) {
        // Raw HTML is not interpreted: it shows as written.
        if (content.endsWith(u'\n'))
            content.chop(1);
        // The block's style so far is the inherited one; the paragraph style goes on top, and the
        // whole HTML shows as one text span.
        const TextStyle parent = block.style;
        block.style = m_config.p().textStyle.merged(parent);
        InlineSpan span;
        span.text = content;
        span.style = block.style;
        block.spans.append(std::move(span));
    }

    void enterSpan(MD_SPANTYPE type, void *detail) {
        // Spans inside captured text add no style; only their nesting is counted.
        if (m_capture) {
            ++m_captureNesting;
            return;
        }
        flush();
        const TextStyle parent = parentStyle();
        switch (type) {
        case MD_SPAN_EM:
            m_spanStyles.push_back(parent.merged(TextStyle{.italic = true}));
            break;
        case MD_SPAN_STRONG:
            m_spanStyles.push_back(parent.merged(TextStyle{.fontWeight = 700}));
            break;
        case MD_SPAN_DEL:
            m_spanStyles.push_back(parent.merged(TextStyle{.decoration = LineThrough}));
            break;
        case MD_SPAN_A:
            m_spanStyles.push_back(parent.merged(m_config.a().style));
            m_inLink = true;
            // Link text inherits the link style, and each span emitted until the link closes
            // carries this href.
            m_href = restoreMarks(attributeBytes(static_cast<MD_SPAN_A_DETAIL *>(detail)->href));
            m_linkChildren = 0;
            break;
        case MD_SPAN_IMG:
            // Image alt text is captured and becomes one image span when the image closes.
            m_imageSrc =
                restoreMarks(attributeBytes(static_cast<MD_SPAN_IMG_DETAIL *>(detail)->src));
            m_capture = QByteArray();
            m_captureType = type;
            break;
        case MD_SPAN_CODE:
            m_capture = QByteArray();
            m_captureType = type;
            break;
        default:
            m_spanStyles.push_back(parent);
        }
    }

    void leaveSpan(MD_SPANTYPE type) {
        // Closing a span nested in a capture only unwinds the count; the capture ends when its own
        // span closes.
        if (m_capture) {
            if (m_captureNesting > 0) {
                --m_captureNesting;
                return;
            }
            const QString text = restoreMarks(*m_capture);
            m_capture.reset();
            if (m_captureType == MD_SPAN_IMG) {
                InlineSpan image;
                image.kind = InlineSpan::Kind::Image;
                image.text = text;
                image.src = m_imageSrc;
                image.style = parentStyle();
                emitSpan(std::move(image));
            } else {
                // Inline code takes the code style merged with what it inherits.
                emitText(text, m_config.code().style.merged(parentStyle()));
            }
            return;
        }
        flush();
        if (!m_spanStyles.empty())
            m_spanStyles.pop_back();
        if (type == MD_SPAN_A) {
            m_inLink = false;
            // A space, not part of the link, follows the link's text.
            if (m_linkChildren > 0)
                emitText(QStringLiteral(" "), TextStyle());
        }
    }
};

} // namespace

MarkdownGenerator::MarkdownGenerator(MarkdownConfig config)
    : m_config(std::move(config)) {}

QList<MarkdownBlock> MarkdownGenerator::buildBlocks(const QString &text) const {
    // One pass over the whole text; only MarkdownDocument splits it into runs.
    const QByteArray marked = MarkdownPrescan::markFootnotes(MarkdownPrescan::normalize(text));
    // With the whole text as one run, all of the math belongs to that run.
    return buildRun(marked, 0, marked.size(), MarkdownPrescan::scan(marked).math);
}

QList<MarkdownBlock> MarkdownGenerator::buildRun(const QByteArray &marked, qsizetype start,
                                                 qsizetype end,
                                                 const QList<MarkdownPrescan::Math> &math) const {
    qsizetype firstMath = 0;
    qsizetype mathCount = 0;
    // withPlaceholders copies the bytes from start to end with math replaced by numbered
    // placeholders, and reports which slice of math those numbers refer to.
    const QByteArray source =
        MarkdownPrescan::withPlaceholders(marked, start, end, math, &firstMath, &mathCount);
    BlockBuilder builder(m_config, math.constData() + firstMath, mathCount);
    MD_PARSER parser{};
    // The GitHub dialect turns on tables, task lists, strikethrough and autolinks.
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = &BlockBuilder::enterBlock;
    parser.leave_block = &BlockBuilder::leaveBlock;
    parser.enter_span = &BlockBuilder::enterSpan;
    parser.leave_span = &BlockBuilder::leaveSpan;
    parser.text = &BlockBuilder::text;
    md_parse(source.constData(), MD_SIZE(source.size()), &parser, &builder);
    // builder.blocks holds only top-level blocks; nested blocks live inside them.
    return std::move(builder.blocks);
}
