#include "TForm1.h"

#include "CodePage.h"
#include "Files.h"
#include "IniFile.h"
#include "MessageLoop.h"
#include "Workstation.h"
#include "WorkstationFiles.h"

// The exchange server's side of a cashier workstation: its folder, its
// database connection, its command port and its command datagrams.

QString TForm1::StationFolder(int i) const
{
    // A folder written with this system's "/" is complete as well.
    return files::withTrailingBackslash(Settings().folder(i, WorkDir));
}

bool TForm1::ProbeFolder(const QString &folder)
{
    // Read afresh on every probe, also when the folder is the one probed last
    // time; any failure counts as no database.
    QString refusal;
    const bool found = ProbeWorkstationFolder(FileList, folder, &refusal);
    // A missing folder passes silently; one this system refuses to reach
    // (a drive letter, a link out of its share) is told once.
    if (!refusal.isEmpty() && !RefusalsLogged.contains(refusal)) {
        RefusalsLogged.insert(refusal);
        Logs(refusal);
    }
    return found;
}

void TForm1::PointConnection(const QString &folder)
{
    kl.close();
    Connection.close();
    Connection.setConnectionString(WorkstationDbConnection(folder, DbPassword()));
    Connection.open();
}

int TForm1::ReadCommandPort(const IniFile &ini) const
{
    return ini.readInteger(workstation::kParameters, workstation::kPort, workstation::kDefaultPort);
}

void TForm1::SendCommand(const QString &computer, const QString &word, int port)
{
    IdUDPClient1.broadcast(cp1251::encode(WorkstationCommand(computer, word)), CommandPortOnWire(port));
    processMessages();
}
