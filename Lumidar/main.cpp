// The administration panel Lumidar: a window from which the administrator
// watches and controls the cashier workstations of the LAN.

#include "ErrorBox.h"
#include "SingleInstance.h"
#include "TWork.h"
#include "TaddK.h"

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

// SIGTERM and SIGINT close the window as "Выход" does, so the settings and
// the manual list are saved.
void closeOnTerminate(TWork *work)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, work);
    QObject::connect(notifier, &QSocketNotifier::activated, work, [work, notifier] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        errorbox::guard([work] { work->N7Click(); });
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int PanelMain(int argc, char *argv[])
{
    VelmoApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumidar"));
    QGuiApplication::setApplicationDisplayName(TWork::kTitle);
    QApplication::setQuitOnLastWindowClosed(false); // the form's close ends the program

    // A second start brings the running window forward and ends.
    SingleInstance instance(QStringLiteral("TWork"), TWork::kTitle);
    if (instance.activateRunning())
        return 0;
    instance.listen();

    TWork *work = nullptr;
    try {
        work = new TWork(QCoreApplication::arguments().mid(1), QCoreApplication::applicationDirPath());
        work->addK = new TaddK(work);
    } catch (const std::exception &e) {
        errorbox::show(e);
        return 1;
    }
    QObject::connect(work, &TWork::formClosed, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &SingleInstance::activateRequested, work, [work] {
        work->raise();
        work->activateWindow();
    });
    closeOnTerminate(work);

    work->show();
    const int result = app.exec();
    delete work;
    return result;
}

int main(int argc, char *argv[])
{
    return PanelMain(argc, argv);
}
