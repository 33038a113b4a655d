#pragma once

#include <QString>

namespace files {

// Where a program keeps the files that live beside its program file (its
// log, the panel's manual list, the default work folders): the program's
// folder when it can be written, else the user's state folder
// $XDG_STATE_HOME/Tarnel (~/.local/state/Tarnel when unset), created when
// missing. An installed program usually cannot write its own folder.
// Without a trailing separator; programFolder defaults to the program's.
QString keptFolder(const QString &programFolder = QString());

// The state folder above, whether or not it can be written.
QString stateFolder();

// Whether keptFolder() can be written at all: false when neither the
// program's folder nor the state folder can.
bool canKeepFiles(const QString &programFolder = QString());

} // namespace files
