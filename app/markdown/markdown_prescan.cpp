/*
 * Prepares Markdown source for md4c in a fixed order: normalize, then markFootnotes, then scan,
 * then withPlaceholders for each run. scan runs md4c once with a Collector that gathers runs of
 * inline text, ranges where math may not start, and code or HTML block text. scanRegion then finds
 * the math in each run, mapping offsets in the rebuilt text back to the source. scan also splits
 * the text into independent runs at suitable lines. withPlaceholders binary-searches math by
 * start, so it needs the list in text order.
 */
#include "markdown_prescan.h"

#include "latex_syntax.h"

#include <md4c.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace MarkdownPrescan {

// Turns a lone CR and each CRLF into one "\n", and the marker code units 1–3 into U+FFFD, so
// source text can never forge a marker. For example, "a\r\nb\rc" becomes "a\nb\nc".
QByteArray normalize(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c.unicode() >= 1 && c.unicode() <= 3) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

// Replaces one byte with another of the same length, so byte offsets in the marked text match the
// normalized text. The search resumes two bytes on, so in "[^[^" both are marked.
QByteArray markFootnotes(const QByteArray &normalized) {
    QByteArray out = normalized;
    for (qsizetype i = out.indexOf("[^"); i >= 0; i = out.indexOf("[^", i + 2))
        out[i] = footnoteMark;
    return out;
}

namespace {

// A half-open byte range [start, end) in the scanned text.
struct Piece {
    qsizetype start;
    qsizetype end;
};

// Collects, from md4c's first pass, the source pieces of every run of inline
// text, the ranges where math may not start, and the lines inside code and
// HTML blocks.
struct Collector {
    const char *doc;
    qsizetype size;
    std::vector<MD_BLOCKTYPE> blocks;
    // Each inner vector is one run of consecutive text callbacks. Entering or leaving any block
    // closes the run, so a new one starts at the next text.
    std::vector<std::vector<Piece>> regions;
    bool regionOpen = false;
    // Link destinations, image sources, code spans and inline HTML. Math may not start inside
    // these.
    std::vector<Piece> excluded;
    std::vector<Piece> verbatim; // text of code and HTML blocks

    // Text that md4c hands over from outside the buffer gets -1 and is skipped by its callers.
    qsizetype offsetOf(const char *p) const {
        return (p >= doc && p < doc + size) ? qsizetype(p - doc) : -1;
    }
    void exclude(const MD_ATTRIBUTE &attribute) {
        const qsizetype at = offsetOf(attribute.text);
        if (at >= 0 && attribute.size > 0)
            excluded.push_back({at, at + qsizetype(attribute.size)});
    }

    static int enterBlock(MD_BLOCKTYPE type, void *, void *self) {
        auto *c = static_cast<Collector *>(self);
        // A stack of open block types, so text() can see the innermost block.
        c->blocks.push_back(type);
        c->regionOpen = false;
        return 0;
    }
    static int leaveBlock(MD_BLOCKTYPE, void *, void *self) {
        auto *c = static_cast<Collector *>(self);
        c->blocks.pop_back();
        c->regionOpen = false;
        return 0;
    }
    static int enterSpan(MD_SPANTYPE type, void *detail, void *self) {
        auto *c = static_cast<Collector *>(self);
        if (type == MD_SPAN_A)
            c->exclude(static_cast<MD_SPAN_A_DETAIL *>(detail)->href);
        else if (type == MD_SPAN_IMG)
            c->exclude(static_cast<MD_SPAN_IMG_DETAIL *>(detail)->src);
        return 0;
    }
    static int leaveSpan(MD_SPANTYPE, void *, void *) { return 0; }
    static int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self) {
        auto *c = static_cast<Collector *>(self);
        const qsizetype at = c->offsetOf(text);
        if (at < 0 || size == 0)
            return 0;
        const Piece piece{at, at + qsizetype(size)};
        const MD_BLOCKTYPE block = c->blocks.empty() ? MD_BLOCK_DOC : c->blocks.back();
        // Text in code and HTML blocks only marks verbatim lines. It never joins a region, so it
        // is never scanned for math.
        if (block == MD_BLOCK_CODE || block == MD_BLOCK_HTML) {
            c->verbatim.push_back(piece);
            return 0;
        }
        if (!c->regionOpen) {
            c->regions.emplace_back();
            c->regionOpen = true;
        }
        c->regions.back().push_back(piece);
        // Code spans and inline HTML stay in the region, so the source line is rebuilt whole, but
        // they are blocked from starting math.
        if (type == MD_TEXT_CODE || type == MD_TEXT_HTML)
            c->excluded.push_back(piece);
        return 0;
    }
};

// These four ranges are the 32 ASCII punctuation characters, the ones a backslash escapes.
bool isAsciiPunct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// starts[k] is the offset of line k. lineOf takes the last start at or before an offset. For
// "ab\ncd" the starts are {0, 3}, and lineOf(4) gives 2 − 1 = 1.
struct Lines {
    std::vector<qsizetype> starts;
    explicit Lines(const QByteArray &text) {
        starts.push_back(0);
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i] == '\n')
                starts.push_back(i + 1);
    }
    qsizetype lineOf(qsizetype offset) const {
        return qsizetype(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) -
               1;
    }
};

// Math in one run of inline text. The run's source is rebuilt line by line
// from its pieces (container markers such as "> " left out) and scanned as
// the inline parser would: escapes and code are passed over, and math is
// tried before anything else at each remaining position.
void scanRegion(const QByteArray &doc, const Lines &lines, const std::vector<Piece> &pieces,
                const std::vector<Piece> &excluded, QList<Math> &out) {
    // Maps one stretch of the joined string back to its offsets in the document.
    struct Chunk {
        qsizetype joined;
        qsizetype doc;
        qsizetype length;
    };
    std::string joined;
    std::vector<Chunk> chunks;
    // Pieces on one line merge into a single chunk from the first start to the furthest end. This
    // brings back source that md4c reports as no text, such as emphasis markers: "a *b* c" returns
    // whole from the pieces "a ", "b" and " c".
    for (std::size_t i = 0; i < pieces.size();) {
        const qsizetype line = lines.lineOf(pieces[i].start);
        qsizetype lo = pieces[i].start;
        qsizetype hi = pieces[i].end;
        for (; i < pieces.size() && lines.lineOf(pieces[i].start) == line; ++i)
            hi = std::max(hi, pieces[i].end);
        // An escaped character's piece starts after its backslash.
        if (lo > lines.starts[line] && doc[lo - 1] == '\\')
            --lo;
        // Lines are joined with "\n", so math can span lines while container markers at line
        // starts stay out.
        if (!joined.empty())
            joined += '\n';
        chunks.push_back({qsizetype(joined.size()), lo, hi - lo});
        joined.append(doc.constData() + lo, hi - lo);
    }
    if (joined.find('$') == std::string::npos && joined.find('\\') == std::string::npos)
        return;

    // One flag per joined byte. Each exclusion is clipped to each chunk it overlaps.
    std::vector<bool> blocked(joined.size(), false);
    for (const Chunk &chunk : chunks)
        for (const Piece &range : excluded) {
            const qsizetype from = std::max(range.start, chunk.doc);
            const qsizetype to = std::min(range.end, chunk.doc + chunk.length);
            for (qsizetype d = from; d < to; ++d)
                blocked[std::size_t(chunk.joined + d - chunk.doc)] = true;
        }
    // Finds the last chunk starting at or before the offset. An offset on a joining "\n" clamps to
    // that chunk's end.
    auto toDoc = [&chunks](qsizetype joinedOffset) {
        const auto it =
            std::find_if(chunks.rbegin(), chunks.rend(),
                         [joinedOffset](const Chunk &c) { return joinedOffset >= c.joined; });
        if (it == chunks.rend())
            return qsizetype(0);
        return it->doc + std::min(joinedOffset - it->joined, it->length);
    };

    const std::string_view text(joined);
    for (std::size_t p = 0; p < text.size();) {
        if (blocked[p]) {
            ++p;
            continue;
        }
        const char c = text[p];
        // Math is tried before escapes, so "\(" opens math. In "\$" the next byte is not "(" or
        // "[", so the escape branch skips both bytes and no math starts.
        if (c == '$' ||
            (c == '\\' && p + 1 < text.size() && (text[p + 1] == '(' || text[p + 1] == '['))) {
            // A length of zero means no math starts here.
            if (const std::size_t length = LatexSyntax::matchLength(text, p)) {
                QByteArray source(text.data() + p, qsizetype(length));
                // Footnote marks inside a formula are turned back into "[".
                source.replace(footnoteMark, '[');
                Math math;
                math.start = toDoc(qsizetype(p));
                // The last byte is mapped, then one is added, so an end that falls on a joining
                // "\n" stays in its own chunk.
                math.end = toDoc(qsizetype(p + length - 1)) + 1;
                math.source = QString::fromUtf8(source);
                const LatexSyntax::Math meaning = LatexSyntax::decide(math.source);
                math.content = meaning.content;
                math.isInline = meaning.isInline;
                out.append(math);
                p += length;
                continue;
            }
        }
        if (c == '\\' && p + 1 < text.size() && isAsciiPunct(text[p + 1])) {
            p += 2;
            continue;
        }
        ++p;
    }
}

// True for empty lines and lines of only spaces and tabs.
bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// A line that may continue a list before it.
bool startsListItem(std::string_view line) {
    std::size_t i = 0;
    if (!line.empty() && (line[0] == '-' || line[0] == '+' || line[0] == '*')) {
        i = 1;
    } else {
        while (i < line.size() && i < 10 && line[i] >= '0' && line[i] <= '9')
            ++i;
        if (i == 0 || i > 9 || i >= line.size() || (line[i] != '.' && line[i] != ')'))
            return false;
        ++i;
    }
    return i == line.size() || line[i] == ' ' || line[i] == '\t';
}

// Only fences in the first column count.
bool startsFence(std::string_view line) {
    return line.starts_with("```") || line.starts_with("~~~");
}

// "[label]:" at the start of a line, also inside quotes and list items.
bool looksLikeLinkDefinition(std::string_view line) {
    // Skips leading spaces, tabs and ">" quote markers. After a list marker, the label must be
    // non-empty: "[]:" is refused by close > 1.
    std::size_t i = line.find_first_not_of(" \t>");
    if (i == std::string_view::npos)
        return false;
    line.remove_prefix(i);
    if (startsListItem(line)) {
        const std::size_t marker = line.find_first_of(" \t");
        if (marker == std::string_view::npos)
            return false;
        line.remove_prefix(marker);
        i = line.find_first_not_of(" \t");
        if (i == std::string_view::npos)
            return false;
        line.remove_prefix(i);
    }
    if (line.empty() || line[0] != '[')
        return false;
    const std::size_t close = line.find(']', 1);
    return close != std::string_view::npos && close > 1 && close + 1 < line.size() &&
           line[close + 1] == ':';
}

} // namespace

// Expects text from markFootnotes. An empty text gives runStarts {0} and no math.
Result scan(const QByteArray &marked) {
    Result result;
    result.runStarts.append(0);
    if (marked.isEmpty())
        return result;

    Collector collector{marked.constData(), marked.size(), {}, {}, false, {}, {}};
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = &Collector::enterBlock;
    parser.leave_block = &Collector::leaveBlock;
    parser.enter_span = &Collector::enterSpan;
    parser.leave_span = &Collector::leaveSpan;
    parser.text = &Collector::text;
    // Every callback returns 0, so md4c parses the whole text.
    md_parse(marked.constData(), MD_SIZE(marked.size()), &parser, &collector);

    const Lines lines(marked);
    // Sorted by start, so the window below only ever moves forward.
    std::sort(collector.excluded.begin(), collector.excluded.end(),
              [](const Piece &a, const Piece &b) { return a.start < b.start; });
    // Runs come in text order, so the exclusions that matter to each start
    // at or after those of the run before.
    std::size_t next = 0;
    for (const auto &region : collector.regions) {
        const qsizetype from = region.front().start;
        const qsizetype to = region.back().end;
        // Skips exclusions that end at or before this run. What remains, up to the run's end,
        // overlaps it.
        while (next < collector.excluded.size() && collector.excluded[next].end <= from)
            ++next;
        std::vector<Piece> near;
        for (std::size_t i = next;
             i < collector.excluded.size() && collector.excluded[i].start < to; ++i)
            near.push_back(collector.excluded[i]);
        scanRegion(marked, lines, region, near, result.math);
    }

    // Marks every line touched by code or HTML block text.
    std::vector<bool> verbatim(lines.starts.size(), false);
    for (const Piece &piece : collector.verbatim) {
        const qsizetype last = lines.lineOf(piece.end - 1);
        for (qsizetype line = lines.lineOf(piece.start); line <= last; ++line)
            verbatim[std::size_t(line)] = true;
    }

    // A run starts at a line that starts in the first column after a blank
    // line, outside code and HTML blocks, and can neither continue a list
    // nor close a fence.
    const std::string_view text(marked.constData(), std::size_t(marked.size()));
    auto lineText = [&](std::size_t line) {
        const auto start = std::size_t(lines.starts[line]);
        const std::size_t end =
            line + 1 < lines.starts.size() ? std::size_t(lines.starts[line + 1]) - 1 : text.size();
        return text.substr(start, end - start);
    };
    for (std::size_t line = 0; line < lines.starts.size(); ++line) {
        const std::string_view current = lineText(line);
        // Link definitions are looked for on every line outside code and HTML blocks. One is
        // enough to make the whole text a single run.
        if (!verbatim[line] && looksLikeLinkDefinition(current))
            result.definesLinks = true;
        if (line == 0 || verbatim[line] || current.empty() || current[0] == ' ' ||
            current[0] == '\t' || !isBlank(lineText(line - 1)) || startsListItem(current) ||
            startsFence(current))
            continue;
        // The last line may still grow into a list item or a fence.
        const bool complete = line + 1 < lines.starts.size();
        // For example, a last line "1" may still become "1." and join a list, so no run starts
        // there.
        if (!complete &&
            std::string_view("-+*0123456789`~").find(current[0]) != std::string_view::npos)
            continue;
        result.runStarts.append(lines.starts[line]);
    }
    if (result.definesLinks)
        result.runStarts = {0};
    return result;
}

// first is the first span starting at or after start. Each span starting before end is replaced.
// With math at bytes 2–5 of "a $x$ b", the run becomes "a ", then mathOpen "0" mathClose, then "
// b". Indices count from first, and the caller gets firstMath and mathCount to map an index k to
// math[first + k].
QByteArray withPlaceholders(const QByteArray &marked, qsizetype start, qsizetype end,
                            const QList<Math> &math, qsizetype *firstMath, qsizetype *mathCount) {
    const qsizetype first =
        std::partition_point(math.begin(), math.end(),
                             [start](const Math &m) { return m.start < start; }) -
        math.begin();
    QByteArray out;
    out.reserve(end - start);
    qsizetype at = start;
    qsizetype i = first;
    for (; i < math.size() && math[i].start < end; ++i) {
        out.append(marked.constData() + at, math[i].start - at);
        out.append(mathOpen);
        out.append(QByteArray::number(i - first));
        out.append(mathClose);
        at = math[i].end;
    }
    out.append(marked.constData() + at, end - at);
    *firstMath = first;
    *mathCount = i - first;
    return out;
}

} // namespace MarkdownPrescan
