#pragma once

#include "app_error.h"

// A failure reported by the account backend's authentication service: its own
// message, the HTTP status and its error code ("email_not_confirmed", …).
// Other failures (transport, database functions) are plain AppErrors.
class AuthError : public AppError {
public:
    AuthError(const QString &message, int status = 0, const QString &code = {})
        : AppError(message)
        , m_status(status)
        , m_code(code) {}

    int status() const { return m_status; }
    QString code() const { return m_code; }

private:
    int m_status;
    QString m_code;
};

// A translated summary with the backend's own words on the line below: the
// user reads their language first and can still quote what the server said.
inline QString withDetail(const QString &summary, const QString &detail) {
    return detail.isEmpty() ? summary : summary + u'\n' + detail;
}
