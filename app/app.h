#pragma once

#include <QtGlobal>

#if defined(VERBISLE_APP_LIBRARY)
#define VERBISLE_APP_EXPORT Q_DECL_EXPORT
#else
#define VERBISLE_APP_EXPORT Q_DECL_IMPORT
#endif

class QGuiApplication;

// The App library's entry: prepares the services, loads the root view into the
// window and runs the event loop until the last window closes.
VERBISLE_APP_EXPORT int runApp(QGuiApplication &app);
