// The terminal server Quentor: hidden behind a tray icon, it answers the
// handheld terminals' price look-ups and orders.

#include "ProgramStart.h"
#include "TForm1.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    programstart::Program program;
    program.name = QStringLiteral("Quentor");
    program.title = TForm1::kTitle;
    program.windowClass = QStringLiteral("TForm1");
    program.caption = TForm1::kTitle;
    // The form never shows at start and closing the monitor window is no exit.
    program.makeForm = [](const QStringList &) {
        auto form = std::make_unique<TForm1>();
        TForm1 *f = form.get();
        QObject::connect(f, &TForm1::closed, qApp, [] { QCoreApplication::exit(0); });
        programstart::Form started;
        // SIGTERM and SIGINT close the form as "Выход" does, so the monitor
        // log is saved with its "stop" line.
        started.exit = [f] { f->N2Click(); };
        started.window = std::move(form);
        return started;
    };
    return programstart::run(argc, argv, program);
}
