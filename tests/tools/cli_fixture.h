/*
 * Gives each CLI test a temporary home, a fake server and a model file pointing at that server,
 * and runs the built CLI as a child process. chunk wraps content as one streamed event: "Hi"
 * becomes data: {"choices":[{"delta":{"content":"Hi"}}]} followed by a blank line. The server
 * member exists before SetUp runs, so its baseUrl can go into the model file. SetUp calls the base
 * SetUp first because homePath comes from it.
 */
#pragma once

// Runs the real verbisle-cli in a temporary home against a fake provider.
#include "fake_http_server.h"
#include "temp_home.h"

#include <QFile>
#include <QProcess>
#include <nlohmann/json.hpp>

inline std::string chunk(const std::string &content) {
    return "data: " + nlohmann::json({{"choices", {{{"delta", {{"content", content}}}}}}}).dump() +
           "\n\n";
}

class CliTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        modelFile = homePath() + "/model.json";
        QFile file(modelFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(nlohmann::json({{"id", "fake"},
                                   {"productName", "Fake"},
                                   {"modelId", "fake-1"},
                                   {"baseUrl", server.baseUrl().toStdString() + "/v1"},
                                   {"apiKey", "sk-fake"},
                                   {"type", "ModelType.openai"}})
                       .dump()
                       .c_str());
    }

    struct Run {
        int exitCode;
        QString out;
        QString err;
    };

    // Waits up to 20 s and returns the exit code together with stdout and stderr, each decoded as
    // UTF-8.
    static Run run(const QStringList &args) {
        QProcess cli;
        cli.start(VERBISLE_CLI, args);
        EXPECT_TRUE(cli.waitForFinished(20000));
        return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
                QString::fromUtf8(cli.readAllStandardError())};
    }

    QString notebookFile() const {
        // Follows XDG_DATA_HOME as TempHomeTest set it, so the notebook lies inside the temporary
        // home.
        return qEnvironmentVariable("XDG_DATA_HOME") +
               "/Verbisle/Verbisle/conversations/Default.covdata";
    }

    QString sqlite(const QString &sql) const {
        QProcess shell;
        // -batch runs sqlite3 without prompts. The output is trimmed, so a single value compares
        // as a plain string and several rows come back one per line.
        shell.start("sqlite3", {"-batch", notebookFile(), sql});
        shell.waitForFinished();
        return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
    }

    FakeHttpServer server;
    QString modelFile;
};
