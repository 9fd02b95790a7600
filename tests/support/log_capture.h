/*
 * Declares LogCapture, which swaps in its own Qt message handler while alive. lines() gives the
 * messages in arrival order, and contains() finds a substring in any one of them.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects every diagnostic line written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &text) const;

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message);
    QtMessageHandler m_previous;
    QStringList m_lines;
};
