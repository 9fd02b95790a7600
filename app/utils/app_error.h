#pragma once

#include <QString>
#include <stdexcept>

// A failure whose text is shown or wrapped by callers exactly as given.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}

    QString message() const { return m_message; }

private:
    QString m_message;
};
