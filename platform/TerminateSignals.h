#pragma once

#include <functional>

class QObject;

// SIGTERM and SIGINT end a program as its own "Выход" does: the first signal
// is carried to the GUI thread through a pipe, where the handler runs once,
// inside errorbox::guard, while the context lives, also while a box is open:
// the signal ends every open loop and the program. Installed once per program.
void onTerminateSignals(QObject *context, std::function<void()> handler);

// Takes the signals over before the program's form exists: one that comes
// while the program starts is kept and closes the form once it is there,
// instead of ending the program before anything is saved. The programs call
// it first thing; onTerminateSignals does it too.
void holdTerminateSignals();
