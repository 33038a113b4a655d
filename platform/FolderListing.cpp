/*
 * Keeps one listing per folder path in a process-wide cache, and each public function takes the
 * cache's mutex before calling Cache::get. get first applies pending inotify events to the kept
 * listings, then stats the path. It returns the kept listing when it is watched, or when it is
 * settled and its stamp still matches; otherwise it drops the listing and reads the folder again,
 * adding an inotify watch first on local file systems. Watched listings change name by name
 * through add and remove, and each change takes a new value from one shared generation counter.
 * The exact-name and case-folded indexes are built on first use and kept current after that.
 */
#include "FolderListing.h"

#include "Files.h"

#include <QFile>
#include <QHash>
#include <QMultiHash>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace files {
namespace {

// Gap needed between the start of a read and the folder's newest mtime or ctime before the listing
// counts as settled: 50 ms on local file systems and 2 s on others.
constexpr qint64 kLocalMarginNs = 50'000'000;
constexpr qint64 kOtherMarginNs = 2'000'000'000;
// When this many folders are kept, get drops them all before adding another, which bounds memory
// and the number of watches.
constexpr int kMaxFolders = 256;

// Shared by all listings, so no two listing states get the same generation; it starts at 1,
// leaving 0 for a default-constructed Listing.
std::atomic<quint64> nextGeneration{1};
// Read by get under the cache mutex. setKernelReports clears it so that every newly read folder
// uses stamp mode.
std::atomic<bool> kernelReports{true};

qint64 nanoseconds(const timespec &t)
{
    // For example, 3 s and 250 ns give 3000000250.
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// File systems whose changes are all made on this machine, reported by
// inotify and stamped with this machine's clock, fine to a scheduler tick
// at worst.
bool isLocal(const QByteArray &folder)
{
    struct statfs fs;
    // A folder that statfs cannot examine is treated as non-local, so its listing follows its
    // stamp.
    if (::statfs(folder.constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0xF2F52010: // f2fs
    case 0x794C7630: // overlay
        return true;
    default:
        return false;
    }
}

// A folder's identity and change signature; two equal stamps let a settled listing be reused.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 mtime = 0, ctime = 0;
    off_t size = 0;
    nlink_t nlink = 0;
    bool operator==(const Stamp &o) const
    {
        return dev == o.dev && ino == o.ino && mtime == o.mtime && ctime == o.ctime && size == o.size && nlink == o.nlink;
    }
};

Stamp stampOf(const struct stat &st)
{
    return {st.st_dev, st.st_ino, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), st.st_size, st.st_nlink};
}

QString folded(const QString &name)
{
    return name.toCaseFolded();
}

// entries are unordered. at maps each exact name to its index, and byFolded maps a case-folded
// name to the exact names that share it.
struct Listing {
    Stamp stamp;
    bool settled = false; // stamp mode: safe to reuse while the stamp holds
    int watch = -1;       // watched: kept current by the kernel's reports
    quint64 generation = 0;
    std::vector<FolderEntry> entries;
    QHash<QString, qsizetype> at;          // name -> index; built on first change
    QHash<QString, QStringList> byFolded;  // built on first match
    bool indexed = false, foldIndexed = false;

    // Built lazily, so a listing that is only iterated never pays for the hash.
    void index()
    {
        if (indexed)
            return;
        at.reserve(qsizetype(entries.size()));
        for (qsizetype i = 0; i < qsizetype(entries.size()); ++i)
            at.insert(entries[size_t(i)].name, i);
        indexed = true;
    }
    void foldIndex()
    {
        if (foldIndexed)
            return;
        byFolded.reserve(qsizetype(entries.size()));
        for (const FolderEntry &e : entries)
            byFolded[folded(e.name)].append(e.name);
        foldIndexed = true;
    }
    // A name that is already present, such as IN_MOVED_TO over an existing file, only gets its
    // type updated, yet still takes a new generation. byFolded is updated only once it exists,
    // because a later foldIndex includes the new entry anyway.
    void add(const QString &name, unsigned char type)
    {
        index();
        generation = nextGeneration++;
        if (const auto it = at.constFind(name); it != at.cend()) {
            entries[size_t(*it)].type = type;
            return;
        }
        at.insert(name, qsizetype(entries.size()));
        entries.push_back({name, type});
        if (foldIndexed)
            byFolded[folded(name)].append(name);
    }
    // Removal swaps in the last entry and rewrites its index. For example, removing a from [a,b,c]
    // moves c to slot 0 and sets at[c]=0. A name that is absent leaves the generation unchanged.
    void remove(const QString &name)
    {
        index();
        const auto it = at.constFind(name);
        if (it == at.cend())
            return;
        generation = nextGeneration++;
        const qsizetype i = *it;
        at.erase(it);
        // When the removed entry is the last one, skipping the move matters: moving it would put
        // the just-erased name back into at, pointing past the end.
        if (i != qsizetype(entries.size()) - 1) {
            entries[size_t(i)] = std::move(entries.back());
            at[entries[size_t(i)].name] = i;
        }
        entries.pop_back();
        if (foldIndexed) {
            const QString key = folded(name);
            QStringList &names = byFolded[key];
            names.removeOne(name);
            // Dropping empty buckets keeps byFolded from collecting keys of names that are gone.
            if (names.isEmpty())
                byFolded.remove(key);
        }
    }
    // byFolded yields the exact names and at turns each of them into its entry, so both indexes
    // must be built.
    std::vector<FolderEntry> named(const QString &name)
    {
        foldIndex();
        index();
        std::vector<FolderEntry> out;
        for (const QString &n : byFolded.value(folded(name)))
            out.push_back(entries[size_t(at.value(n))]);
        return out;
    }
    QString match(const QString &name)
    {
        foldIndex();
        // Among names that differ only in case, the one that listingLess orders first wins; an
        // empty result means there is no match.
        const QStringList names = byFolded.value(folded(name));
        QString best;
        for (const QString &n : names)
            if (best.isEmpty() || listingLess(n, best))
                best = n;
        return best;
    }
};

std::shared_ptr<Listing> readListing(const QString &folder, int watch, qint64 marginNs)
{
    // The clock is read before the folder is opened, so settled is judged against the earliest
    // moment the read could reflect. For example, a local mtime of 10.000 s and a start of 10.030
    // s give 30 ms, which is not over 50 ms, so the listing is read again at its next use.
    timespec start;
    ::clock_gettime(CLOCK_REALTIME, &start);
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return {};
    auto listing = std::make_shared<Listing>();
    struct stat st;
    if (::fstat(::dirfd(dir), &st) != 0) {
        ::closedir(dir);
        return {};
    }
    listing->stamp = stampOf(st);
    listing->watch = watch;
    listing->generation = nextGeneration++;
    // A change after this read within the same tick of the file system's
    // clock would leave the stamp as it is.
    listing->settled = nanoseconds(start) - std::max(listing->stamp.mtime, listing->stamp.ctime) > marginNs;
    // readdir returns null both at the end and on error; only errno tells the two apart.
    errno = 0;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // d_type is stored as the file system gives it, which may be DT_UNKNOWN.
        listing->entries.push_back({QFile::decodeName(e->d_name), e->d_type});
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    // A partial read is discarded, so get treats the folder as unreadable and releases its watch.
    if (failed)
        return {};
    return listing;
}

// m_foldersOfWatch is a multi-hash because inotify hands back the same descriptor when two paths,
// for example through a link, reach the same folder.
class Cache {
public:
    std::mutex mutex;

    // The folder's listing, current; null when it cannot be read.
    Listing *get(const QString &folder)
    {
        // Draining first makes a watched listing reflect every event so far, and lets self-events
        // drop stale folders before the reuse check.
        drain();
        const QByteArray path = QFile::encodeName(folder);
        struct stat st;
        // A missing path or a non-directory drops any kept listing and yields null.
        if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            drop(folder);
            return nullptr;
        }
        if (const auto it = m_byFolder.constFind(folder); it != m_byFolder.cend()) {
            Listing *l = it->get();
            // The path may lead to another folder now (a link or a mount changed).
            const bool same = l->stamp.dev == st.st_dev && l->stamp.ino == st.st_ino;
            // A watched listing is reused as it stands because drain has already applied its
            // events; an unwatched one is reused only when settled and its stamp is unchanged.
            if (same && (l->watch >= 0 || (l->settled && l->stamp == stampOf(st))))
                return l;
            drop(folder);
        }
        if (m_byFolder.size() >= kMaxFolders)
            dropAll();
        const bool local = isLocal(path);
        int watch = -1;
        // The watch is added before the read, so changes made during or just after the read still
        // arrive as events. A failed add returns -1 and leaves the folder in stamp mode.
        if (local && kernelReports && inotify() >= 0)
            watch = ::inotify_add_watch(m_inotify, path.constData(),
                                        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                            | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR);
        std::shared_ptr<Listing> listing = readListing(folder, watch, local ? kLocalMarginNs : kOtherMarginNs);
        if (!listing) {
            // Releases the watch that was just added, unless another kept folder shares its
            // descriptor.
            forget(watch, folder);
            return nullptr;
        }
        if (watch >= 0)
            m_foldersOfWatch.insert(watch, folder);
        m_byFolder.insert(folder, listing);
        return listing.get();
    }

private:
    // -2 means initialisation has not been tried. A failure stores -1, so inotify_init1 runs at
    // most once. IN_NONBLOCK lets drain stop when nothing is pending.
    int inotify()
    {
        if (m_inotify == -2)
            m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return m_inotify;
    }

    // Applies what the kernel reported since the last use.
    void drain()
    {
        if (m_inotify < 0)
            return;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            // On the non-blocking descriptor, read returns -1 once no events are queued, which
            // ends the drain.
            const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                // Each record is the fixed header followed by len bytes of NUL-padded name.
                at += ssize_t(sizeof(inotify_event) + e->len);
                // Events were lost, so every listing is dropped and read again at its next use.
                // The loop then goes on with the remaining records.
                if (e->mask & IN_Q_OVERFLOW) {
                    dropAll();
                    continue;
                }
                const QStringList folders = m_foldersOfWatch.values(e->wd);
                // A len of 0 marks an event about the watched folder itself rather than one of its
                // entries.
                const bool self = e->len == 0;
                for (const QString &folder : folders) {
                    if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT) || (self && (e->mask & IN_ATTRIB))) {
                        drop(folder);
                        continue;
                    }
                    if (self)
                        continue;
                    const auto it = m_byFolder.find(folder);
                    if (it == m_byFolder.end())
                        continue;
                    const QString name = QFile::decodeName(e->name);
                    // Only directories are known from the event mask; every other new entry gets
                    // DT_UNKNOWN. IN_ATTRIB on an entry changes nothing.
                    if (e->mask & (IN_CREATE | IN_MOVED_TO))
                        (*it)->add(name, (e->mask & IN_ISDIR) ? DT_DIR : DT_UNKNOWN);
                    else if (e->mask & (IN_DELETE | IN_MOVED_FROM))
                        (*it)->remove(name);
                }
            }
        }
    }

    // Removes only this folder's pairing; the kernel watch goes only when no other folder still
    // uses the descriptor.
    void forget(int watch, const QString &folder)
    {
        if (watch < 0)
            return;
        m_foldersOfWatch.remove(watch, folder);
        if (!m_foldersOfWatch.contains(watch))
            ::inotify_rm_watch(m_inotify, watch);
    }

    void drop(const QString &folder)
    {
        const auto it = m_byFolder.find(folder);
        if (it == m_byFolder.end())
            return;
        const int watch = (*it)->watch;
        m_byFolder.erase(it);
        forget(watch, folder);
    }

public:
    void dropAll()
    {
        // keys() returns a copy, so drop can erase from m_byFolder while the loop runs.
        for (const QString &folder : m_byFolder.keys())
            drop(folder);
    }

private:
    int m_inotify = -2;
    QHash<QString, std::shared_ptr<Listing>> m_byFolder;
    QMultiHash<int, QString> m_foldersOfWatch;
};

Cache &cache()
{
    // Function-local static, so it is created once on first use under the language's thread-safe
    // initialisation.
    static Cache c;
    return c;
}

QString key(const QString &folder)
{
    QString k = folder;
    // Strips trailing slashes so that "a/b/" and "a/b" share a listing. "///" becomes "/", because
    // the root's own slash is kept, and an empty path becomes ".".
    while (k.size() > 1 && k.endsWith(QLatin1Char('/')))
        k.chop(1);
    return k.isEmpty() ? QStringLiteral(".") : k;
}

} // namespace

void setKernelReports(bool on)
{
    Cache &c = cache();
    const std::lock_guard lock(c.mutex);
    kernelReports = on;
    // Dropping everything makes each folder be read again under the new mode and releases its
    // watches.
    c.dropAll();
}

std::optional<quint64> listingGeneration(const QString &nativeFolder)
{
    Cache &c = cache();
    const std::lock_guard lock(c.mutex);
    const Listing *l = c.get(key(nativeFolder));
    if (!l)
        return std::nullopt;
    return l->generation;
}

bool forEachEntry(const QString &nativeFolder, const std::function<void(const FolderEntry &)> &visit, quint64 *generation)
{
    Cache &c = cache();
    const std::lock_guard lock(c.mutex);
    const Listing *l = c.get(key(nativeFolder));
    if (!l)
        return false;
    // visit runs with the cache mutex held, and std::mutex is not recursive.
    for (const FolderEntry &e : l->entries)
        visit(e);
    if (generation)
        *generation = l->generation;
    return true;
}

bool entriesNamed(const QString &nativeFolder, const QString &name, std::vector<FolderEntry> *found, quint64 *generation)
{
    Cache &c = cache();
    const std::lock_guard lock(c.mutex);
    // found must not be null; it is written only when the folder can be read.
    Listing *l = c.get(key(nativeFolder));
    if (!l)
        return false;
    *found = l->named(name);
    if (generation)
        *generation = l->generation;
    return true;
}

QString matchEntry(const QString &nativeFolder, const QString &name)
{
    Cache &c = cache();
    const std::lock_guard lock(c.mutex);
    Listing *l = c.get(key(nativeFolder));
    return l ? l->match(name) : QString();
}

} // namespace files
