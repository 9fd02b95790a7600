#include "chat_row_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

MessageRecord user(const QString &text) {
    return {"user", text, 1, {}, {}, {}, {}};
}
MessageRecord reply(const QString &text) {
    return {"assistant", text, 2, QString("m"), {}, {}, {}};
}

// Each row as "<message>:<kind>", blocks with their kind number: "1:B2".
QStringList layout(const ChatRowModel &rows) {
    QStringList out;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QModelIndex at = rows.index(row);
        const int kind = rows.data(at, ChatRowModel::RowKindRole).toInt();
        QString text = QString::number(rows.data(at, ChatRowModel::MessageIndexRole).toInt()) + ":";
        if (kind == ChatRowModel::Head)
            text += "H";
        else if (kind == ChatRowModel::Foot)
            text += "F";
        else
            text += "B" + QString::number(rows.data(at, ChatRowModel::BlockKindRole).toInt());
        out << text;
    }
    return out;
}

} // namespace

class ChatRowModelTest : public ::testing::Test {
protected:
    void SetUp() override { rows.setMessages(&messages); }

    MessageListModel messages;
    ChatRowModel rows;
    QAbstractItemModelTester tester{&rows, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy resets{&rows, &QAbstractItemModel::modelReset};
    QSignalSpy changes{&rows, &QAbstractItemModel::dataChanged};
    QSignalSpy inserts{&rows, &QAbstractItemModel::rowsInserted};
    QSignalSpy removals{&rows, &QAbstractItemModel::rowsRemoved};
};

TEST_F(ChatRowModelTest, EachMessageIsAHeadItsBlocksAndAFoot) {
    messages.show("chat", {user("Hi"), reply("# Title\n\nText\n\n```\ncode\n```")}, false);
    const QString heading = QString::number(int(MarkdownBlockKind::Kind::Heading));
    const QString paragraph = QString::number(int(MarkdownBlockKind::Kind::Paragraph));
    const QString code = QString::number(int(MarkdownBlockKind::Kind::Code));
    EXPECT_EQ(layout(rows), QStringList({"0:H", "0:B" + paragraph, "0:F", "1:H", "1:B" + heading,
                                         "1:B" + paragraph, "1:B" + code, "1:F"}));
    // Each block row names the view it needs.
    EXPECT_EQ(rows.data(rows.index(3), ChatRowModel::RowViewRole).toInt(), ChatRowModel::HeadRow);
    EXPECT_EQ(rows.data(rows.index(6), ChatRowModel::RowViewRole).toInt(), ChatRowModel::CodeRow);
    EXPECT_EQ(rows.data(rows.index(7), ChatRowModel::RowViewRole).toInt(), ChatRowModel::FootRow);
    EXPECT_EQ(rows.headRow(1), 3);
    EXPECT_EQ(rows.footRow(1), 7);
    EXPECT_EQ(rows.messageOfRow(2), 0);
    EXPECT_EQ(rows.messageOfRow(3), 1);
    EXPECT_EQ(rows.messageOfRow(8), -1);
    EXPECT_EQ(rows.headRow(2), -1);
    // Heads and feet carry the message's own fields.
    EXPECT_TRUE(rows.data(rows.index(0), MessageListModel::IsUserRole).toBool());
    EXPECT_FALSE(rows.data(rows.index(7), MessageListModel::IsUserRole).toBool());
    EXPECT_EQ(rows.data(rows.index(5), ChatRowModel::BlockRole).toMap().value("kind").toInt(),
              int(MarkdownBlockKind::Kind::Paragraph));

    // An empty message (a failed reply says why in its foot) is a head and a foot.
    messages.show("other", {user("Hi"), reply("")}, false);
    EXPECT_EQ(layout(rows), QStringList({"0:H", "0:B" + paragraph, "0:F", "1:H", "1:F"}));
}

TEST_F(ChatRowModelTest, AStreamingReplyChangesOnlyTheRowsOfItsNewestBlock) {
    MessageRecords chat = {user("q"), reply("")};
    messages.show("chat", chat, true);
    const int resetsBefore = int(resets.size());
    inserts.clear();
    changes.clear();

    chat[1].content = "First para";
    messages.show("chat", chat, true);
    ASSERT_EQ(inserts.size(), 1); // the first block, before the foot
    EXPECT_EQ(inserts.at(0).at(1).toInt(), 4);

    changes.clear();
    chat[1].content = "First paragraph grows";
    messages.show("chat", chat, true);
    // The block changes in place; the head and foot hear of the message's fields.
    QList<int> changedRows;
    for (const QList<QVariant> &change : std::as_const(changes)) {
        const int row = change.at(0).toModelIndex().row();
        EXPECT_EQ(change.at(1).toModelIndex().row(), row);
        if (row == 4) {
            EXPECT_TRUE(change.at(2).value<QList<int>>().contains(ChatRowModel::BlockRole));
        }
        changedRows << row;
    }
    std::sort(changedRows.begin(), changedRows.end());
    EXPECT_EQ(changedRows, QList<int>({3, 4, 5}));

    inserts.clear();
    chat[1].content = "First paragraph grows\n\nSecond";
    messages.show("chat", chat, false);
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(inserts.at(0).at(1).toInt(), 5);
    EXPECT_EQ(rows.rowCount(), 7);
    EXPECT_EQ(resets.size(), resetsBefore);
    EXPECT_FALSE(rows.data(rows.index(6), MessageListModel::ShowsTypingRole).toBool());
}

TEST_F(ChatRowModelTest, RemovedMessagesTakeTheirRowsAndTheRestAreRenumbered) {
    MessageRecords chat = {user("q1"), reply("a1\n\nmore"), user("q2"), reply("a2")};
    messages.show("chat", chat, false);
    ASSERT_EQ(rows.rowCount(), 13);
    changes.clear();

    chat.remove(0, 2);
    messages.show("chat", chat, false);
    ASSERT_EQ(removals.size(), 1);
    EXPECT_EQ(removals.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removals.at(0).at(2).toInt(), 6);
    // Views made for the rows that stay learn their message's new number.
    bool renumbered = false;
    for (const QList<QVariant> &change : std::as_const(changes))
        renumbered |= change.at(2).value<QList<int>>().contains(ChatRowModel::MessageIndexRole) &&
                      change.at(0).toModelIndex().row() == 0 &&
                      change.at(1).toModelIndex().row() == 5;
    EXPECT_TRUE(renumbered);
    EXPECT_EQ(layout(rows).join(' ').count("1:"), 3);
    EXPECT_EQ(rows.data(rows.index(1), MessageListModel::ContentRole).toString(), "q2");

    rows.setMessages(nullptr);
    EXPECT_EQ(rows.rowCount(), 0);
    // The list it shows may go first.
    auto other = std::make_unique<MessageListModel>();
    rows.setMessages(other.get());
    other->show("chat", {user("x")}, false);
    EXPECT_EQ(rows.rowCount(), 3);
    other.reset();
    EXPECT_EQ(rows.rowCount(), 0);
}

TEST_F(ChatRowModelTest, EveryBlockRowHoldsItsBlockWhileAReplyStreamsPieceByPiece) {
    const QString reply =
        "Some text first.\n\n- a point\n- another point\n\n```cpp\nint x = 1;\n```\n\n"
        "More text after the code.\n\n> quoted\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nThe end.";
    MessageRecords chat = {user("q"), ::reply("")};
    messages.show("chat", chat, true);
    for (qsizetype end = 1; end <= reply.size(); ++end) {
        chat[1].content = reply.left(end);
        messages.show("chat", chat, end < reply.size());
        for (int row = rows.headRow(1) + 1; row < rows.footRow(1); ++row)
            ASSERT_TRUE(
                rows.data(rows.index(row), ChatRowModel::BlockRole).toMap().contains("kind"))
                << "row " << row << " after " << end << " characters";
    }
}
