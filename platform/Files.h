#pragma once

#include <QString>

// Files and UNC shares. The programs keep Windows paths as their settings
// hold them; nativePath() turns one into a path of this system:
// "\\host\share\rest" becomes <UNC root>/host/share/rest, where the
// administrator mounts the workstations' shares, and every "\" is a "/".
// The UNC root is $VELMO_UNC_ROOT, default /srv/velmo/unc.
namespace files {

QString uncRoot();

// The path of this system; the empty text for a UNC path whose host or share
// is empty or holds "/", "\" or "..", so it cannot reach outside the root.
QString nativePath(const QString &windowsPath);

// MoveFileA: does not replace an existing target.
bool moveFile(const QString &from, const QString &to);
// CopyFileA: with failIfExists an existing target is kept.
bool copyFile(const QString &from, const QString &to, bool failIfExists);
// DeleteFileA: false when the file is missing, locked or the folder read-only.
bool deleteFile(const QString &path);

bool fileExists(const QString &windowsPath);

// The folder with a final "\" (or "/") appended when it has none.
QString withTrailingBackslash(const QString &folder);

} // namespace files
