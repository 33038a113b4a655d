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

void show(const std::exception &e);

// Runs an event handler; an exception it lets through reaches the box.
// Returns false when it did.
bool guard(const std::function<void()> &handler);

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
