#pragma once

class QKeyEvent;

// Keys and buttons as the Windows controls of the programs take them, for
// every window of the process, main windows and dialogs alike:
//   - a held key is one press: the X server's repeats reach every control
//     as repeats (Qt flags only some of them), and no button, default
//     button or shortcut acts on a repeat;
//   - Enter clicks the focused push or tool button; otherwise the default
//     button, when it can be clicked. Multi-line edits, item views and the
//     editors of their cells keep their own Enter;
//   - text fields (line edits, spin boxes, editable combo boxes, memos) keep
//     the editing keys of a Windows edit only: Qt's X11 bindings (Ctrl+U,
//     Ctrl+K, Ctrl+D, Ctrl+E, F14 to F20, ...) and Alt+character do nothing;
//   - select all, copy, paste, cut, undo and redo follow the key's place on
//     the keyboard, so Ctrl with the key of A selects all under a Russian
//     layout too.
namespace inputpolicy {

// Installs the policy on the running application; further calls do nothing.
// The programs' start calls it, and every window of the libraries, which
// may run in a host program.
void install();

// The key as Windows names it: a letter key is its Latin letter in every
// keyboard layout (the letter at its place on the keyboard where the layout
// has none). Other keys as Qt reports them.
int keyOf(const QKeyEvent &event);

} // namespace inputpolicy
