#pragma once

#include "notice_queue.h"

#include <QtQml/qqmlregistration.h>

// The one notice queue of the app, reached from every view as "Notices".
class NoticesSingleton : public NoticeQueue {
    Q_OBJECT
    QML_NAMED_ELEMENT(Notices)
    QML_SINGLETON
public:
    using NoticeQueue::NoticeQueue;
};
