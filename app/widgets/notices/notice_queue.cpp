/*
 * Shows notices one at a time from a FIFO queue. enqueue adds an item and starts it only when
 * nothing is showing. next() takes the following item, or clears the current one, and starts the
 * single-shot timer with that item's duration. The timer, dismiss and runAction all advance
 * through next(), and every change emits currentChanged.
 */
#include "notice_queue.h"

#include "user_notices.h"

#include <QCoreApplication>

NoticeQueue::NoticeQueue(QObject *parent)
    : QObject(parent) {
    m_timer.setSingleShot(true);
    // When the shown notice's time runs out, the next queued one takes its place.
    connect(&m_timer, &QTimer::timeout, this, &NoticeQueue::next);
    // The summary is a text key: shown in the user's language, the detail as it came.
    connect(&UserNotices::instance(), &UserNotices::posted, this,
            [this](const QString &key, const QString &, const QString &detail, bool isError) {
                // The key is translated with an empty context.
                show(QCoreApplication::translate("", key.toUtf8().constData()), detail, isError);
            });
}

void NoticeQueue::show(const QString &title, const QString &message, bool isError, int durationMs) {
    if (durationMs <= 0)
        durationMs = isError ? kErrorDurationMs : kInfoDurationMs;
    enqueue({title, message, isError, durationMs, {}, {}});
}

void NoticeQueue::showWithAction(const QString &title, const QString &message,
                                 const QString &actionLabel, const QJSValue &action,
                                 int durationMs) {
    enqueue({title, message, false, durationMs > 0 ? durationMs : kActionDurationMs, actionLabel,
             action});
}

void NoticeQueue::enqueue(const Item &item) {
    m_queue.enqueue(item);
    // While a notice shows, the new one waits its turn.
    if (!m_showing)
        next();
}

void NoticeQueue::runAction() {
    if (!m_showing)
        return;
    // Closed first: the action may well show a notice of its own.
    QJSValue action = m_current.action;
    // m_current is reset or replaced here, so the action was copied first.
    next();
    if (action.isCallable())
        action.call();
}

void NoticeQueue::showAfter(int delayMs, const QString &title, const QString &message, bool isError,
                            int durationMs) {
    // The timer is tied to this, so the notice is dropped if the queue is destroyed first.
    QTimer::singleShot(delayMs, this, [this, title, message, isError, durationMs] {
        show(title, message, isError, durationMs);
    });
}

void NoticeQueue::dismiss() {
    if (m_showing)
        next();
}

void NoticeQueue::next() {
    if (m_queue.isEmpty()) {
        m_showing = false;
        // An empty queue resets the fields and stops the timer, so showing reads false.
        m_current = {};
        m_timer.stop();
    } else {
        m_current = m_queue.dequeue();
        m_showing = true;
        // Restarting replaces any time still left from the previous notice.
        m_timer.start(m_current.durationMs);
    }
    emit currentChanged();
}
