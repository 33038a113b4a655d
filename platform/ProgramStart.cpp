/*
 * Runs one program from start to exit in a fixed order. The application and its names come first,
 * then the optional before step; terminate signals are held and the single instance is claimed
 * before any form exists, so a second start ends with code 0 without building one. The form's
 * window then answers a second start's activation and the terminate signals while the event loop
 * runs.
 */
#include "ProgramStart.h"

#include "ErrorBox.h"
#include "SingleInstance.h"
#include "TerminateSignals.h"

#include <QWidget>

namespace programstart {

int run(int &argc, char **argv, const Program &program)
{
    VelmoApplication app(argc, argv);
    QCoreApplication::setApplicationName(program.name);
    errorbox::setApplicationTitle(program.title);

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (program.before) {
        if (const std::optional<int> result = program.before(arguments))
            return *result;
    }

    // Forms hide in the tray and dialogs close over them: only the form's own
    // close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    holdTerminateSignals();
    SingleInstance instance(program.windowClass, program.caption);
    if (!instance.claim())
        return 0;

    Form form;
    try {
        form = program.makeForm(arguments);
    } catch (const std::exception &e) {
        errorbox::show(e);
        return 1;
    }
    QWidget *window = form.window.get();
    QObject::connect(&instance, &SingleInstance::activateRequested, window, [window, activate = form.activate] {
        if (activate) {
            activate();
            return;
        }
        window->raise();
        window->activateWindow();
    });
    onTerminateSignals(window, form.exit);

    if (form.show)
        window->show();
    const int result = app.exec();
    // The window is destroyed while the application object still exists.
    form.window.reset();
    return result;
}

} // namespace programstart
