#include "app_context.h"

#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

// Each run gets a home of its own so that no test touches the user's settings.
class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/.config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + "/.local/share"));
        QStandardPaths::setTestModeEnabled(true);
        m_context = std::make_unique<AppContext>();
    }
    void qmlEngineAvailable(QQmlEngine *engine) { m_context->install(*engine); }

private:
    QTemporaryDir m_home;
    std::unique_ptr<AppContext> m_context;
};

QUICK_TEST_MAIN_WITH_SETUP(verbisle_qml, Setup)

#include "tst_qml.moc"
