#include "notice_queue.h"
#include "user_notices.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJSEngine>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

struct Shown {
    QString title;
    QString message;
    bool isError;
    bool operator==(const Shown &) const = default;
};

// Runs `ask`, then the event loop until the queue has shown `count` notices and is empty.
QList<Shown> collect(NoticeQueue &queue, qsizetype count, const std::function<void()> &ask) {
    QList<Shown> shown;
    QEventLoop loop;
    QObject::connect(&queue, &NoticeQueue::currentChanged, &loop, [&] {
        if (queue.showing())
            shown.append({queue.title(), queue.message(), queue.isError()});
        else if (queue.pending() == 0 && shown.size() == count)
            loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    ask();
    loop.exec();
    return shown;
}

} // namespace

TEST(NoticeQueue, ShowsOneAtATimeInTheOrderAsked) {
    NoticeQueue queue;
    const QList<Shown> shown = collect(queue, 4, [&] {
        // Two presses of the update check, the second right after the first.
        for (int press = 0; press < 2; ++press) {
            queue.show("", "checking", false, 30);
            queue.showAfter(30, "", "latest", false, 30);
        }
    });
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown.at(0).message, "checking");
    EXPECT_EQ(shown.at(1).message, "checking");
    EXPECT_EQ(shown.at(2).message, "latest");
    EXPECT_EQ(shown.at(3).message, "latest");
    EXPECT_FALSE(queue.showing());
}

TEST(NoticeQueue, ProblemsFromBelowTheViewsJoinTheQueue) {
    NoticeQueue queue;
    queue.show("Error", "first", true, 20);
    // Without a translator the key stands for its text.
    UserNotices::instance().post("notice.not_saved.conversation", "Conversation not saved",
                                 "disk full");
    EXPECT_EQ(queue.title(), "Error"); // the first one is not covered
    EXPECT_EQ(queue.pending(), 1);
    queue.dismiss();
    EXPECT_EQ((Shown{queue.title(), queue.message(), queue.isError()}),
              (Shown{"notice.not_saved.conversation", "disk full", true}));
    queue.dismiss();
    EXPECT_FALSE(queue.showing());
}

TEST(NoticeQueue, AnActionRunsOnceAndOnlyWhileItsNoticeShows) {
    QJSEngine engine;
    engine.globalObject().setProperty("runs", 0);
    const QJSValue undo = engine.evaluate("(function() { runs += 1 })");
    NoticeQueue queue;
    queue.show("", "first");
    queue.showWithAction("", "moved", "Undo", undo);
    queue.show("", "last");
    EXPECT_EQ(queue.actionLabel(), "");
    queue.runAction(); // the first notice has none: it only closes
    EXPECT_EQ(queue.message(), "moved");
    EXPECT_EQ(queue.actionLabel(), "Undo");
    queue.runAction();
    EXPECT_EQ(engine.globalObject().property("runs").toInt(), 1);
    EXPECT_EQ(queue.message(), "last");
    EXPECT_EQ(queue.actionLabel(), "");
    queue.runAction();
    EXPECT_FALSE(queue.showing());
    queue.runAction();
    EXPECT_EQ(engine.globalObject().property("runs").toInt(), 1);

    // Left alone, it closes by itself after a few seconds, its action unrun.
    queue.showWithAction("", "moved", "Undo", undo, 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !queue.showing(); }, 5000));
    EXPECT_EQ(engine.globalObject().property("runs").toInt(), 1);
}
