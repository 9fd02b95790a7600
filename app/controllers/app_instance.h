#pragma once

#include <QJSEngine>

// The one object of a kind that the app's context makes, given to every QML
// engine as its singleton. An engine made without the context (a tool) gets
// one of its own, which the engine owns.
template <class T> class AppInstance {
public:
    static void set(T *instance) { s_instance = instance; }
    static T *forEngine() {
        if (!s_instance)
            return new T(nullptr);
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
        return s_instance;
    }

private:
    static inline T *s_instance = nullptr;
};
