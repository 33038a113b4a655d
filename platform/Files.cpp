#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace files {
namespace {

bool badShareName(const QString &name)
{
    return name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String(".."));
}

} // namespace

QString uncRoot()
{
    const QString root = qEnvironmentVariable("VELMO_UNC_ROOT");
    return root.isEmpty() ? QStringLiteral("/srv/velmo/unc") : root;
}

QString nativePath(const QString &windowsPath)
{
    if (windowsPath.startsWith(QLatin1String("\\\\")) || windowsPath.startsWith(QLatin1String("//"))) {
        const QString rest = windowsPath.mid(2);
        QString host, share, tail;
        int i = 0;
        auto nextPart = [&](QString &out) {
            const int start = i;
            while (i < rest.size() && rest.at(i) != QLatin1Char('\\') && rest.at(i) != QLatin1Char('/'))
                ++i;
            out = rest.mid(start, i - start);
            if (i < rest.size())
                ++i;
        };
        nextPart(host);
        nextPart(share);
        tail = rest.mid(i);
        if (badShareName(host) || badShareName(share))
            return {};
        tail.replace(QLatin1Char('\\'), QLatin1Char('/'));
        for (const QString &part : tail.split(QLatin1Char('/')))
            if (part == QLatin1String(".."))
                return {};
        QString path = uncRoot() + QLatin1Char('/') + host + QLatin1Char('/') + share;
        if (!tail.isEmpty() || windowsPath.endsWith(QLatin1Char('\\')) || windowsPath.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/') + tail;
        return path;
    }
    QString path = windowsPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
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
