/*
 * Routes each seam call to the handler a test installed, or to the real clock, sleep or tick count
 * when the handler is empty. Each handler lives in a function-local static, so it exists before
 * first use, and setting an empty one brings the real behaviour back.
 */
#include "Seams.h"

#include <QThread>
#include <chrono>

namespace seams {
namespace {

MessageBoxHandler &boxHandler()
{
    static MessageBoxHandler handler;
    return handler;
}

SleepHandler &sleepHandler()
{
    static SleepHandler handler;
    return handler;
}

ClockHandler &clockHandler()
{
    static ClockHandler handler;
    return handler;
}

TickCountHandler &tickCountHandler()
{
    static TickCountHandler handler;
    return handler;
}

} // namespace

void setMessageBoxHandler(MessageBoxHandler handler)
{
    boxHandler() = std::move(handler);
}

const MessageBoxHandler &messageBoxHandler()
{
    return boxHandler();
}

void sleep(int milliseconds)
{
    if (sleepHandler()) {
        sleepHandler()(milliseconds);
        return;
    }
    // Zero or negative waits return at once without sleeping, while a handler gets them as given.
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void setSleepHandler(SleepHandler handler)
{
    sleepHandler() = std::move(handler);
}

QDateTime now()
{
    if (clockHandler())
        return clockHandler()();
    return QDateTime::currentDateTime();
}

void setClock(ClockHandler handler)
{
    clockHandler() = std::move(handler);
}

qint64 tickCount()
{
    if (tickCountHandler())
        return tickCountHandler()();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void setTickCount(TickCountHandler handler)
{
    tickCountHandler() = std::move(handler);
}

} // namespace seams
