/*
 * Tests MarkdownDocument, which keeps a Markdown text as a list of keyed blocks and updates them
 * as the text changes, and MarkdownBlockModel, the item model that exposes blocks to views. The
 * reference everywhere is MarkdownGenerator::buildBlocks on the whole text: after every setText,
 * whether streamed piece by piece or edited, the document's blocks must equal a fresh parse. The
 * document groups blocks into runs and holds the blocks of only a bounded number of runs. Keys
 * stay the same for finished blocks and change when a block turns into another kind. The model
 * tests use QAbstractItemModelTester, check which rows are signalled while text streams in, and
 * check the maps each row gives through BlockRole.
 */
#include "markdown_block_model.h"
#include "markdown_document.h"
#include "markdown_test_util.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Every construct whose end or meaning later text can change.
const char *const reply = R"(# Title
Intro with $x^2$ and a footnote[^1].

- item one
- item two

- item three, same list

1. numbered
   ```python
   def f():

       return 1
   ```
2. next

```
fenced code

not a paragraph

```

10. loose

11. same list

<!-- a comment

that spans a blank line -->
after the comment

Setext heading
==============

$$
\int_0^1 x\,dx
$$

> quote
lazy line

| a | b |
|---|--:|
| 1 | 2 |

***

[^1]: The note.
)";

// Drops the keys so the document's blocks can be compared directly with a whole parse, which has
// none.
QList<MarkdownBlock> plain(const QList<MarkdownDocument::KeyedBlock> &blocks) {
    QList<MarkdownBlock> out;
    for (const auto &keyed : blocks)
        out << keyed.block;
    return out;
}

// Keys alone, in block order, to check which blocks kept their identity across setText calls.
QList<quint64> keys(const QList<MarkdownDocument::KeyedBlock> &blocks) {
    QList<quint64> out;
    for (const auto &keyed : blocks)
        out << keyed.key;
    return out;
}

} // namespace

// Growing a text piece by piece gives, at every step, what parsing the whole
// text gives.
TEST(MarkdownDocument, StreamingMatchesAWholeParseAtEveryLength) {
    const QString text = QString::fromUtf8(reply);
    const MarkdownGenerator generator;
    // Holding one run, every other run is parsed again alone when read.
    for (const qsizetype heldRuns : {qsizetype(1), MarkdownDocument::defaultHeldRuns}) {
        for (int piece : {1, 7, 64}) {
            MarkdownDocument document(MarkdownConfig::chat(), heldRuns);
            // end steps through piece, 2×piece and so on, up to the first value at or past the
            // text's length, and text.left clamps, so the last step feeds the whole text. With
            // piece 64 and 130 characters, the ends are 64, 128 and 192.
            for (qsizetype end = piece; end < text.size() + piece; end += piece) {
                const QString prefix = text.left(end);
                document.setText(prefix);
                // The description is compared first, so a failure prints a readable difference;
                // the next assert then compares the blocks themselves.
                ASSERT_EQ(describeBlocks(plain(document.blocks())),
                          describeBlocks(generator.buildBlocks(prefix)))
                    << "piece " << piece << " at " << end << " holding " << heldRuns;
                ASSERT_EQ(plain(document.blocks()), generator.buildBlocks(prefix));
                // The held count stays within the limit after every step, not just at the end.
                ASSERT_LE(document.heldRunCount(), heldRuns);
            }
            // At least seven runs shows the sample was split into several runs rather than kept as
            // one.
            EXPECT_GE(document.runCount(), 7);
        }
    }
}

// A long reply keeps the blocks of its last read runs only; reading any
// block gives what a whole parse gives, with the key it had.
TEST(MarkdownDocument, HoldsTheBlocksOfRecentlyReadRunsOnly) {
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("## Part %1\n\n```cpp\nint x = %1;\n```\n\n- a $x_%1$\n\n").arg(i);
    MarkdownDocument document;
    document.setText(text);
    EXPECT_GE(document.runCount(), 200);
    EXPECT_EQ(document.heldRunCount(), MarkdownDocument::defaultHeldRuns);
    const QList<MarkdownBlock> whole = MarkdownGenerator().buildBlocks(text);
    ASSERT_EQ(document.blockCount(), whole.size());
    const QList<quint64> before = keys(document.blocks());
    // Reading every seventh block crosses many runs, so most reads need blocks that are not held
    // at that moment. Each read must still equal the whole parse and keep the key it had.
    for (qsizetype i = 0; i < whole.size(); i += 7) {
        ASSERT_EQ(document.blockAt(i), whole[i]) << i;
        ASSERT_EQ(document.kindAt(i), whole[i].kind);
        ASSERT_EQ(document.keyAt(i), before[i]);
    }
    EXPECT_EQ(document.heldRunCount(), MarkdownDocument::defaultHeldRuns);
    // Growing the text keeps the earlier blocks' keys, whatever is held.
    document.setText(text + QStringLiteral("More."));
    // The text ended with a blank line, so "More." starts a new paragraph and every earlier block,
    // the last one included, must keep its key.
    EXPECT_EQ(keys(document.blocks()).mid(0, before.size()), before);
}

TEST(MarkdownDocument, LinkDefinitionsReachBackIntoEarlierBlocks) {
    const QString start = QStringLiteral("See [docs].\n\nMore text.\n\nEven more.\n\n");
    MarkdownDocument document;
    document.setText(start);
    EXPECT_EQ(describeBlocks(plain(document.blocks())),
              R"(paragraph("See [docs].") | paragraph("More text.") | paragraph("Even more."))");
    const QString full = start + QStringLiteral("[docs]: https://e.com\n");
    const MarkdownDocument::Change change = document.setText(full);
    // The definition at the end changes how the first paragraph parses, so the reported change
    // starts at block 0 rather than at the end.
    EXPECT_EQ(change.first, 0);
    EXPECT_EQ(plain(document.blocks()), MarkdownGenerator().buildBlocks(full));
    // Span 0 is "See "; span 1 is the [docs] link, which now carries the defined address.
    EXPECT_EQ(document.blocks()[0].block.spans[1].href, "https://e.com");
}

TEST(MarkdownDocument, EditsAndLineEndings) {
    MarkdownDocument document;
    const MarkdownGenerator generator;
    // A "\r\n" pair split between two pieces is one line break.
    for (const QString &text :
         {QStringLiteral("```\r\na\r"), QStringLiteral("```\r\na\r\nb\r"),
          QStringLiteral("```\r\na\r\nb\r\n```\r\n- c"), QStringLiteral("x\r\n\r\nb\r\n- c"),
          QStringLiteral(""), QStringLiteral("new\n\ntext")}) {
        document.setText(text);
        EXPECT_EQ(plain(document.blocks()), generator.buildBlocks(text)) << text.toStdString();
    }
}

TEST(MarkdownDocument, FinishedBlocksKeepTheirKeys) {
    MarkdownDocument document;
    document.setText(QStringLiteral("First paragraph.\n\nSecond"));
    const QList<quint64> before = keys(document.blocks());
    ASSERT_EQ(before.size(), 2);

    // The growing last block keeps its key; nothing before it is rebuilt.
    MarkdownDocument::Change change =
        document.setText(QStringLiteral("First paragraph.\n\nSecond grows"));
    // change.first is the index of the first block the update touches: 1 here, since only the last
    // block grew.
    EXPECT_EQ(change.first, 1);
    EXPECT_EQ(keys(document.blocks()), before);

    // A block that turns into another kind gets a new key.
    change = document.setText(QStringLiteral("First paragraph.\n\nSecond grows\n---"));
    ASSERT_EQ(document.blocks().size(), 2);
    EXPECT_EQ(document.blocks()[1].block.kind, MarkdownBlock::Kind::Heading);
    EXPECT_EQ(document.blocks()[0].key, before[0]);
    EXPECT_NE(document.blocks()[1].key, before[1]);
}

// The model while a reply streams in: consistent for item views at every
// step, finished rows keep their keys, the growing rows change in place.
TEST(MarkdownBlockModel, StreamingUpdatesOnlyTheEnd) {
    MarkdownBlockModel model;
    // Fatal mode aborts on the first inconsistency between the model's signals and its data.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    const QString text = QString::fromUtf8(reply);
    QList<QVariant> keysBefore;
    QList<QVariant> blocksBefore;
    // Rows on their way out still show what they showed.
    const auto leaving =
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved,
                         [&](const QModelIndex &, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 EXPECT_EQ(model.index(row).data(MarkdownBlockModel::BlockKeyRole),
                                           keysBefore.value(row));
                                 EXPECT_EQ(model.index(row).data(MarkdownBlockModel::BlockRole),
                                           blocksBefore.value(row));
                             }
                         });
    // Feeds the text five characters at a time; the last step gives the whole text.
    for (qsizetype end = 5; end < text.size() + 5; end += 5) {
        const int rowsBefore = model.rowCount();
        keysBefore.clear();
        blocksBefore.clear();
        for (int row = 0; row < rowsBefore; ++row) {
            keysBefore << model.index(row).data(MarkdownBlockModel::BlockKeyRole);
            blocksBefore << model.index(row).data(MarkdownBlockModel::BlockRole);
        }
        changed.clear();
        model.setMarkdown(text.left(end));
        // Only the last block can turn into another one.
        for (int row = 0; row + 1 < rowsBefore; ++row)
            ASSERT_EQ(model.index(row).data(MarkdownBlockModel::BlockKeyRole), keysBefore[row]);
        // A row is signalled only when its content really changed.
        for (const QList<QVariant> &signal : changed) {
            const int row = signal.at(0).toModelIndex().row();
            ASSERT_NE(model.index(row).data(MarkdownBlockModel::BlockRole), blocksBefore[row])
                << text.left(end).toStdString();
        }
    }
    QObject::disconnect(leaving);
    // After streaming, each row's kind and plain text must match a whole parse.
    const QList<MarkdownBlock> whole = MarkdownGenerator().buildBlocks(text);
    ASSERT_EQ(model.rowCount(), whole.size());
    for (int row = 0; row < model.rowCount(); ++row) {
        EXPECT_EQ(model.index(row).data(MarkdownBlockModel::KindRole).toInt(),
                  int(whole[row].kind));
        EXPECT_EQ(model.index(row).data(MarkdownBlockModel::PlainTextRole).toString(),
                  whole[row].plainText());
    }
    EXPECT_GT(changed.size() + inserted.size(), 0);
    EXPECT_GT(removed.size(), 0); // paragraphs that became headings, code, tables

    // Unrelated text replaces every row with one, and an empty string leaves none.
    model.setMarkdown(QStringLiteral("Replaced."));
    EXPECT_EQ(model.rowCount(), 1);
    model.setMarkdown(QString());
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(MarkdownBlockModel, RolesAndBlockMaps) {
    MarkdownBlockModel model;
    // The images folder does not exist, and the local image is expected to come out broken and not
    // remote.
    model.setImagesFolder(QStringLiteral("/nonexistent/images"));
    // The six blocks are a heading, a task list, a numbered list starting at 3, a one-column
    // table, a "ts" code block, and a paragraph holding two images.
    model.setMarkdown(QStringLiteral(
        "## Head\n\n- [x] task\n3. three\n\n| h |\n|---|\n\n```ts\nlet a = 1\n```\n\n"
        "![pic](file://../secret.png) ![web](https://example.com/a.png)"));
    const QHash<int, QByteArray> names = model.roleNames();
    EXPECT_FALSE(names.values().contains("text"));
    EXPECT_FALSE(names.values().contains("color"));
    ASSERT_EQ(model.rowCount(), 6);

    const QVariantMap heading = model.index(0).data(MarkdownBlockModel::BlockRole).toMap();
    EXPECT_EQ(heading.value("level"), 2);
    EXPECT_EQ(heading.value("divider").toMap().value("space"), 3.6);
    EXPECT_EQ(heading.value("divider").toMap().value("color").value<QColor>(),
              QColor::fromRgba(0xFFD7DDE3));

    const QVariantMap task = model.index(1).data(MarkdownBlockModel::BlockRole).toMap();
    const QVariantMap taskItem = task.value("items").toList().at(0).toMap();
    EXPECT_EQ(taskItem.value("marker"), "checkbox");
    EXPECT_EQ(taskItem.value("checked"), true);
    EXPECT_EQ(taskItem.value("markerTop"), 0.0);

    const QVariantMap numbered = model.index(2).data(MarkdownBlockModel::BlockRole).toMap();
    EXPECT_EQ(numbered.value("items").toList().at(0).toMap().value("markerText"), "3.");

    const QVariantMap table = model.index(3).data(MarkdownBlockModel::BlockRole).toMap();
    EXPECT_EQ(table.value("borderColor").value<QColor>(), QColor(Qt::gray));
    EXPECT_EQ(
        table.value("rows").toList().at(0).toMap().value("cells").toList().at(0).toMap().value(
            "align"),
        "center");

    const QVariantMap code = model.index(4).data(MarkdownBlockModel::BlockRole).toMap();
    EXPECT_EQ(code.value("language"), "ts");
    // The code text keeps its trailing newline, and "lines" has one entry for its single line.
    EXPECT_EQ(code.value("code"), "let a = 1\n");
    EXPECT_EQ(code.value("wrapper"), true);
    EXPECT_EQ(code.value("lines").toList().size(), 1);

    const QVariantList spans =
        model.index(5).data(MarkdownBlockModel::BlockRole).toMap().value("spans").toList();
    const QVariantMap image = spans.at(0).toMap();
    EXPECT_EQ(image.value("kind"), "image");
    EXPECT_EQ(image.value("alt"), "pic");
    EXPECT_EQ(image.value("broken"), true);
    EXPECT_EQ(image.value("remote"), false);
    // Only images from the network wait for the user when remote images are off.
    const QVariantMap web = spans.last().toMap();
    EXPECT_EQ(web.value("alt"), "web");
    EXPECT_EQ(web.value("broken"), false);
    EXPECT_EQ(web.value("remote"), true);
}

// Numbered environments count on through a message's display formulas, in
// nested blocks too; starred ones and inline math take no numbers.
TEST(MarkdownBlockModel, EquationNumbersRunOnThroughTheMessage) {
    MarkdownBlockModel model;
    // The blocks are a two-line align, inline math, a starred align, a quote holding an equation,
    // and a three-line gather with one line marked \notag. The first numbers collected are 1 for
    // the align (which uses 1 and 2), 3 for the starred align (it reports the next number but uses
    // none), 3 for the quoted equation, and 4 for the gather, whose \notag line is skipped. Inline
    // math is not display math, so it is not collected.
    model.setMarkdown(
        QStringLiteral("$$\\begin{align} a &= b \\\\ c &= d \\end{align}$$\n\n"
                       "Then $\\begin{align} x \\end{align}$ inline and\n\n"
                       "$$\\begin{align*} e \\end{align*}$$\n\n"
                       "> $$\\begin{equation} f \\end{equation}$$\n\n"
                       "$$\\begin{gather} g \\\\ h \\notag \\\\ i \\end{gather}$$\n"));
    std::vector<int> firsts;
    // Walks each row's nested maps and lists, picking up display math at any depth, such as inside
    // the quote.
    std::function<void(const QVariant &)> collect = [&](const QVariant &value) {
        if (value.typeId() == QMetaType::QVariantList) {
            for (const QVariant &v : value.toList())
                collect(v);
        } else if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            if (map.value("kind") == "math" && map.value("display").toBool())
                firsts.push_back(map.value("firstNumber").toInt());
            for (const QVariant &v : map)
                collect(v);
        }
    };
    for (int row = 0; row < model.rowCount(); ++row)
        collect(model.index(row).data(MarkdownBlockModel::BlockRole));
    EXPECT_EQ(firsts, (std::vector<int>{1, 3, 3, 4}));
}
