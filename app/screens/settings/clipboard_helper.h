#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Plain-text clipboard access for the settings views.
class ClipboardHelper : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    Q_INVOKABLE static void copyText(const QString &text);
    Q_INVOKABLE static QString text();
};
