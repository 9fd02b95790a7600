#pragma once

#include "text_style.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class MarkdownConfig;
class PreConfig;

// One run of inline content with everything resolved: the style already holds
// what it inherits from the elements around it.
struct InlineSpan {
    enum class Kind { Text, Math, Image };
    Kind kind = Kind::Text;
    QString text;         // Text: what shows; Math: the source with delimiters; Image: the alt text
    TextStyle style;      // Text: its style; Math and Image: the style of the text around
    QString href;         // target of the enclosing link, empty outside links
    QString tex;          // Math: the formula without its delimiters
    bool display = false; // Math: on a centred line of its own
    int equationNumbers = 0; // Math on its own line: the automatic numbers it uses
    QString src;             // Image: the source as written
    QString codeClass;       // a code token's highlight class, whose colour each mode picks

    bool operator==(const InlineSpan &) const = default;
};

struct MarkdownBlock;

struct ListItem {
    enum class Marker { Bullet, Number, Checkbox };
    enum class Bullet { FilledCircle, HollowCircle, FilledSquare };
    Marker marker = Marker::Bullet;
    int number = 0;                       // Number: shown as "number."
    bool checked = false;                 // Checkbox
    Bullet bullet = Bullet::FilledCircle; // Bullet: by the depth of the list
    QList<MarkdownBlock> blocks;

    bool operator==(const ListItem &) const;
};

enum class CellAlignment { None, Left, Center, Right };

struct TableCell {
    QList<InlineSpan> spans;
    CellAlignment align = CellAlignment::None; // head cells are always centred
    bool operator==(const TableCell &) const = default;
};

struct TableRow {
    bool head = false;
    QList<TableCell> cells;
    bool operator==(const TableRow &) const = default;
};

// What a block is; a view picks its component by it (MarkdownBlockKind.Code).
namespace MarkdownBlockKind {
Q_NAMESPACE
QML_ELEMENT
enum class Kind { Paragraph, Heading, Quote, List, Code, Table, Rule };
Q_ENUM_NS(Kind)
} // namespace MarkdownBlockKind

// One block of a message; top-level blocks are the rows of the block model,
// nested blocks sit in quotes and list items.
struct MarkdownBlock {
    using Kind = MarkdownBlockKind::Kind;
    Kind kind = Kind::Paragraph;
    TextStyle style; // the style this block passes on to what it holds
    // Colour of the text around the block, if any: tints heading dividers,
    // table borders and list markers.
    std::optional<QRgb> parentColor;

    QList<InlineSpan> spans;       // Paragraph, Heading
    QList<MarkdownBlock> children; // Quote
    int level = 0;                 // Heading: 1 to 6

    bool ordered = false; // List
    int depth = 0;        // List: lists around this one
    QList<ListItem> items;

    QString language;      // Code: the label and highlighting language
    QString code;          // Code: the untrimmed text, for copying
    QStringList codeLines; // Code: lines of the trimmed text, without trailing blanks

    int columns = 0; // Table
    QList<TableRow> rows;

    // Code: the lines as styled spans. Highlighting waits until a view asks,
    // since views are made only for the blocks on screen.
    QList<QList<InlineSpan>> highlightedLines(const PreConfig &pre) const;

    // The text a reader would copy: inline runs joined, blocks on new lines.
    QString plainText() const;
    // Everything the block's view shows, with the decoration of `config`.
    // Images named "file://…" are looked up in `imagesFolder`.
    // Display formulas carry "firstNumber", the equation number of their first
    // numbered row, counting on from `firstEquationNumber`.
    QVariantMap toVariant(const MarkdownConfig &config, const QString &imagesFolder,
                          int firstEquationNumber = 1) const;
    // How many equation numbers the display formulas of this block use.
    int equationNumbers() const;

    bool operator==(const MarkdownBlock &) const;
};

QString blockKindName(MarkdownBlock::Kind kind);
QString spansPlainText(const QList<InlineSpan> &spans);
