// Placeholder bodies until this concern is written.
#include "TWork.h"

void TWork::Timer1Timer()
{
}

void TWork::IdUDPServer1UDPRead(const QByteArray &)
{
}

void TWork::N1Click()
{
}

void TWork::Socket1Click()
{
}

void TWork::ApplyControlMode()
{
}

bool TWork::ControlMode() const
{
    return false;
}

int TWork::TimeOut() const
{
    return 10;
}

int TWork::CommandPort() const
{
    return 80080;
}

int TWork::ProbeShare(const QString &)
{
    return 0;
}

QString TWork::ShareFolder(const QString &host)
{
    return QStringLiteral("\\\\") + host + QStringLiteral("\\velmo\\");
}

void TWork::SendCommand(const QString &, const QString &)
{
}

void TWork::WriteCommandFile(const QString &, const QString &)
{
}

void TWork::readPendingDatagrams()
{
}
