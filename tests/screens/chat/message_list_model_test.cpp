#include "message_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

MessageRecord user(const QString &text) {
    return {"user", text, 1, {}, {}, {}, {}};
}
MessageRecord reply(const QString &text, std::optional<QString> modelName = {}) {
    return {"assistant", text, 2, QString("m"), std::move(modelName), {}, {}};
}

QVariant at(const MessageListModel &model, int row, int role) {
    return model.data(model.index(row), role);
}

} // namespace

class MessageListModelTest : public ::testing::Test {
protected:
    MessageListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
    QSignalSpy changes{&model, &QAbstractItemModel::dataChanged};
    QSignalSpy inserts{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removals{&model, &QAbstractItemModel::rowsRemoved};
};

TEST_F(MessageListModelTest, StreamedPiecesChangeOnlyTheLastRow) {
    MessageRecords messages = {user("q1"), reply("a1")};
    model.show("chat", messages, false);
    messages << user("q2") << reply("");
    model.show("chat", messages, true);
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(inserts.at(0).at(1).toInt(), 2);
    EXPECT_EQ(inserts.at(0).at(2).toInt(), 3);
    EXPECT_TRUE(at(model, 3, MessageListModel::ShowsTypingRole).toBool());
    EXPECT_FALSE(at(model, 2, MessageListModel::ShowsTypingRole).toBool());

    changes.clear();
    messages[3].content = "Hel";
    model.show("chat", messages, true);
    messages[3].content = "Hello";
    model.show("chat", messages, true);
    ASSERT_EQ(changes.size(), 2);
    for (const QList<QVariant> &change : changes) {
        EXPECT_EQ(change.at(0).toModelIndex().row(), 3);
        EXPECT_EQ(change.at(1).toModelIndex().row(), 3);
    }
    EXPECT_EQ(at(model, 3, MessageListModel::ContentRole).toString(), "Hello");

    changes.clear();
    model.show("chat", messages, false); // the reply ended
    ASSERT_EQ(changes.size(), 1);
    EXPECT_FALSE(at(model, 3, MessageListModel::ShowsTypingRole).toBool());
    EXPECT_EQ(resets.size(), 1); // only the first show of the chat
}

TEST_F(MessageListModelTest, DeletingAPairRemovesItsRowsAndAnotherChatResets) {
    MessageRecords messages = {user("q1"), reply("a1"), user("q2"), reply("a2")};
    model.show("chat", messages, false);
    messages.remove(0, 2);
    model.show("chat", messages, false);
    ASSERT_EQ(removals.size(), 1);
    EXPECT_EQ(removals.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removals.at(0).at(2).toInt(), 1);
    EXPECT_EQ(at(model, 0, MessageListModel::ContentRole).toString(), "q2");
    EXPECT_EQ(model.count(), 2);

    model.show("other", {user("x")}, false);
    EXPECT_EQ(resets.size(), 2);
    EXPECT_EQ(model.count(), 1);
}

TEST_F(MessageListModelTest, SenderLabels) {
    model.show("chat",
               {user("q"),
                reply("a", QString("Claude 3")),
                reply("b"),
                {"system", "Error: x", 3, {}, {}, true, {}},
                {"assistant", "half a reply", 4, {}, {}, true, QString("The reply was cut off")}},
               false);
    // A fixed label as its translation key, else the model's name.
    auto sender = [&](int row) {
        const QString key = at(model, row, MessageListModel::SenderKeyRole).toString();
        return key.isEmpty() ? at(model, row, MessageListModel::SenderRole).toString() : key;
    };
    EXPECT_EQ(sender(0), "aichatpage.sender.you");
    EXPECT_EQ(sender(1), "Claude 3");
    EXPECT_EQ(sender(2), "aichatpage.sender.ai"); // loaded from storage, no model selected
    EXPECT_EQ(sender(3), "aichatpage.sender.system");
    EXPECT_TRUE(at(model, 3, MessageListModel::IsErrorRole).toBool());
    // A failed reply keeps its text; the reason is a role of its own.
    EXPECT_EQ(at(model, 4, MessageListModel::ErrorDetailRole).toString(), "The reply was cut off");
    EXPECT_EQ(at(model, 1, MessageListModel::ErrorDetailRole).toString(), "");

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setFallbackName("GPT-4o");
    EXPECT_EQ(sender(2), "GPT-4o");
    EXPECT_EQ(sender(1), "Claude 3");
    ASSERT_EQ(changes.size(), 1);
    EXPECT_TRUE(changes.at(0).at(2).value<QList<int>>().contains(MessageListModel::SenderKeyRole));
}
