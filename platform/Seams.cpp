#include "Seams.h"

#include "InputPolicy.h"

#include <QMessageBox>
#include <QThread>
#include <chrono>

namespace seams {
namespace {

MessageBoxHandler &messageBoxHandler()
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

int realMessageBox(const MessageBoxCall &call)
{
    inputpolicy::install(); // a library's box in a host program
    QMessageBox box(call.owner);
    box.setWindowTitle(call.caption);
    box.setText(call.text);
    switch (call.flags & 0xF0) {
    case mb::ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case mb::ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case mb::ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case mb::ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (call.flags & 0x0F) {
    case mb::YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case mb::OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return mb::IDYES;
    case QMessageBox::No: return mb::IDNO;
    case QMessageBox::Cancel: return mb::IDCANCEL;
    default: return mb::IDOK;
    }
}

} // namespace

int messageBox(QWidget *owner, const QString &text, const QString &caption, unsigned flags)
{
    const MessageBoxCall call{owner, text, caption, flags};
    if (messageBoxHandler())
        return messageBoxHandler()(call);
    return realMessageBox(call);
}

void setMessageBoxHandler(MessageBoxHandler handler)
{
    messageBoxHandler() = std::move(handler);
}

void sleep(int milliseconds)
{
    if (sleepHandler()) {
        sleepHandler()(milliseconds);
        return;
    }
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
