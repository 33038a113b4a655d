/*
 * Shows a Windows-style message box through QMessageBox, or passes the call to the handler set
 * with setMessageBoxHandler in place of the real box. The flags split into an icon nibble and a
 * button nibble, and the button that closes the box maps back to a Windows result code.
 */
#include "MessageBox.h"

#include "InputPolicy.h"

#include <QMessageBox>

namespace seams {
namespace {

int realMessageBox(const MessageBoxCall &call)
{
    inputpolicy::install(); // a library's box in a host program
    QMessageBox box(call.owner);
    box.setWindowTitle(call.caption);
    box.setText(call.text);
    // The high nibble picks the icon; any other value leaves the box without one.
    switch (call.flags & 0xF0) {
    case mb::ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case mb::ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case mb::ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case mb::ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    // The low nibble picks the buttons; any value but YESNO or OKCANCEL gives a lone Ok.
    switch (call.flags & 0x0F) {
    case mb::YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case mb::OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // Any answer other than Yes, No or Cancel reports IDOK.
    switch (box.exec()) {
    case QMessageBox::Yes: return mb::IDYES;
    case QMessageBox::No: return mb::IDNO;
    case QMessageBox::Cancel: return mb::IDCANCEL;
    default: return mb::IDOK;
    }
}

} // namespace

int messageBox(QWidget *owner, const QString &text, const QString &caption, unsigned flags)
{
    const MessageBoxCall call{owner, text, caption, flags};
    if (messageBoxHandler())
        return messageBoxHandler()(call);
    return realMessageBox(call);
}

} // namespace seams
