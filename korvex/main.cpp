// korvex, the exchange server: the main block.
//
//   korvex          start; a second start asks the first to come forward
//   korvex /p       the settings dialog, then end
//   korvex /start=NN  wait NN seconds before connecting to 1C
//
// SIGTERM and SIGINT end the program as "Выход" does. The logging category
// "velmo.korvex.report" (QT_LOGGING_RULES="velmo.korvex.report=true") gives
// the status texts, the scheduler's steps and the program state at start-up
// and close.

#include "TForm1.h"

#include "MakerLibraries.h"
#include "ProgramStart.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    programstart::Program program;
    program.name = QStringLiteral("korvex");
    // The application title, and so the default error box's caption, ends in
    // a Latin C; the main form's caption in a Cyrillic one.
    program.title = QStringLiteral("Velmo Server 1C");
    program.windowClass = QStringLiteral("TForm1");
    program.caption = TForm1::kCaption;
    program.before = [](const QStringList &arguments) -> std::optional<int> {
        if (arguments.value(0) != QLatin1String("/p"))
            return std::nullopt;
        ShowServerSettings();
        return 0;
    };
    program.makeForm = [](const QStringList &arguments) {
        auto form = std::make_unique<TForm1>(arguments);
        TForm1 *f = form.get();
        QObject::connect(f, &TForm1::formClosed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        programstart::Form started;
        started.exit = [f] { f->N4Click(); };
        // Hidden in the tray, the form has nothing to show.
        started.activate = [f] {
            if (f->isVisible()) {
                f->raise();
                f->activateWindow();
            }
        };
        started.window = std::move(form);
        return started;
    };
    return programstart::run(argc, argv, program);
}
