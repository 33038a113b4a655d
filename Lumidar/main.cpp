// The administration panel Lumidar: a window from which the administrator
// watches and controls the cashier workstations of the LAN.

#include "ErrorBox.h"
#include "SingleInstance.h"
#include "TerminateSignals.h"
#include "TWork.h"
#include "TaddK.h"

int PanelMain(int argc, char *argv[])
{
    VelmoApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumidar"));
    errorbox::setApplicationTitle(TWork::kTitle);
    QApplication::setQuitOnLastWindowClosed(false); // the form's close ends the program

    holdTerminateSignals();
    // A second start brings the running window forward and ends.
    SingleInstance instance(QStringLiteral("TWork"), TWork::kTitle);
    if (!instance.claim())
        return 0;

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
    // SIGTERM and SIGINT close the window as "Выход" does, so the settings
    // and the manual list are saved.
    onTerminateSignals(work, [work] { work->N7Click(); });

    work->show();
    const int result = app.exec();
    delete work;
    return result;
}

int main(int argc, char *argv[])
{
    return PanelMain(argc, argv);
}
