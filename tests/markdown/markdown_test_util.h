/*
 * Inline helpers that write built blocks and spans as short strings, so tests can compare whole
 * structures with one string equality. describeBlocks joins top-level blocks with " | ",
 * describeBlock recurses into quote children and list items, and describeSpans writes each span by
 * kind. A span with an href gets "->href" appended.
 */
#pragma once

#include "markdown_block.h"

#include <QStringList>

// Compact, readable forms of built blocks for assertions.
inline QString describeSpans(const QList<InlineSpan> &spans) {
    QStringList out;
    for (const InlineSpan &span : spans) {
        switch (span.kind) {
        case InlineSpan::Kind::Text:
            // Text is quoted as is, newlines included, as the "\n" in the expected strings shows.
            out << QStringLiteral("\"%1\"").arg(span.text);
            break;
        case InlineSpan::Kind::Math:
            // Math shows tex, the content without delimiters, so "\(x+1\)" reads inline{x+1}.
            out << QStringLiteral("%1{%2}").arg(span.display ? "display" : "inline", span.tex);
            break;
        case InlineSpan::Kind::Image:
            out << QStringLiteral("img{%1|%2}").arg(span.src, span.text);
            break;
        }
        if (!span.href.isEmpty())
            out.last() += QStringLiteral("->") + span.href;
    }
    return out.join(u' ');
}

inline QString describeBlock(const MarkdownBlock &block) {
    // The prefix is the kind's name, e.g. "paragraph"; headings add their level, giving
    // "heading1".
    QString out = blockKindName(block.kind);
    switch (block.kind) {
    case MarkdownBlock::Kind::Paragraph:
        return out + u'(' + describeSpans(block.spans) + u')';
    case MarkdownBlock::Kind::Heading:
        return out + QString::number(block.level) + u'(' + describeSpans(block.spans) + u')';
    case MarkdownBlock::Kind::Quote: {
        QStringList children;
        for (const MarkdownBlock &child : block.children)
            children << describeBlock(child);
        return out + u'[' + children.join(QStringLiteral(", ")) + u']';
    }
    case MarkdownBlock::Kind::List: {
        QStringList items;
        for (const ListItem &item : block.items) {
            QString marker;
            switch (item.marker) {
            case ListItem::Marker::Bullet:
                // A bullet shows as its numeric index: a second-level bullet reads "•1".
                marker = QStringLiteral("•%1").arg(int(item.bullet));
                break;
            case ListItem::Marker::Number:
                marker = QStringLiteral("%1.").arg(item.number);
                break;
            case ListItem::Marker::Checkbox:
                marker = item.checked ? QStringLiteral("[x]") : QStringLiteral("[ ]");
                break;
            }
            QStringList blocks;
            for (const MarkdownBlock &child : item.blocks)
                blocks << describeBlock(child);
            // Example: "list[3. paragraph("a"); 4. paragraph("b")]". Items are separated by "; "
            // and an item's blocks by ", ".
            items << marker + u' ' + blocks.join(QStringLiteral(", "));
        }
        return out + u'[' + items.join(QStringLiteral("; ")) + u']';
    }
    case MarkdownBlock::Kind::Code:
        // Code shows its language, then the block's plain text, as in "code(bash: $x$)".
        return out + u'(' + block.language + QStringLiteral(": ") + block.plainText() + u')';
    case MarkdownBlock::Kind::Table:
    case MarkdownBlock::Kind::Rule:
        return out + u'(' + block.plainText() + u')';
    }
    // Reached only for a kind that no case above returns for.
    return out;
}

inline QString describeBlocks(const QList<MarkdownBlock> &blocks) {
    QStringList out;
    for (const MarkdownBlock &block : blocks)
        out << describeBlock(block);
    return out.join(QStringLiteral(" | "));
}
