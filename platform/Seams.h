#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class QWidget;

// The few places where tests step in: message boxes, sleeps and the clock.
// Everything else runs for real.

// MessageBoxA flags and results, as the programs pass and compare them.
namespace mb {
constexpr unsigned OK = 0x0;
constexpr unsigned OKCANCEL = 0x1;
constexpr unsigned YESNO = 0x4;
constexpr unsigned ICONERROR = 0x10;
constexpr unsigned ICONQUESTION = 0x20;
constexpr unsigned ICONWARNING = 0x30;
constexpr unsigned ICONINFORMATION = 0x40;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
} // namespace mb

namespace seams {

struct MessageBoxCall {
    QWidget *owner;
    QString text;
    QString caption;
    unsigned flags;
};

using MessageBoxHandler = std::function<int(const MessageBoxCall &)>;
using SleepHandler = std::function<void(int milliseconds)>;
using ClockHandler = std::function<QDateTime()>;
using TickCountHandler = std::function<qint64()>;

// Who answers message boxes (MessageBox.h shows them): empty, real boxes.
void setMessageBoxHandler(MessageBoxHandler handler);
const MessageBoxHandler &messageBoxHandler();

// Blocks the calling thread (Sleep); no messages are handled meanwhile.
void sleep(int milliseconds);
void setSleepHandler(SleepHandler handler); // empty handler: real sleeps

// The local date and time (Now).
QDateTime now();
void setClock(ClockHandler handler); // empty handler: the system clock

// Milliseconds on a steady clock (GetTickCount), which the waits with an end
// measure: a lock that another program holds is waited for so long, and no
// longer. A test that only waits such a bound out runs this clock faster.
qint64 tickCount();
void setTickCount(TickCountHandler handler); // empty handler: the steady clock

} // namespace seams
