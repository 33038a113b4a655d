/*
 * Forwards to QCoreApplication::processEvents with its default flags.
 */
#include "MessageLoop.h"

#include <QCoreApplication>

void processMessages()
{
    QCoreApplication::processEvents();
}
