#include "url_join.h"

QString joinUrlPath(const QString &base, const QString &path) {
    QString head = base;
    if (head.endsWith(u'/'))
        head.chop(1);
    QString tail = path;
    if (tail.startsWith(u'/'))
        tail.remove(0, 1);
    if (tail.isEmpty())
        return head;
    return head + u'/' + tail;
}
