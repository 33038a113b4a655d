#pragma once

#include <Qt>

// Screen.Cursor: the program's cursor is one setting, not a stack. Setting
// the shape it already has changes nothing (an operation that failed and
// never reset it, then runs again), and one Qt::ArrowCursor (crDefault)
// brings the default back. Qt::BusyCursor is crAppStart, Qt::WaitCursor
// crHourGlass.
namespace screen {

void setCursor(Qt::CursorShape shape);
Qt::CursorShape cursor();

} // namespace screen
