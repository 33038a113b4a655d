#pragma once

#include <QHash>
#include <QString>

#include <ctime>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <vector>

namespace files {

// The names of one folder as one read of it gave them. Folders of many files
// are read once and the listing is reused while the folder is unchanged
// (folderListing()), so that finding a name whatever its letter case, or the
// files of a mask, does not read the whole folder each time.
class FolderListing {
public:
    struct Entry {
        QString name;
        unsigned char type; // DT_REG, DT_DIR, DT_LNK ... as the folder reports it; DT_UNKNOWN when it does not
    };
    std::vector<Entry> entries;

    // The entry equal to name ignoring letter case, the first in listing
    // order (listingLess) when several are; empty when none is.
    QString match(const QString &name) const;

    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        timespec mtime{}, ctime{};
        off_t size = 0;
        nlink_t nlink = 0;
        bool operator==(const Stamp &o) const;
    };
    Stamp stamp;
    // Read late enough after the folder's last change that a later change
    // cannot carry the same stamp.
    bool settled = false;

private:
    mutable std::once_flag m_indexed;
    mutable QHash<QString, QString> m_byFolded; // folded name -> the name chosen
};

// The listing of a folder of this system (a native path), read afresh only
// when the folder's stamp changed or the last read could have missed a
// change; null when the folder cannot be read.
std::shared_ptr<const FolderListing> folderListing(const QString &nativeFolder);

} // namespace files
