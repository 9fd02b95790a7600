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

// The text to show for any failure: an AppError's own message, otherwise the
// standard exception's text, read as UTF-8.
inline QString errorText(const std::exception &error) {
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}
