#include "app.h"

#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine) { registerAppQmlModule(*engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(verbisle_qml, Setup)

#include "tst_qml.moc"
