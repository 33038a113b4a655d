#pragma once

#include "WinVersion.h"

#include <QString>
#include <QStringList>
#include <functional>

// The Windows version by name, as the tray icon set is chosen by it.

// The name for a filled version record; the empty text outside the table.
QString WindowsVersionName(const OSVERSIONINFOEXA &info);

// Asks with the extended record (156 bytes), then with the plain one (148);
// when both fail the zero-filled record names "Win32s".
using VersionQuery = std::function<bool(OSVERSIONINFOEXA *)>;
QString WindowsVersionName(const VersionQuery &query);

// The running system's name.
QString WindowsVersionName();

// The tray icons' suffix for a version name: the plain icons for the shells
// of 95, 98, NT and 2000, the "XP" ones otherwise (an unknown name included).
QString TrayIconSuffix(const QString &versionName);
