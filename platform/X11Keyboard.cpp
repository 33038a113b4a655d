/*
 * Wraps the two Xlib keyboard calls behind a void display pointer; built without X11, both report
 * false.
 */
#include "X11Keyboard.h"

#ifdef VELMO_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace x11keyboard {

bool setDetectableAutoRepeat(void *display)
{
#ifdef VELMO_HAVE_X11
    Bool supported = False;
    // True only when the call succeeds and the server reports the mode as supported.
    return display && XkbSetDetectableAutoRepeat(static_cast<Display *>(display), True, &supported) && supported;
#else
    (void)display;
    return false;
#endif
}

bool keysDown(void *display, unsigned char keys[32])
{
#ifdef VELMO_HAVE_X11
    if (!display)
        return false;
    // Fills all 32 bytes, 256 key codes: bit n of byte k stands for code 8k+n.
    XQueryKeymap(static_cast<Display *>(display), reinterpret_cast<char *>(keys));
    return true;
#else
    (void)display;
    (void)keys;
    return false;
#endif
}

} // namespace x11keyboard
