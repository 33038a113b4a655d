#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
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

// The final name as it exists in its folder (see the header).
QString resolveCase(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return path;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT)
        return path;
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    QString found;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0 && (found.isEmpty() || listingLess(entry, found)))
            found = entry;
    return found.isEmpty() ? path : path.left(slash + 1) + found;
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

QString nativePath(const QString &windowsPath)
{
    const QString path = mappedPath(windowsPath);
    return path.isEmpty() ? path : resolveCase(path);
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

QString withTrailingBackslash(const QString &folder)
{
    if (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('\\');
}

} // namespace files
