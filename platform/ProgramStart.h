#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The main block every program shares: the application object that routes
// stray exceptions to the default error box, Application.Title, SIGTERM and
// SIGINT held from the first moment, one instance per user, the form, a
// second start's call answered, and the message loop.
namespace programstart {

struct Form {
    std::unique_ptr<QWidget> window;
    std::function<void()> exit;     // the menu's "Выход": SIGTERM and SIGINT do the same
    std::function<void()> activate; // a second start's call; empty: raise and activate
    bool show = false;              // false: the form starts hidden (in the tray)
};

struct Program {
    QString name;        // application name: settings, logs, kept files
    QString title;       // Application.Title, the error box's caption
    QString windowClass; // with the caption, what a second start looks for
    QString caption;
    // Runs before the instance is claimed; an exit code it gives ends the
    // program there (a command line that needs no running instance).
    std::function<std::optional<int>(const QStringList &arguments)> before;
    // Makes the form for the arguments (the program's name left out). What it
    // throws shows in the error box and ends the program with exit code 1.
    std::function<Form(const QStringList &arguments)> makeForm;
};

int run(int &argc, char **argv, const Program &program);

} // namespace programstart
