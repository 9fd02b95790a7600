/*
 * Holds one notice hub for the whole process: each post counts it if it is an error, logs the
 * English summary with its detail, then signals every field to listeners.
 */
#include "user_notices.h"

#include "utils_logging.h"

UserNotices &UserNotices::instance() {
    static UserNotices notices;
    return notices;
}

void UserNotices::post(const QString &key, const QString &englishText, const QString &detail,
                       bool isError) {
    if (isError)
        ++m_errorCount;
    qCWarning(lcUtils).noquote() << englishText << detail;
    emit posted(key, englishText, detail, isError);
}
