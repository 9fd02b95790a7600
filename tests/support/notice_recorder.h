/*
 * Spies on UserNotices::posted from the shared instance, starting at construction, so only notices
 * posted afterwards are seen. keys() lists each notice's first argument in order; at(i) unpacks
 * the four arguments into a Notice.
 */
#pragma once

#include "user_notices.h"

#include <QSignalSpy>
#include <QStringList>

// Records the notices posted for the user while it lives.
class NoticeRecorder {
public:
    struct Notice {
        QString key;
        QString englishText;
        QString detail;
        bool isError;
    };

    NoticeRecorder()
        : m_spy(&UserNotices::instance(), &UserNotices::posted) {}

    QStringList keys() const {
        QStringList out;
        for (const QList<QVariant> &args : m_spy)
            out << args.at(0).toString();
        return out;
    }
    Notice at(int i) const {
        const QList<QVariant> &args = m_spy.at(i);
        return {args.at(0).toString(), args.at(1).toString(), args.at(2).toString(),
                args.at(3).toBool()};
    }
    void clear() { m_spy.clear(); }

private:
    QSignalSpy m_spy;
};
