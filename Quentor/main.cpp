// The terminal server Quentor: hidden behind a tray icon, it answers the
// handheld terminals' price look-ups and orders.

#include "ErrorBox.h"
#include "SingleInstance.h"
#include "TForm1.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT close the form as "Выход" does, so the monitor log is
// saved with its "stop" line.
void closeOnTerminate(TForm1 *form)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, form);
    QObject::connect(notifier, &QSocketNotifier::activated, form, [form, notifier] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        form->N2Click();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    VelmoApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quentor"));
    QGuiApplication::setApplicationDisplayName(TForm1::kTitle);
    // The form never shows at start and closing the monitor window is no exit.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(QStringLiteral("TForm1"), TForm1::kTitle);
    if (instance.activateRunning())
        return 0;
    instance.listen();

    TForm1 *form = nullptr;
    try {
        form = new TForm1;
    } catch (const std::exception &e) {
        errorbox::show(e);
        return 1;
    }
    QObject::connect(form, &TForm1::closed, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &SingleInstance::activateRequested, form, [form] {
        form->raise();
        form->activateWindow();
    });
    closeOnTerminate(form);

    const int result = app.exec();
    delete form;
    return result;
}
