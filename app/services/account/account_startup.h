#pragma once

#include <qcoro/qcorotask.h>

class AuthService;

// The account steps of start-up, for after the first frame: initialise the
// account service and, when nobody is signed in, record this device's start.
// Starts the work and returns at once; it never fails and never blocks.
void startAccountServices();

// The same steps on a given service, awaitable (for tests).
QCoro::Task<void> runAccountStartup(AuthService &auth);
