#pragma once

#include <QString>

class FileListBox;

// The system's side of a cashier workstation: its database connection text,
// its command datagrams and the check that a folder holds its database.

// The database password of a server section when none is set.
inline const QString kDefaultDbPassword = QStringLiteral("463571RMEA");
// The value of each server's section that holds the database password.
inline const QString kDbPasswordValue = QStringLiteral("DbPassword");

// The ADO connection text for the workstation folder (ending in "\").
QString WorkstationDbConnection(const QString &folder, const QString &password);

// "Lumidar-" + computer + "-" + command word.
QString WorkstationCommand(const QString &computer, const QString &word);

// The port field of a datagram: the low 16 bits of the configured value.
quint16 CommandPortOnWire(int port);

// True when the folder lists velmo.mdb; every failure counts as no. When the
// folder, its velmo.mdb or its velmo.ini is a path this system refuses
// (files::nativePath), the reason is in *refusal.
bool ProbeWorkstationFolder(FileListBox &list, const QString &folder, QString *refusal = nullptr);
