#include "TerminateSignals.h"

#include "ErrorBox.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void holdTerminateSignals()
{
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void onTerminateSignals(QObject *context, std::function<void()> handler)
{
    holdTerminateSignals();
    if (signalPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, handler = std::move(handler)] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        // The program is closing: a second signal must not close it again.
        notifier->setEnabled(false);
        // Nobody may be there to answer a box: every loop open now (a box
        // among them) ends, a box opened while closing returns at once, and
        // a failure while closing goes to standard error.
        errorbox::setTerminating(true);
        QCoreApplication::exit(0);
        errorbox::guard(handler);
    });
}
