#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <optional>

// Gives each test a home of its own: HOME and the XDG folders point into a
// fresh temporary folder and standard paths are in test mode, so nothing a
// test does reaches the real user folders or settings.
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString homePath() const { return m_home.path(); }
    // Writes the settings file as another program would, before the code reads it.
    void writeSettingsFile(const QByteArray &json) const;
    QByteArray readSettingsFile() const;

private:
    QTemporaryDir m_home;
    std::map<QByteArray, std::optional<QByteArray>> m_savedEnv;
};
