/*
 * Keeps the program's cursor as one setting over Qt's override stack: leaving the arrow pushes one
 * override, returning to it pops it, and any other change replaces the top.
 */
#include "ScreenCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace screen {
namespace {

Qt::CursorShape current = Qt::ArrowCursor;

} // namespace

void setCursor(Qt::CursorShape shape)
{
    if (shape == current)
        return;
    if (current == Qt::ArrowCursor)
        QGuiApplication::setOverrideCursor(QCursor(shape));
    else if (shape == Qt::ArrowCursor)
        QGuiApplication::restoreOverrideCursor();
    else
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    current = shape;
}

Qt::CursorShape cursor()
{
    return current;
}

} // namespace screen
