/*
 * Builds the connection texts for the two 1C platforms and tells whether a connection result holds
 * a value.
 */
#include "OneCConnection.h"

bool VarNotEmpty(const ole::Variant &value)
{
    const ole::Variant copy = value.deref(); // released on return
    return !copy.isEmpty();
}

QString V8ConnectString(const QString &infobase, const QString &user, const QString &password)
{
    const QString text = QStringLiteral("File=\"") + infobase + QStringLiteral("\"; Usr=\"") + user
        + QStringLiteral("\"; Pwd=\"") + password + QStringLiteral("\";");
    return text.trimmed();
}

QString V77InitParams(const QString &infobase, const QString &user, const QString &password)
{
    // Parts are joined with no quoting: infobase C:\Base, user Kassa and password 1 give
    // "/DC:\Base /NKassa /P1".
    return QStringLiteral("/D") + infobase + QStringLiteral(" /N") + user + QStringLiteral(" /P") + password;
}
