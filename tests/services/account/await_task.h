/*
 * Drives a QCoro task to completion from synchronous test code by spinning a local QEventLoop,
 * then returns the task's value or rethrows whatever it threw. A single-shot timer on the loop
 * ends the wait after timeoutMs milliseconds, which then surfaces as a runtime_error.
 */
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// Runs the event loop until a task ends; gives its result or throws its failure.
template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 15000) {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    // Void tasks store a bool, so one optional records completion for both kinds of task.
    std::optional<Stored> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    auto running = runner();
    // The task may finish before the loop is entered; running exec then would wait for the timer
    // instead.
    if (!done)
        loop.exec();
    if (!done)
        throw std::runtime_error("the task did not end in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
