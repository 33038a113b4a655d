// korvex, the exchange server: the main block.
//
//   korvex          start; a second start asks the first to come forward
//   korvex /p       the settings dialog, then end
//   korvex /start=NN  wait NN seconds before connecting to 1C
//
// Environment: VELMO_REPORT=1 prints the status texts and the program state
// at start-up and close; VELMO_DEMO_EXIT_AFTER_MS=N exits as "Выход" does
// after N ms. SIGTERM and SIGINT also end the program as "Выход" does.

#include "TForm1.h"

#include "ErrorBox.h"
#include "MakerLibraries.h"
#include "SingleInstance.h"
#include "TerminateSignals.h"

#include <QTimer>

int main(int argc, char **argv)
{
    VelmoApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvex"));
    // The application title, and so the default error box's caption, ends in
    // a Latin C; the main form's caption in a Cyrillic one.
    errorbox::setApplicationTitle(QStringLiteral("Velmo Server 1C"));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    if (arguments.value(0) == QLatin1String("/p")) {
        ShowServerSettings();
        return 0;
    }

    holdTerminateSignals();
    SingleInstance instance(QStringLiteral("TForm1"), TForm1::kCaption);
    if (!instance.claim())
        return 0;

    // The form hides in the tray; dialogs over it must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    TForm1 form(arguments);
    QObject::connect(&instance, &SingleInstance::activateRequested, &form, [&form] {
        // Hidden in the tray, the form has nothing to show.
        if (form.isVisible()) {
            form.raise();
            form.activateWindow();
        }
    });
    QObject::connect(&form, &TForm1::formClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    onTerminateSignals(&form, [&form] { form.N4Click(); });

    bool ok = false;
    const int exitAfter = qEnvironmentVariableIntValue("VELMO_DEMO_EXIT_AFTER_MS", &ok);
    if (ok && exitAfter > 0)
        QTimer::singleShot(exitAfter, &form, [&form] { errorbox::guard([&form] { form.N4Click(); }); });

    return app.exec();
}
