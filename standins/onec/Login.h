#pragma once

#include <QString>

// The infobase and user that a start text names.
namespace onec::detail {

struct Login {
    QString folder;
    QString user;
    QString password;
    bool valid = false;
};

// "/D<folder> /N<user> /P<password>", unquoted: the password is the rest.
Login parseInitParams(const QString &text);
// File="<folder>"; Usr="<user>"; Pwd="<password>"; as the programs build it.
Login parseConnectString(const QString &text);

} // namespace onec::detail
