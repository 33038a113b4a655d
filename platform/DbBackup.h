#pragma once

#include <QString>

namespace ado {

// Copies a workstation database that its program may be writing to right now
// into nativeTarget (replaced), through SQLite's online backup: the copy is
// one consistent state of the database, never bytes read half-way through a
// commit. A database that stays locked is tried again for at most waitMs
// on the tick count (the pauses go through the sleep seam). Raises DbError when the database
// is missing, no database or busy; nativeTarget is then removed.
void BackupDatabase(const QString &windowsSource, const QString &nativeTarget, int waitMs = 5000);

} // namespace ado
