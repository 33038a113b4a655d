/*
 * Lists a folder into m_items for FileListBox. read() reuses the names of the last listing while
 * the folder's generation, the mask and the native folder are all unchanged. Otherwise it lists
 * the folder again, in one of three ways chosen from the mask. Names that the folder types as
 * regular files are taken at once. Links and untyped entries are checked with stat on every read,
 * and everything is then sorted by listingLess.
 */
#include "FileListBox.h"

#include "Error.h"
#include "Files.h"
#include "FolderListing.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

void FileListBox::setDirectory(const QString &windowsPath)
{
    if (windowsPath == m_directory)
        return;
    m_directory = windowsPath;
    read();
}

void FileListBox::update()
{
    read();
}

void FileListBox::read()
{
    // Cleared first, so that a throw leaves the list empty.
    m_items.clear();
    QString refusal;
    const QString native = files::nativePath(m_directory, &refusal);
    const std::optional<quint64> generation = native.isEmpty() ? std::nullopt : files::listingGeneration(native);
    if (!generation) {
        m_listedFolder.clear();
        throw Error(refusal.isEmpty() ? QStringLiteral("Invalid path: %1").arg(m_directory) : refusal);
    }
    if (*generation != m_generation || m_mask != m_listedMask || native != m_listedFolder) {
        // The names decide; only a link, or an entry the folder does not
        // type, is looked at to see whether it is an ordinary file.
        QStringList files, untyped;
        const auto take = [&](const files::FolderEntry &e) {
            if (e.name.startsWith(QLatin1Char('.')) || (e.type != DT_REG && e.type != DT_LNK && e.type != DT_UNKNOWN))
                return; // hidden, or no ordinary file
            (e.type == DT_REG ? files : untyped) << e.name;
        };
        // "*.*" matches every name, as on Windows.
        const QString mask = m_mask == QLatin1String("*.*") ? QStringLiteral("*") : m_mask;
        const auto wild = [](QChar c) { return c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['); };
        const QString tail = mask.mid(1);
        quint64 listed = 0;
        bool read;
        // A mask without wildcards is looked up as one name. "*" plus a literal tail is a
        // case-insensitive suffix test: "*.dbf" takes "GOODS.DBF", and "*.*", turned into "*", has
        // an empty tail and takes every name. Anything else becomes an anchored case-insensitive
        // expression.
        if (std::none_of(mask.cbegin(), mask.cend(), wild)) {
            // One name: looked up, not searched for.
            std::vector<files::FolderEntry> named;
            read = files::entriesNamed(native, mask, &named, &listed);
            for (const auto &e : named)
                take(e);
        } else if (mask.startsWith(QLatin1Char('*')) && std::none_of(tail.cbegin(), tail.cend(), wild)) {
            read = files::forEachEntry(
                native,
                [&](const files::FolderEntry &e) {
                    if (e.name.endsWith(tail, Qt::CaseInsensitive))
                        take(e);
                },
                &listed);
        } else {
            const QRegularExpression re(QRegularExpression::anchoredPattern(QRegularExpression::wildcardToRegularExpression(
                                            mask, QRegularExpression::UnanchoredWildcardConversion)),
                                        QRegularExpression::CaseInsensitiveOption);
            read = files::forEachEntry(
                native,
                [&](const files::FolderEntry &e) {
                    if (re.match(e.name).hasMatch())
                        take(e);
                },
                &listed);
        }
        if (!read) {
            // Forgetting the folder makes the next read list it again instead of reusing the
            // cache.
            m_listedFolder.clear();
            throw Error(QStringLiteral("Invalid path: %1").arg(m_directory));
        }
        m_files = files;
        m_untyped = untyped;
        m_generation = listed;
        m_listedMask = m_mask;
        m_listedFolder = native;
    }
    m_items = m_files;
    // A link's target can change while its folder does not, so these are checked every time; a
    // dangling link fails stat and is left out.
    for (const QString &name : std::as_const(m_untyped)) {
        struct stat st;
        if (::stat(QFile::encodeName(native + QLatin1Char('/') + name).constData(), &st) == 0 && S_ISREG(st.st_mode))
            m_items << name;
    }
    std::sort(m_items.begin(), m_items.end(), files::listingLess);
}
