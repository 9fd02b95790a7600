/*
 * Turns parsed blocks into what QML views read. toVariant walks a block and its nested blocks into
 * maps, taking sizes and colours from a MarkdownConfig and resolving image sources against a
 * folder. A VariantContext with a reference to one counter travels through that recursion, so
 * display formulas number on in the order they are visited. plainText flattens a block for
 * copying, highlightedLines styles code lines on request from the highlighter's tokens and the
 * config's theme, and equationNumbers totals what a block uses so a caller can start the next
 * block's count after it.
 */
#include "markdown_block.h"

#include "markdown_config.h"
#include "markdown_links.h"
#include "syntax_highlighter.h"

// ListItem's defaulted comparison is defined here, not in the header, where MarkdownBlock is still
// incomplete when ListItem is declared.
bool ListItem::operator==(const ListItem &) const = default;
bool MarkdownBlock::operator==(const MarkdownBlock &) const = default;

QString blockKindName(MarkdownBlock::Kind kind) {
    switch (kind) {
    case MarkdownBlock::Kind::Paragraph:
        return QStringLiteral("paragraph");
    case MarkdownBlock::Kind::Heading:
        return QStringLiteral("heading");
    case MarkdownBlock::Kind::Quote:
        return QStringLiteral("quote");
    case MarkdownBlock::Kind::List:
        return QStringLiteral("list");
    case MarkdownBlock::Kind::Code:
        return QStringLiteral("code");
    case MarkdownBlock::Kind::Table:
        return QStringLiteral("table");
    case MarkdownBlock::Kind::Rule:
        return QStringLiteral("rule");
    }
    // A value outside the enum leaves the switch and yields an empty string.
    return {};
}

// Runs join with no separator: math adds its source with delimiters, images their alt text.
QString spansPlainText(const QList<InlineSpan> &spans) {
    QString out;
    for (const InlineSpan &span : spans)
        out += span.text;
    return out;
}

namespace {

// One newline between blocks; a Rule adds an empty part, so "a", rule, "b" gives "a\n\nb".
QString joinBlocks(const QList<MarkdownBlock> &blocks) {
    QStringList parts;
    for (const MarkdownBlock &block : blocks)
        parts << block.plainText();
    return parts.join(u'\n');
}

QString alignmentName(CellAlignment align) {
    switch (align) {
    case CellAlignment::Left:
        return QStringLiteral("left");
    case CellAlignment::Center:
        return QStringLiteral("center");
    case CellAlignment::Right:
        return QStringLiteral("right");
    case CellAlignment::None:
        break;
    }
    // None, and any value outside the enum, give "none".
    return QStringLiteral("none");
}

QVariant colorOrNull(std::optional<QRgb> color) {
    // An absent colour becomes an invalid QVariant rather than a colour.
    return color ? QVariant(QColor::fromRgba(*color)) : QVariant();
}

// Holds only references, so it must not outlive the config, folder and counter it was built from;
// the counter reference lets every recursive call advance one shared number.
struct VariantContext {
    const MarkdownConfig &config;
    const QString &imagesFolder;
    int &nextEquationNumber; // of the next display formula's first numbered row
};

// Numbered environments number on through all display formulas of a text.
int spansEquationNumbers(const QList<InlineSpan> &spans) {
    // Spans other than math keep the default count of 0.
    int count = 0;
    for (const InlineSpan &span : spans)
        count += span.equationNumbers;
    return count;
}

QVariantList spansVariant(const QList<InlineSpan> &spans, const VariantContext &context) {
    QVariantList list;
    list.reserve(spans.size());
    for (const InlineSpan &span : spans) {
        QVariantMap map{{QStringLiteral("style"), span.style.toVariant()},
                        {QStringLiteral("href"), span.href}};
        // Only highlighted code tokens set codeClass, so other spans carry no such key.
        if (!span.codeClass.isEmpty())
            map.insert(QStringLiteral("codeClass"), span.codeClass);
        switch (span.kind) {
        case InlineSpan::Kind::Text:
            map.insert(QStringLiteral("kind"), QStringLiteral("text"));
            map.insert(QStringLiteral("content"), span.text);
            break;
        case InlineSpan::Kind::Math:
            map.insert(QStringLiteral("kind"), QStringLiteral("math"));
            map.insert(QStringLiteral("source"), span.text);
            map.insert(QStringLiteral("tex"), span.tex);
            map.insert(QStringLiteral("display"), span.display);
            // Only display math is numbered. The span takes the counter as its first number and
            // the counter moves past what it uses: at 3, a span using 2 shows 3 and the next
            // starts at 5.
            if (span.display) {
                map.insert(QStringLiteral("firstNumber"), context.nextEquationNumber);
                context.nextEquationNumber += span.equationNumbers;
            }
            break;
        case InlineSpan::Kind::Image: {
            // The url, and the remote and broken flags, all come from one resolution of the source
            // as written.
            const auto source = MarkdownLinks::resolveImageSource(span.src, context.imagesFolder);
            map.insert(QStringLiteral("kind"), QStringLiteral("image"));
            map.insert(QStringLiteral("alt"), span.text);
            map.insert(QStringLiteral("src"), span.src);
            map.insert(QStringLiteral("url"), source.url);
            map.insert(QStringLiteral("remote"),
                       source.kind == MarkdownLinks::ImageSource::Kind::Network);
            map.insert(QStringLiteral("broken"),
                       source.kind == MarkdownLinks::ImageSource::Kind::Error);
            break;
        }
        }
        list.append(map);
    }
    return list;
}

// Declared ahead because blockVariant and blocksVariant call each other for quotes and list items.
QVariantMap blockVariant(const MarkdownBlock &block, const VariantContext &context);

QVariantList blocksVariant(const QList<MarkdownBlock> &blocks, const VariantContext &context) {
    QVariantList list;
    for (const MarkdownBlock &block : blocks)
        list.append(blockVariant(block, context));
    return list;
}

QVariantMap blockVariant(const MarkdownBlock &block, const VariantContext &context) {
    const MarkdownConfig &config = context.config;
    // kind is sent as the integer of MarkdownBlockKind::Kind, which a view compares with the QML
    // enum.
    QVariantMap map{{QStringLiteral("kind"), int(block.kind)},
                    {QStringLiteral("style"), block.style.toVariant()}};
    switch (block.kind) {
    case MarkdownBlock::Kind::Paragraph:
        map.insert(QStringLiteral("spans"), spansVariant(block.spans, context));
        break;
    case MarkdownBlock::Kind::Heading: {
        const HeadingConfig &heading = config.heading(block.level);
        map.insert(QStringLiteral("level"), block.level);
        map.insert(QStringLiteral("spans"), spansVariant(block.spans, context));
        // Padding is sent only with a divider, so a heading without one carries neither key.
        if (heading.divider) {
            const HeadingDivider divider = heading.divider->copy(block.parentColor);
            map.insert(QStringLiteral("divider"),
                       QVariantMap{{QStringLiteral("space"), divider.space},
                                   {QStringLiteral("color"), QColor::fromRgba(divider.color)},
                                   {QStringLiteral("height"), divider.height}});
            map.insert(QStringLiteral("padding"), heading.padding.toVariant());
        }
        break;
    }
    case MarkdownBlock::Kind::Quote: {
        const BlockquoteConfig &quote = config.blockquote();
        map.insert(QStringLiteral("children"), blocksVariant(block.children, context));
        map.insert(QStringLiteral("sideColor"), QColor::fromRgba(quote.sideColor));
        map.insert(QStringLiteral("sideWidth"), quote.sideWidth);
        map.insert(QStringLiteral("padding"), quote.padding.toVariant());
        map.insert(QStringLiteral("margin"), quote.margin.toVariant());
        break;
    }
    case MarkdownBlock::Kind::List: {
        const ListConfig &list = config.li();
        // Markers sit on the middle of the item's first line.
        const double fontSize = block.style.fontSize.value_or(16);
        // With a 16 px font and the default line height of 1.2: 16 * 1.2 / 2 - 3 = 6.6.
        const double bulletTop = fontSize * block.style.lineHeight.value_or(1.2) / 2 - 3;
        // This default line height is 1.5, not 1.2; at 16 px, 16 * 1.5 / 2 - 12 = 0.
        const double checkboxTop = fontSize * block.style.lineHeight.value_or(1.5) / 2 - 12;
        QVariantList items;
        for (const ListItem &item : block.items) {
            QVariantMap entry{{QStringLiteral("blocks"), blocksVariant(item.blocks, context)}};
            switch (item.marker) {
            case ListItem::Marker::Bullet: {
                static const QStringList shapes{QStringLiteral("filledCircle"),
                                                QStringLiteral("hollowCircle"),
                                                QStringLiteral("filledSquare")};
                entry.insert(QStringLiteral("marker"), QStringLiteral("bullet"));
                // The list is indexed by the Bullet enum's value, so it must keep the enum's order
                // of three shapes.
                entry.insert(QStringLiteral("bullet"), shapes.at(int(item.bullet)));
                entry.insert(QStringLiteral("markerTop"), bulletTop);
                break;
            }
            case ListItem::Marker::Number:
                entry.insert(QStringLiteral("marker"), QStringLiteral("number"));
                entry.insert(QStringLiteral("markerText"), QStringLiteral("%1.").arg(item.number));
                entry.insert(QStringLiteral("markerTop"), 0);
                break;
            case ListItem::Marker::Checkbox:
                entry.insert(QStringLiteral("marker"), QStringLiteral("checkbox"));
                entry.insert(QStringLiteral("checked"), item.checked);
                entry.insert(QStringLiteral("markerTop"), checkboxTop);
                break;
            }
            items.append(entry);
        }
        // Number markers use the paragraph style recoloured with parentColor; an absent
        // parentColor leaves the style with no colour.
        TextStyle numberStyle = config.p().textStyle;
        numberStyle.color = block.parentColor;
        map.insert(QStringLiteral("ordered"), block.ordered);
        map.insert(QStringLiteral("depth"), block.depth);
        map.insert(QStringLiteral("items"), items);
        map.insert(QStringLiteral("markerColor"), colorOrNull(block.parentColor));
        map.insert(QStringLiteral("numberStyle"), numberStyle.toVariant());
        map.insert(QStringLiteral("markerWidth"), list.marker);
        map.insert(QStringLiteral("spacing"), list.spacing);
        break;
    }
    case MarkdownBlock::Kind::Code: {
        const PreConfig &pre = config.pre();
        QVariantList lines;
        // Highlighting runs again on every call, so each request for this block's map highlights
        // all its lines anew.
        for (const QList<InlineSpan> &line : block.highlightedLines(pre))
            lines.append(QVariant(spansVariant(line, context)));
        map.insert(QStringLiteral("language"), block.language);
        map.insert(QStringLiteral("code"), block.code);
        map.insert(QStringLiteral("lines"), lines);
        map.insert(QStringLiteral("wrapper"), pre.wrapper);
        map.insert(QStringLiteral("padding"), pre.padding.toVariant());
        map.insert(QStringLiteral("margin"), pre.margin.toVariant());
        map.insert(QStringLiteral("background"), QColor::fromRgba(pre.background));
        map.insert(QStringLiteral("radius"), pre.radius);
        break;
    }
    case MarkdownBlock::Kind::Table: {
        const TableConfig &table = config.table();
        QVariantList rows;
        for (const TableRow &row : block.rows) {
            QVariantList cells;
            for (const TableCell &cell : row.cells)
                cells.append(
                    QVariantMap{{QStringLiteral("spans"), spansVariant(cell.spans, context)},
                                {QStringLiteral("align"),
                                 row.head ? QStringLiteral("center") : alignmentName(cell.align)}});
            rows.append(
                QVariantMap{{QStringLiteral("head"), row.head}, {QStringLiteral("cells"), cells}});
        }
        map.insert(QStringLiteral("columns"), block.columns);
        map.insert(QStringLiteral("rows"), rows);
        map.insert(QStringLiteral("borderColor"),
                   block.parentColor ? QColor::fromRgba(*block.parentColor) : QColor(Qt::gray));
        map.insert(QStringLiteral("headPadding"), table.headPadding.toVariant());
        map.insert(QStringLiteral("bodyPadding"), table.bodyPadding.toVariant());
        break;
    }
    case MarkdownBlock::Kind::Rule:
        map.insert(QStringLiteral("height"), config.hr().height);
        map.insert(QStringLiteral("color"), QColor::fromRgba(config.hr().color));
        break;
    }
    return map;
}

} // namespace

// Tables give one line per row with cells split by tabs: a row of "a" and "b" gives "a\tb". Rules
// give empty text.
QString MarkdownBlock::plainText() const {
    switch (kind) {
    case Kind::Paragraph:
    case Kind::Heading:
        return spansPlainText(spans);
    case Kind::Quote:
        return joinBlocks(children);
    case Kind::List: {
        QStringList parts;
        for (const ListItem &item : items)
            parts << joinBlocks(item.blocks);
        return parts.join(u'\n');
    }
    case Kind::Code:
        return codeLines.join(u'\n');
    case Kind::Table: {
        QStringList parts;
        for (const TableRow &row : rows) {
            QStringList cells;
            for (const TableCell &cell : row.cells)
                cells << spansPlainText(cell.spans);
            parts << cells.join(u'\t');
        }
        return parts.join(u'\n');
    }
    case Kind::Rule:
        break;
    }
    return {};
}

QList<QList<InlineSpan>> MarkdownBlock::highlightedLines(const PreConfig &pre) const {
    QList<QList<InlineSpan>> out;
    SyntaxHighlighter &highlighter = SyntaxHighlighter::instance();
    // Every token shows at the size of the code around it, classified or not;
    // the block's other properties win over the theme's, whose colours stay.
    TextStyle base = style;
    // Only the size is dropped, so other base properties still apply to themed tokens.
    base.fontSize.reset();
    for (const QString &line : codeLines) {
        QList<InlineSpan> spans;
        for (const CodeToken &token : highlighter.highlightLine(line, language)) {
            InlineSpan span;
            span.text = token.text;
            const auto themed = pre.theme.constFind(token.className);
            // Tokens whose class has no theme entry keep a default style and no codeClass.
            if (themed != pre.theme.constEnd()) {
                span.style = themed->merged(base);
                span.codeClass = token.className;
            }
            spans.append(std::move(span));
        }
        out.append(std::move(spans));
    }
    return out;
}

QVariantMap MarkdownBlock::toVariant(const MarkdownConfig &config, const QString &imagesFolder,
                                     int firstEquationNumber) const {
    // The counter is a local copy that the recursion advances; the caller's value is not changed
    // and the final count is dropped.
    int next = firstEquationNumber;
    return blockVariant(*this, {config, imagesFolder, next});
}

// Adds the block's own spans, then recurses into quote children and list item blocks and adds
// table cell spans; code lines are not counted.
int MarkdownBlock::equationNumbers() const {
    int count = spansEquationNumbers(spans);
    for (const MarkdownBlock &child : children)
        count += child.equationNumbers();
    for (const ListItem &item : items)
        for (const MarkdownBlock &block : item.blocks)
            count += block.equationNumbers();
    for (const TableRow &row : rows)
        for (const TableCell &cell : row.cells)
            count += spansEquationNumbers(cell.spans);
    return count;
}
