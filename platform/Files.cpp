/*
 * Maps the programs' Windows paths to paths of this system and runs the file operations on them.
 * mappedPath rewrites separators; for a UNC path, mapUnc splits off host and share and puts them
 * under uncRoot(). nativePath refuses drive paths and refused UNC forms. Only when the path as
 * written does not exist does it correct letter case, component by component, with resolveCase.
 * For a UNC path it then compares the canonical target with the canonical share. moveFile,
 * copyFile, deleteFile and fileExists return false for any path nativePath refuses.
 */
#include "Files.h"
#include "FolderListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

bool badShareName(const QString &name)
{
    // A "?" in host or share refuses device paths: "\\?\C:\x" is no UNC form, so uncRest leaves
    // "?\C:\x" and the host "?" is refused.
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
    // For "\\?\UNC\kassa1\velmo" the rest "?\UNC\kassa1\velmo" loses its first six characters and
    // leaves "kassa1\velmo"; a rest of just "?\UNC" leaves an empty host.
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
    // Takes characters up to the next separator and skips that one separator, so a doubled
    // separator yields an empty part.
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
    // A final separator is kept: "\\h\s\" has an empty tail but maps to "<root>/h/s/".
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
        // Splitting an absolute path gives an empty first part, so "/a/b" builds "" then "/a" then
        // "/a/b", with "/" as the parent of "a".
        if (i > 0 || !prefix.isEmpty())
            out += QLatin1Char('/');
        if (exists && !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..")) {
            struct stat st;
            // Only a missing name is looked up; any other lstat failure, such as no permission,
            // keeps the name as written.
            if (::lstat(encoded(out + part).constData(), &st) != 0 && errno == ENOENT) {
                const QString found = matchEntry(parent, part);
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
    // The absolute path is cleaned as text first; a ".." that a link's target brings in is folded
    // against the resolved components below.
    QStringList todo = QDir::cleanPath(QDir::current().absoluteFilePath(path)).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString cur; // "" is "/"
    bool exists = true;
    int hops = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // From "/a" the last "/" is at 0, so cur becomes "" (the root); ".." at the root stays
            // there.
            cur.truncate(std::max<qsizetype>(0, cur.lastIndexOf(QLatin1Char('/'))));
            continue;
        }
        const QString next = cur + QLatin1Char('/') + part;
        struct stat st;
        const bool found = exists && ::lstat(encoded(next).constData(), &st) == 0;
        // Once a component is missing, nothing after it is looked at; the rest is appended as
        // written.
        if (!found || !S_ISLNK(st.st_mode)) {
            exists = found;
            cur = next;
            continue;
        }
        // More than 40 links followed counts as a loop.
        if (++hops > 40)
            return {};
        // A link reports its target's length as st_size; 4096 bytes are used when it reports none.
        // readlink writes no terminating zero, hence the truncate.
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        const ssize_t n = ::readlink(encoded(next).constData(), target.data(), target.size());
        if (n < 0)
            return {};
        target.truncate(n);
        const QString to = QFile::decodeName(target);
        // cur is still the link's folder, so a relative target continues from there and an
        // absolute one from the root; its components run before the rest.
        if (to.startsWith(QLatin1Char('/')))
            cur.clear();
        todo = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + todo;
    }
    return cur.isEmpty() ? QStringLiteral("/") : cur;
}

bool within(const QString &path, const QString &folder)
{
    // The folder gets a "/" appended, so "/srv/ab" does not count as within "/srv/a".
    return path == folder || path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

QString quotedPath(const QString &windowsPath)
{
    return QStringLiteral("«") + shownPath(windowsPath) + QStringLiteral("»");
}

} // namespace

QString uncRoot()
{
    // An unset or empty variable gives the default root.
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
        // A path that exists as written, or that fails for a reason other than absence, is taken
        // without any case lookup.
        if (::lstat(encoded(path).constData(), &st) == 0 || errno != ENOENT)
            return path;
        const bool absolute = path.startsWith(QLatin1Char('/'));
        return resolveCase(QString(), path.split(QLatin1Char('/')), absolute);
    }
    // The root as the administrator wrote it; host, share and the rest as they exist.
    const QString root = uncRoot();
    // mapUnc put the root and "/" before the host, so what follows is host, share and the rest,
    // looked up below the root as written.
    const QStringList parts = path.mid(root.size() + 1).split(QLatin1Char('/'));
    struct stat st;
    const QString resolved = ::lstat(encoded(path).constData(), &st) == 0 || errno != ENOENT
                                 ? path
                                 : resolveCase(root, parts, root.startsWith(QLatin1Char('/')));
    // The share's own links may lead anywhere the administrator mounted it;
    // a link inside the share may not lead out of it.
    const qsizetype hostEnd = resolved.indexOf(QLatin1Char('/'), root.size() + 1);
    const qsizetype shareEnd = resolved.indexOf(QLatin1Char('/'), hostEnd + 1);
    // Checked only when something follows the share. canonical() of the share follows the root's
    // and the share's own links, and the target must stay under that result. A loop on either side
    // refuses too.
    if (shareEnd > 0 && shareEnd + 1 < resolved.size()) {
        const QString share = canonical(resolved.left(shareEnd));
        const QString target = canonical(resolved);
        if (share.isEmpty() || target.isEmpty() || !within(target, share))
            return refuse(QStringLiteral("Путь %1 ведёт по ссылке за пределы общей папки.").arg(quotedPath(windowsPath)));
    }
    return resolved;
}

bool listingLess(const QString &a, const QString &b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    // "a" and "A" are equal ignoring case, so code points decide and "A" (65) comes before "a"
    // (97).
    return c != 0 ? c < 0 : a < b;
}

bool moveFile(const QString &from, const QString &to)
{
    const QString a = nativePath(from), b = nativePath(to);
    if (a.isEmpty() || b.isEmpty() || !QFileInfo::exists(a))
        return false;
    // link() + unlink() never replaces an existing target.
    const QByteArray fa = QFile::encodeName(a), fb = QFile::encodeName(b);
    // When link fails with anything but EEXIST, such as across file systems, the move falls back
    // to rename once the target is seen to be missing.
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
        // QFile::copy does not overwrite, so an existing target is removed first; a target that
        // cannot be removed fails the copy.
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
