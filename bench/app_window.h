#pragma once

// What bench_chatpage and bench_app_window both need of the app's window.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>

#include <functional>

namespace appwindow {

// The settings and notebooks of the seeded home, whatever HOME says.
inline void prepareProcess() {
    QCoreApplication::setApplicationName("Verbisle");
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules("*.debug=false");
}

inline QObject *pageState(QQuickWindow *window) {
    auto *page = window->findChild<QObject *>("aiChatPage");
    return page ? page->property("pageState").value<QObject *>() : nullptr;
}

inline QObject *messagesOf(QObject *state) {
    return state->property("messages").value<QObject *>();
}

// The page shows the chat: past its loading screen, with the chat's messages.
inline bool shows(QObject *state, const QString &chatId) {
    return state && !state->property("isLoading").toBool() &&
           state->property("selectedNoteId").toString() == chatId &&
           messagesOf(state)->property("count").toInt() > 0;
}

// Runs `then` once the app's window exists (on the first turn of its loop).
inline void withWindow(std::function<void(QQuickWindow *)> then) {
    QTimer::singleShot(0, [then = std::move(then)] {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        auto *window = windows.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(windows.first());
        if (!window)
            qFatal("the app made no window");
        then(window);
    });
}

} // namespace appwindow
