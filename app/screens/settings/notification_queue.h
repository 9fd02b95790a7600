#pragma once

#include <QObject>
#include <QQueue>
#include <QTimer>

// Short bottom notifications, shown one at a time in the order they were asked for.
class NotificationQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentText READ currentText NOTIFY currentChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)

public:
    explicit NotificationQueue(QObject *parent = nullptr);

    QString currentText() const { return m_current; }
    bool showing() const { return m_showing; }
    int pending() const { return int(m_queue.size()); }

    Q_INVOKABLE void show(const QString &text, int durationMs = 2000);
    // Queues `text` once `delayMs` have passed.
    Q_INVOKABLE void showAfter(int delayMs, const QString &text, int durationMs = 2000);

signals:
    void currentChanged();

private:
    struct Item {
        QString text;
        int durationMs;
    };
    void next();

    QQueue<Item> m_queue;
    QTimer m_timer;
    QString m_current;
    bool m_showing = false;
};
