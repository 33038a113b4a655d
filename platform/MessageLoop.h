#pragma once

// Application.ProcessMessages: handles the events waiting now, nested
// handlers included, and returns. Long operations call it between steps so
// that the window, the tray and the timers stay alive.
void processMessages();
