#include "Workstation.h"
#include "WorkstationFiles.h"

#include "FileListBox.h"
#include "Files.h"

QString WorkstationDbConnection(const QString &folder, const QString &password)
{
    return QStringLiteral("Provider=MSDataShape.1;")
        + QStringLiteral("Extended Properties=\"Jet OLEDB:Database Password=\"\"") + password
        + QStringLiteral("\"\"\";")
        + QStringLiteral("Persist Security Info=False;")
        + QStringLiteral("Mode=ReadWrite;")
        + QStringLiteral("Data Source=") + folder + QStringLiteral("velmo.mdb;")
        + QStringLiteral("Data Provider=Microsoft.Jet.OLEDB.4.0");
}

QString WorkstationCommand(const QString &computer, const QString &word)
{
    return QStringLiteral("Lumidar-") + computer + QLatin1Char('-') + word;
}

quint16 CommandPortOnWire(int port)
{
    return static_cast<quint16>(static_cast<quint32>(port) & 0xFFFFu);
}

bool ProbeWorkstationFolder(FileListBox &list, const QString &folder, QString *refusal)
{
    // Refused before anything is sent: a database or settings file linked
    // out of the share is not the workstation's.
    for (const QString &path : {folder, folder + workstation::kDatabaseFile, folder + workstation::kSettingsFile}) {
        QString why;
        if (files::nativePath(path, &why).isEmpty()) {
            if (refusal)
                *refusal = why;
            return false;
        }
    }
    try {
        list.setMask(workstation::kDatabaseFile);
        list.setDirectory(folder);
        list.update(); // read afresh even when the folder is the same as last time
        return list.count() > 0;
    } catch (...) {
        return false;
    }
}
