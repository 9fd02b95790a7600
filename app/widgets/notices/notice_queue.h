#pragma once

#include <QJSValue>
#include <QObject>
#include <QQueue>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The app's notices, shown one at a time in the order they were asked for, so
// that two never cover each other. Problems posted through UserNotices join
// the queue too.
class NoticeQueue : public QObject {
    Q_OBJECT
    // One queue per engine: the app has one.
    QML_NAMED_ELEMENT(Notices)
    QML_SINGLETON
    Q_PROPERTY(QString title READ title NOTIFY currentChanged)
    Q_PROPERTY(QString message READ message NOTIFY currentChanged)
    Q_PROPERTY(bool isError READ isError NOTIFY currentChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    // The label of the current notice's button, "" when it has none.
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY currentChanged)

public:
    static constexpr int kInfoDurationMs = 2500;
    static constexpr int kErrorDurationMs = 6000;
    // Long enough to read the notice and reach its button.
    static constexpr int kActionDurationMs = 6000;

    explicit NoticeQueue(QObject *parent = nullptr);

    QString title() const { return m_current.title; }
    QString message() const { return m_current.message; }
    bool isError() const { return m_current.isError; }
    bool showing() const { return m_showing; }
    QString actionLabel() const { return m_current.actionLabel; }
    int pending() const { return int(m_queue.size()); }

    // An empty title shows the message alone; errors stay longer.
    Q_INVOKABLE void show(const QString &title, const QString &message, bool isError = false,
                          int durationMs = 0);
    // Queues the notice once `delayMs` have passed.
    Q_INVOKABLE void showAfter(int delayMs, const QString &title, const QString &message,
                               bool isError = false, int durationMs = 0);
    // A notice with a button (an undo, say) that calls `action` once, if it
    // is pressed while the notice shows.
    Q_INVOKABLE void showWithAction(const QString &title, const QString &message,
                                    const QString &actionLabel, const QJSValue &action,
                                    int durationMs = 0);
    // The current notice's button: calls its action and closes it.
    Q_INVOKABLE void runAction();
    // Closes the current notice early; the next one follows.
    Q_INVOKABLE void dismiss();

signals:
    void currentChanged();

private:
    struct Item {
        QString title;
        QString message;
        bool isError = false;
        int durationMs = 0;
        QString actionLabel;
        QJSValue action;
    };
    void enqueue(const Item &item);
    void next();

    QQueue<Item> m_queue;
    QTimer m_timer;
    Item m_current;
    bool m_showing = false;
};
