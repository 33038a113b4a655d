// The terminal server Quentor: hidden behind a tray icon, it answers the
// handheld terminals' price look-ups and orders.

#include "ErrorBox.h"
#include "SingleInstance.h"
#include "TerminateSignals.h"
#include "TForm1.h"

int main(int argc, char *argv[])
{
    VelmoApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quentor"));
    errorbox::setApplicationTitle(TForm1::kTitle);
    // The form never shows at start and closing the monitor window is no exit.
    QApplication::setQuitOnLastWindowClosed(false);

    holdTerminateSignals();
    SingleInstance instance(QStringLiteral("TForm1"), TForm1::kTitle);
    if (!instance.claim())
        return 0;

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
    // SIGTERM and SIGINT close the form as "Выход" does, so the monitor log
    // is saved with its "stop" line.
    onTerminateSignals(form, [form] { form->N2Click(); });

    const int result = app.exec();
    delete form;
    return result;
}
