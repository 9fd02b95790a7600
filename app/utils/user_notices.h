#pragma once

#include <QObject>
#include <QString>

// Problems the user must hear of that are found below the views: a write that
// failed, damaged data kept aside, a notebook opened read-only. The app shows
// each as a notice; the command-line tool prints it and exits non-zero.
class UserNotices : public QObject {
    Q_OBJECT

public:
    static UserNotices &instance();

    // `key` is the interface text key of the summary, `englishText` the same
    // summary in English (terminal and logs), `detail` the underlying error,
    // shown under the summary.
    void post(const QString &key, const QString &englishText, const QString &detail = {},
              bool isError = true);

    // How many error notices were posted since start-up.
    int errorCount() const { return m_errorCount; }

signals:
    void posted(const QString &key, const QString &englishText, const QString &detail,
                bool isError);

private:
    UserNotices() = default;
    int m_errorCount = 0;
};
