#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace files {

// The names of a folder of this system (a native path), read once and kept
// while the folder is unchanged, so that finding a name whatever its letter
// case, or the files of a mask, does not read a folder of many files each
// time.
//
// On a local file system the kernel reports every change of a kept folder
// (inotify, watched before the folder is read) and the listing follows them
// name by name: a change is never missed, however soon it follows the read,
// and a file made and removed again (a database's journal) costs no read. On
// other file systems (network mounts, FAT, FUSE), where changes made
// elsewhere are not reported, a listing is reused while the folder's stamp
// (device, inode, modification and change times to the nanosecond, size,
// link count) is unchanged, and only when it was read late enough after the
// folder's last change that a later change within the same tick of the file
// system's clock could not leave the stamp as it was; else it is read again
// at its next use.
struct FolderEntry {
    QString name;
    unsigned char type; // DT_REG, DT_DIR, DT_LNK ... as the folder reports it; DT_UNKNOWN when it does not
};

// A number that changes whenever the folder's listing does; none when the
// folder cannot be read.
std::optional<quint64> listingGeneration(const QString &nativeFolder);

// Every entry of the folder's listing, in no particular order; false when the
// folder cannot be read. visit must not call back into files::. The listing's
// generation goes to *generation.
bool forEachEntry(const QString &nativeFolder, const std::function<void(const FolderEntry &)> &visit,
                  quint64 *generation = nullptr);

// The entries equal to name ignoring letter case, in no particular order;
// false when the folder cannot be read.
bool entriesNamed(const QString &nativeFolder, const QString &name, std::vector<FolderEntry> *found,
                  quint64 *generation = nullptr);

// The entry equal to name ignoring letter case, the first in listing order
// (listingLess) when several are; empty when none is or the folder cannot be
// read.
QString matchEntry(const QString &nativeFolder, const QString &name);

// Tests: off, every folder follows its stamp as a network mount's does.
void setKernelReports(bool on);

} // namespace files
