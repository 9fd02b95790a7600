/*
 * While a LogCapture lives, the static handler appends every Qt message to it through the
 * file-scope active pointer. Destruction reinstalls the previous handler and clears the pointer.
 */
#include "log_capture.h"

namespace {
LogCapture *active = nullptr;
}

LogCapture::LogCapture() {
    active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
    active = nullptr;
}

bool LogCapture::contains(const QString &text) const {
    for (const QString &line : m_lines)
        if (line.contains(text))
            return true;
    return false;
}

void LogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &message) {
    if (active)
        active->m_lines.append(message);
}
