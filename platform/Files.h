#pragma once

#include <QString>

// Files and UNC shares. The programs keep Windows paths as their settings
// hold them; nativePath() turns one into a path of this system:
// "\\host\share\rest" becomes <UNC root>/host/share/rest, where the
// administrator mounts the workstations' shares, and every "\" is a "/".
// The UNC root is $VELMO_UNC_ROOT, default /srv/velmo/unc.
//
// Letter case: Windows finds "Velmo.mdb" when asked for "velmo.mdb", this
// file system does not. nativePath() therefore names the file that exists:
// when the final name of the path does not exist as written, the entry of its
// folder that equals it ignoring letter case (the first in listing order,
// listingLess(), when several do); when none does, the name as written, so a
// file created through it gets the system's own spelling. Every open, read,
// write, move, copy and delete goes through nativePath() (the functions below,
// IniFile, ado::Connection, ZipArchiver, FileListBox do), so a caller only
// ever writes the system's spelling ("velmo.ini", "goods.tmp"). Only the final
// name is matched so; the folders above it are taken as written.
namespace files {

QString uncRoot();

// The path of this system for a Windows path, the final name resolved as
// above; the empty text for a UNC path whose host or share is empty or holds
// "/", "\" or "..", so it cannot reach outside the root. A UNC path is any
// path that begins with two separators of either kind ("\\", "//", "\/",
// "/\"), and "\\?\UNC\host\share"; other "\\?\" and "\\.\" paths are
// devices or drives and are refused.
QString nativePath(const QString &windowsPath);

// The mapping alone, without looking at the disk.
QString mappedPath(const QString &windowsPath);

// The order of a folder listing: names ignoring letter case, names that differ
// only in case by their code points.
bool listingLess(const QString &a, const QString &b);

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
