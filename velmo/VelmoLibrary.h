#pragma once

#include <QString>
#include <functional>

class QDialog;

// What the library offers besides its C entry points, for the test suites:
// a way to answer its modal windows and to fix its version texts.
#define VELMO_EXPORT __attribute__((visibility("default")))

namespace velmo {

// Called instead of QDialog::exec() for every window of the library; returns
// whether the window was accepted (OK). An empty handler restores exec().
using DialogHandler = std::function<bool(QDialog &)>;
VELMO_EXPORT void setDialogHandler(DialogHandler handler);

// Runs a window of the library modally, through the handler when one is set.
VELMO_EXPORT bool runDialog(QDialog &dialog);

// The texts that ReadBuildLabel hands out (the library's own by default);
// empty texts leave the record's words zero.
VELMO_EXPORT void setBuildLabel(const QString &version, const QString &badge);
VELMO_EXPORT void resetBuildLabel();

} // namespace velmo
