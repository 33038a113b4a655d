#pragma once

#include <QString>
#include <QStringList>


// A hidden file list box (TFileListBox): the ordinary files of one folder that
// match a mask, hidden files left out, in listing order (files::listingLess). It
// reads its folder when the folder changes and on update(); a folder that is
// unchanged since its last read is not read again (FolderListing.h).
class FileListBox {
public:
    void setMask(const QString &mask) { m_mask = mask; }
    QString mask() const { return m_mask; }

    // Raises Error when the folder does not exist or cannot be read; the list
    // is then empty.
    void setDirectory(const QString &windowsPath);
    QString directory() const { return m_directory; }
    void update();

    const QStringList &items() const { return m_items; }
    int count() const { return m_items.size(); }

private:
    void read();

    QString m_mask = QStringLiteral("*.*");
    QString m_directory;
    QStringList m_items;
    // What the last read found, kept while the folder's listing is the same.
    quint64 m_generation = 0;
    QString m_listedMask, m_listedFolder;
    QStringList m_files, m_untyped;
};
