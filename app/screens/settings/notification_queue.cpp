/*
 * Shows queued texts one after another. show enqueues a text and starts the queue only when
 * nothing is showing. The single-shot timer calls next when a text's duration ends, and next takes
 * the following item or clears the current text.
 */
#include "notification_queue.h"

NotificationQueue::NotificationQueue(QObject *parent)
    : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NotificationQueue::next);
}

void NotificationQueue::show(const QString &text, int durationMs) {
    m_queue.enqueue({text, durationMs});
    if (!m_showing)
        next();
}

void NotificationQueue::showAfter(int delayMs, const QString &text, int durationMs) {
    // With `this` as context, the delayed call is dropped if the queue is destroyed first.
    QTimer::singleShot(delayMs, this, [this, text, durationMs] { show(text, durationMs); });
}

void NotificationQueue::next() {
    if (m_queue.isEmpty()) {
        m_showing = false;
        m_current.clear();
    } else {
        const Item item = m_queue.dequeue();
        m_showing = true;
        m_current = item.text;
        m_timer.start(item.durationMs);
    }
    emit currentChanged();
}
