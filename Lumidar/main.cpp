// The administration panel Lumidar: a window from which the administrator
// watches and controls the cashier workstations of the LAN.

#include "ProgramStart.h"
#include "TWork.h"
#include "TaddK.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    programstart::Program program;
    program.name = QStringLiteral("Lumidar");
    program.title = TWork::kTitle;
    // A second start brings the running window forward and ends.
    program.windowClass = QStringLiteral("TWork");
    program.caption = TWork::kTitle;
    program.makeForm = [](const QStringList &arguments) {
        auto work = std::make_unique<TWork>(arguments, QCoreApplication::applicationDirPath());
        work->addK = new TaddK(work.get());
        TWork *w = work.get();
        QObject::connect(w, &TWork::formClosed, qApp, [] { QCoreApplication::exit(0); });
        programstart::Form started;
        // SIGTERM and SIGINT close the window as "Выход" does, so the settings
        // and the manual list are saved.
        started.exit = [w] { w->N7Click(); };
        started.show = true;
        started.window = std::move(work);
        return started;
    };
    return programstart::run(argc, argv, program);
}
