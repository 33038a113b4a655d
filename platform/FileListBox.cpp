#include "FileListBox.h"

#include "Error.h"
#include "Files.h"

#include <QDir>
#include <QRegularExpression>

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
    m_items.clear();
    const QString native = files::nativePath(m_directory);
    QDir dir(native);
    if (native.isEmpty() || !dir.exists() || !dir.isReadable())
        throw Error(QStringLiteral("Invalid path: %1").arg(m_directory));
    // "*.*" matches every name, as on Windows.
    const QString mask = m_mask == QLatin1String("*.*") ? QStringLiteral("*") : m_mask;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask, QRegularExpression::UnanchoredWildcardConversion),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()), re.patternOptions());
    const auto entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot); // hidden files excluded
    for (const QFileInfo &fi : entries)
        if (anchored.match(fi.fileName()).hasMatch())
            m_items << fi.fileName();
    std::sort(m_items.begin(), m_items.end(), files::listingLess);
}
