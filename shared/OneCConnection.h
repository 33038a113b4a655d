#pragma once

#include "Variant.h"

#include <QString>

// True when the variant, after following a reference, is not Empty: Null,
// false, zero and an empty text all count as a value. Judges the result of
// the 1C 8 Connect.
bool VarNotEmpty(const ole::Variant &value);

// File="<infobase>"; Usr="<user>"; Pwd="<password>"; — values as stored.
QString V8ConnectString(const QString &infobase, const QString &user, const QString &password);

// /D<infobase> /N<user> /P<password> — the 1C 7.7 start parameters.
QString V77InitParams(const QString &infobase, const QString &user, const QString &password);
