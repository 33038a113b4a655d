#pragma once

// The few Xlib calls of the input policy, apart from Qt's headers (Xlib's
// macros clash with Qt's names).
namespace x11keyboard {

// The server sends a held key as presses only, without a release before
// each repeat. False when the server cannot.
bool setDetectableAutoRepeat(void *display);

// The keys held down now, one bit per X key code.
bool keysDown(void *display, unsigned char keys[32]);

} // namespace x11keyboard
