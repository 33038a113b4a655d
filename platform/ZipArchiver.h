#pragma once

#include <QObject>
#include <QString>

struct zip;

// The archiver component (TZipForge) as the panel's backup uses it: a new
// archive on disk, files added under their own names, deflate at the chosen
// level. One volume, no Zip64 (a file of 4 GiB or more is refused), entry
// names in the OEM code page (866), so an archiver on the cashier's side reads
// them as its own.
//
// Paths are the programs' Windows paths (files::nativePath maps them), so a
// workstation's "\\host\velmo\velmo.mdb" can be added as it is. Every failure
// raises Error. A component: the form that owns it deletes it.
class ZipArchiver : public QObject {
    Q_OBJECT
public:
    explicit ZipArchiver(QObject *owner = nullptr) : QObject(owner) {}
    ~ZipArchiver() override; // an archive still open is discarded, never half written

    QString FileName;
    // 0 stores the files as they are, 1 to 9 deflate at that level.
    int CompressionMode = 1;

    // Create mode: a new, empty archive of FileName. An archive of that name
    // is replaced when the archive is closed; an archive this object still
    // had open is discarded first.
    void OpenArchive();
    // Adds one file, stored under its file name or under storedName; its
    // bytes are read at close, so the file must stay until then.
    void AddFiles(const QString &path, const QString &storedName = QString());
    // Writes the archive; it is complete on disk once this returns.
    void CloseArchive();

    bool Active() const { return m_zip != nullptr; }

private:
    void discard();

    zip *m_zip = nullptr;
    QString m_nativeName;
};
