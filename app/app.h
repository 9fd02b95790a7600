#pragma once

class QGuiApplication;

// The App library's entry: prepares the services, loads the root view into the
// window and runs the event loop until the last window closes.
int runApp(QGuiApplication &app);
// Prints the version or the command-line help and exits, when the arguments
// ask for that, before a window (and a display) is needed; returns otherwise.
void answerWithoutWindow(int argc, char *argv[]);
