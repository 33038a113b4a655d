#include "TForm1.h"

// Placeholder until the workstation side lands.
bool TForm1::ProbeFolder(const QString &) { return false; }
void TForm1::PointConnection(const QString &) {}
int TForm1::ReadCommandPort(const IniFile &) const { return 80080; }
void TForm1::SendCommand(const QString &, const QString &, int) {}
QString TForm1::StationFolder(int) const { return {}; }
