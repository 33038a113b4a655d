#include "Files.h"
#include "FolderListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

namespace files {
namespace {

bool badShareName(const QString &name)
{
    return name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")) || name.contains(QLatin1Char('?'));
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// The UNC part of a path after its two leading separators: "\\?\UNC\" and
// "\\.\UNC\" lead to a UNC path as well.
QString uncRest(const QString &windowsPath)
{
    const QString rest = windowsPath.mid(2);
    if (rest.size() >= 2 && (rest.at(0) == QLatin1Char('?') || rest.at(0) == QLatin1Char('.')) && isSeparator(rest.at(1))
        && rest.mid(2, 3).compare(QLatin1String("UNC"), Qt::CaseInsensitive) == 0
        && (rest.size() == 5 || isSeparator(rest.at(5))))
        return rest.mid(6);
    return rest;
}

QString mapUnc(const QString &windowsPath)
{
    const QString rest = uncRest(windowsPath);
    QString host, share;
    qsizetype i = 0;
    auto nextPart = [&](QString &out) {
        const qsizetype start = i;
        while (i < rest.size() && !isSeparator(rest.at(i)))
            ++i;
        out = rest.mid(start, i - start);
        if (i < rest.size())
            ++i;
    };
    nextPart(host);
    nextPart(share);
    QString tail = rest.mid(i);
    if (badShareName(host) || badShareName(share))
        return {};
    tail.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString &part : tail.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return {};
    QString path = uncRoot() + QLatin1Char('/') + host + QLatin1Char('/') + share;
    if (!tail.isEmpty() || isSeparator(windowsPath.back()))
        path += QLatin1Char('/') + tail;
    return path;
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool isDrivePath(const QString &windowsPath)
{
    return windowsPath.size() >= 2 && windowsPath.at(1) == QLatin1Char(':') && windowsPath.at(0).unicode() < 128
        && windowsPath.at(0).isLetter();
}

QString parentFor(const QString &joined, bool absolute)
{
    if (!joined.isEmpty())
        return joined;
    return absolute ? QStringLiteral("/") : QStringLiteral(".");
}

// Every component after prefix as it exists (see the header). prefix is
// taken as written; parts are joined to it with "/".
QString resolveCase(const QString &prefix, const QStringList &parts, bool absolute)
{
    QString out = prefix;
    bool exists = true;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts.at(i);
        const QString parent = parentFor(out, absolute);
        if (i > 0 || !prefix.isEmpty())
            out += QLatin1Char('/');
        if (exists && !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..")) {
            struct stat st;
            if (::lstat(encoded(out + part).constData(), &st) != 0 && errno == ENOENT) {
                const auto listing = folderListing(parent);
                const QString found = listing ? listing->match(part) : QString();
                if (found.isEmpty())
                    exists = false; // nothing below a missing name exists either
                else
                    part = found;
            }
        }
        out += part;
    }
    return out;
}

// The path with every link followed and "." and ".." folded as far as it
// exists, the rest appended as written; empty for a loop of links.
QString canonical(const QString &path)
{
    QStringList todo = QDir::cleanPath(QDir::current().absoluteFilePath(path)).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString cur; // "" is "/"
    bool exists = true;
    int hops = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            cur.truncate(std::max<qsizetype>(0, cur.lastIndexOf(QLatin1Char('/'))));
            continue;
        }
        const QString next = cur + QLatin1Char('/') + part;
        struct stat st;
        const bool found = exists && ::lstat(encoded(next).constData(), &st) == 0;
        if (!found || !S_ISLNK(st.st_mode)) {
            exists = found;
            cur = next;
            continue;
        }
        if (++hops > 40)
            return {};
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        const ssize_t n = ::readlink(encoded(next).constData(), target.data(), target.size());
        if (n < 0)
            return {};
        target.truncate(n);
        const QString to = QFile::decodeName(target);
        if (to.startsWith(QLatin1Char('/')))
            cur.clear();
        todo = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + todo;
    }
    return cur.isEmpty() ? QStringLiteral("/") : cur;
}

bool within(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

QString quotedPath(const QString &windowsPath);

// Which file systems stamp a change with this machine's clock, fine to a
// scheduler tick at worst; others (network, FAT, FUSE) may round to seconds,
// or stamp with another machine's clock.
qint64 stampMarginNs(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return 2'000'000'000;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0xF2F52010: // f2fs
    case 0x794C7630: // overlay
        return 50'000'000;
    default:
        return 2'000'000'000;
    }
}

qint64 nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FolderListing::Stamp stampOf(const struct stat &st)
{
    FolderListing::Stamp s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    s.size = st.st_size;
    s.nlink = st.st_nlink;
    return s;
}

std::shared_ptr<FolderListing> readListing(const QString &folder)
{
    timespec start;
    ::clock_gettime(CLOCK_REALTIME, &start);
    DIR *dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return {};
    auto listing = std::make_shared<FolderListing>();
    struct stat st;
    if (::fstat(::dirfd(dir), &st) != 0) {
        ::closedir(dir);
        return {};
    }
    listing->stamp = stampOf(st);
    // A change after this read but within the same tick of the file
    // system's clock would leave the stamp as it is: such a listing is read
    // again at its next use.
    const qint64 changed = std::max(nanoseconds(st.st_mtim), nanoseconds(st.st_ctim));
    listing->settled = nanoseconds(start) - changed > stampMarginNs(::dirfd(dir));
    errno = 0;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        listing->entries.push_back({QFile::decodeName(e->d_name), e->d_type});
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed)
        return {};
    return listing;
}

struct ListingCache {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const FolderListing>> byFolder;
};

ListingCache &listingCache()
{
    static ListingCache cache;
    return cache;
}

} // namespace

namespace {
QString quotedPath(const QString &windowsPath)
{
    return QStringLiteral("«") + shownPath(windowsPath) + QStringLiteral("»");
}
} // namespace

QString uncRoot()
{
    const QString root = qEnvironmentVariable("VELMO_UNC_ROOT");
    return root.isEmpty() ? QStringLiteral("/srv/velmo/unc") : root;
}

QString mappedPath(const QString &windowsPath)
{
    if (windowsPath.size() >= 2 && isSeparator(windowsPath.at(0)) && isSeparator(windowsPath.at(1)))
        return mapUnc(windowsPath);
    QString path = windowsPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

QString nativePath(const QString &windowsPath, QString *refusal)
{
    const auto refuse = [&](const QString &text) {
        if (refusal)
            *refusal = text;
        return QString();
    };
    if (refusal)
        refusal->clear();
    if (isDrivePath(windowsPath))
        return refuse(QStringLiteral("Путь %1 с буквой диска здесь не поддерживается.").arg(quotedPath(windowsPath)));
    const QString path = mappedPath(windowsPath);
    if (path.isEmpty())
        return refuse(QStringLiteral("Недопустимый сетевой путь %1.").arg(quotedPath(windowsPath)));
    const bool unc = windowsPath.size() >= 2 && isSeparator(windowsPath.at(0)) && isSeparator(windowsPath.at(1));
    if (!unc) {
        struct stat st;
        if (::lstat(encoded(path).constData(), &st) == 0 || errno != ENOENT)
            return path;
        const bool absolute = path.startsWith(QLatin1Char('/'));
        return resolveCase(QString(), path.split(QLatin1Char('/')), absolute);
    }
    // The root as the administrator wrote it; host, share and the rest as they exist.
    const QString root = uncRoot();
    const QStringList parts = path.mid(root.size() + 1).split(QLatin1Char('/'));
    struct stat st;
    const QString resolved = ::lstat(encoded(path).constData(), &st) == 0 || errno != ENOENT
                                 ? path
                                 : resolveCase(root, parts, root.startsWith(QLatin1Char('/')));
    // The share's own links may lead anywhere the administrator mounted it;
    // a link inside the share may not lead out of it.
    const qsizetype hostEnd = resolved.indexOf(QLatin1Char('/'), root.size() + 1);
    const qsizetype shareEnd = resolved.indexOf(QLatin1Char('/'), hostEnd + 1);
    if (shareEnd > 0 && shareEnd + 1 < resolved.size()) {
        const QString share = canonical(resolved.left(shareEnd));
        const QString target = canonical(resolved);
        if (share.isEmpty() || target.isEmpty() || !within(target, share))
            return refuse(QStringLiteral("Путь %1 ведёт по ссылке за пределы общей папки.").arg(quotedPath(windowsPath)));
    }
    return resolved;
}

QString FolderListing::match(const QString &name) const
{
    std::call_once(m_indexed, [this] {
        m_byFolded.reserve(qsizetype(entries.size()));
        for (const Entry &e : entries) {
            auto it = m_byFolded.find(e.name.toCaseFolded());
            if (it == m_byFolded.end())
                m_byFolded.insert(e.name.toCaseFolded(), e.name);
            else if (listingLess(e.name, *it))
                *it = e.name;
        }
    });
    return m_byFolded.value(name.toCaseFolded());
}

bool FolderListing::Stamp::operator==(const Stamp &o) const
{
    return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec
        && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec && size == o.size && nlink == o.nlink;
}

std::shared_ptr<const FolderListing> folderListing(const QString &nativeFolder)
{
    ListingCache &cache = listingCache();
    struct stat st;
    if (::stat(encoded(nativeFolder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const std::lock_guard lock(cache.mutex);
        cache.byFolder.remove(nativeFolder);
        return {};
    }
    {
        const std::lock_guard lock(cache.mutex);
        const auto it = cache.byFolder.constFind(nativeFolder);
        if (it != cache.byFolder.cend() && (*it)->settled && (*it)->stamp == stampOf(st))
            return *it;
    }
    std::shared_ptr<const FolderListing> listing = readListing(nativeFolder);
    const std::lock_guard lock(cache.mutex);
    if (!listing) {
        cache.byFolder.remove(nativeFolder);
        return {};
    }
    if (cache.byFolder.size() >= 256)
        cache.byFolder.clear();
    cache.byFolder.insert(nativeFolder, listing);
    return listing;
}

bool listingLess(const QString &a, const QString &b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

bool moveFile(const QString &from, const QString &to)
{
    const QString a = nativePath(from), b = nativePath(to);
    if (a.isEmpty() || b.isEmpty() || !QFileInfo::exists(a))
        return false;
    // link() + unlink() never replaces an existing target.
    const QByteArray fa = QFile::encodeName(a), fb = QFile::encodeName(b);
    if (::link(fa.constData(), fb.constData()) == 0)
        return ::unlink(fa.constData()) == 0;
    if (errno == EEXIST)
        return false;
    if (QFileInfo::exists(b))
        return false;
    return std::rename(fa.constData(), fb.constData()) == 0;
}

bool copyFile(const QString &from, const QString &to, bool failIfExists)
{
    const QString a = nativePath(from), b = nativePath(to);
    if (a.isEmpty() || b.isEmpty() || !QFileInfo(a).isFile())
        return false;
    if (QFileInfo::exists(b)) {
        if (failIfExists)
            return false;
        if (!QFile::remove(b))
            return false;
    }
    return QFile::copy(a, b);
}

bool deleteFile(const QString &path)
{
    const QString p = nativePath(path);
    if (p.isEmpty() || !QFileInfo(p).isFile())
        return false;
    return QFile::remove(p);
}

bool fileExists(const QString &windowsPath)
{
    const QString p = nativePath(windowsPath);
    return !p.isEmpty() && QFileInfo(p).isFile();
}

QString shownPath(const QString &windowsPath)
{
    QString path = windowsPath;
    const bool unc = path.size() >= 2 && isSeparator(path.at(0)) && isSeparator(path.at(1));
    if (unc || isDrivePath(path))
        path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    else
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

QString withTrailingBackslash(const QString &folder)
{
    if (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('\\');
}

} // namespace files
