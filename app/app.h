#pragma once

class QGuiApplication;

// The App library's entry: prepares the services, loads the root view into the
// window and runs the event loop until the last window closes.
int runApp(QGuiApplication &app);
