/*
 * SetUp records HOME and the four XDG variables, noting which were unset, then points them all
 * inside the test's temporary folder and enables QStandardPaths test mode. TearDown restores each
 * variable or unsets it again. The settings helpers work on the file at AppSetting::storePath().
 */
#include "temp_home.h"

#include "app_setting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QByteArray kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME"};
}

void TempHomeTest::SetUp() {
    // Stops the test before any variable is touched if the temporary folder could not be created.
    ASSERT_TRUE(m_home.isValid());
    for (const QByteArray &name : kVariables) {
        // std::nullopt marks a variable that was unset, so TearDown removes it rather than leaving
        // it set to an empty value.
        m_savedEnv[name] = qEnvironmentVariableIsSet(name.constData())
                               ? std::optional(qgetenv(name.constData()))
                               : std::nullopt;
    }
    const QByteArray home = QFile::encodeName(m_home.path());
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_STATE_HOME", home + "/.local/state");
    QStandardPaths::setTestModeEnabled(true);
}

void TempHomeTest::TearDown() {
    for (const auto &[name, value] : m_savedEnv) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void TempHomeTest::writeSettingsFile(const QByteArray &json) const {
    const QString path = AppSetting::storePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Comparing the count written with the size makes a short write fail the test.
    ASSERT_EQ(file.write(json), json.size());
}

QByteArray TempHomeTest::readSettingsFile() const {
    QFile file(AppSetting::storePath());
    // A missing or unreadable file reads back as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
