#pragma once

#include <QString>

// Files and UNC shares. The programs keep Windows paths as their settings
// hold them; nativePath() turns one into a path of this system:
// "\\host\share\rest" becomes <UNC root>/host/share/rest, where the
// administrator mounts the workstations' shares, and every "\" is a "/".
// The UNC root is $VELMO_UNC_ROOT, default /srv/velmo/unc.
//
// Letter case: Windows finds "Velmo.mdb" when asked for "velmo.mdb", and
// "\\KASSA1\VELMO\" when the share is mounted as kassa1/velmo; this file
// system does not. nativePath() therefore names the file that exists: each
// component of the path (host, share and folders of a UNC path, every folder
// of a local path, and the final name) is taken as written when it exists so,
// else as the entry of its folder that equals it ignoring letter case (the
// first in listing order, listingLess(), when several do); when none does,
// that name and the rest of the path as written, so a file created through
// it gets the system's own spelling. The UNC root itself is taken as
// written. Every open, read, write, move, copy and delete goes through
// nativePath() (the functions below, IniFile, ado::Connection, ZipArchiver,
// FileListBox do), so a caller only ever writes the system's spelling
// ("velmo.ini", "goods.tmp"). A name not spelled as it exists is looked up
// in its folder's listing, read once and kept while the folder is unchanged
// (FolderListing.h), so a folder of many files costs one read.
//
// Refused, as the empty text with the reason in *refusal: a drive path
// ("C:\..."), which means nothing here; a UNC path whose host or share is
// empty or holds "/", "\" or "..", or whose rest holds ".."; a UNC path that
// leaves its share through a link inside the share (a Windows client never
// follows a share's links to its own files). Links of the root itself, at
// host and share level, are the administrator's mounts and lead anywhere.
namespace files {

QString uncRoot();

// The path of this system for a Windows path, resolved as above; the empty
// text when refused, with a Russian sentence naming the path in *refusal.
// A UNC path is any path that begins with two separators of either kind
// ("\\", "//", "\/", "/\"), and "\\?\UNC\host\share"; other "\\?\" and
// "\\.\" paths are devices or drives and are refused.
QString nativePath(const QString &windowsPath, QString *refusal = nullptr);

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

// A path as a message shows it: a UNC path with "\" only, any other with
// "/" only (both name the same file).
QString shownPath(const QString &windowsPath);

} // namespace files
