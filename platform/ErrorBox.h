#pragma once

#include "Error.h"

#include <QApplication>
#include <functional>

// The one default error box of a program (Application.ShowException): what no
// handler caught ends its event handler and shows here, captioned with the
// application title, with an OK button and an error icon.
namespace errorbox {

// Application.Title. Not Qt's application display name, which window
// managers would show after every window's own caption.
void setApplicationTitle(const QString &title);
QString applicationTitle(); // the application's name until a title is set

// While a box with the same message is open, the message is not shown again:
// it goes to the repeat handler instead (nowhere when none is set).
void show(const std::exception &e);
void showText(const QString &text);

// Runs an event handler; an exception it lets through reaches the box.
// Returns false when it did.
bool guard(const std::function<void()> &handler);

// As guard, but the box opens once the current event has been handled. For
// timers whose ticks must go on inside the box: Qt never fires a timer again
// while its own slot runs.
bool guardLater(const std::function<void()> &handler);

// Where a message goes that a box open now already shows.
void setRepeatHandler(std::function<void(const QString &)> handler);

// The program is ending on a signal: from now on no box opens (nobody may be
// there to answer it); the message goes to standard error.
void setTerminating(bool terminating);
bool terminating();

// Messages shown so far in this process (newest last), for the tray state dump
// and for tests.
QStringList shown();
void clearShown();

} // namespace errorbox

// QApplication that routes exceptions leaking from any event to the box.
class VelmoApplication : public QApplication {
public:
    VelmoApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
