#pragma once

#include "AdoDb.h"
#include "Variant.h"

#include <QString>

// The statements of the sales uploads on table kl of a workstation database,
// and the arithmetic the uploads do on the values it returns.
//
// The sale date is matched as text: CStr(DataCh) against the regional
// short-date text of a date read from the dates query, so a DataCh that
// carries a time of day never matches its own date. Register code and date
// text are bound, never part of the statement.
namespace sales {

// Distinct sale dates of lines that are neither returns nor uploaded, ascending.
QString datesSql();

enum class Columns { Upload77, All };

// The lines of one date: parameters (date text) for all registers, or
// (register, date text) for one register.
QString linesSql(Columns columns, bool oneRegister);

// Marks one line (parameter: its №) uploaded.
QString markSql();

// Whether the register value selects the lines of every register.
bool allRegisters(const QString &kassa, bool alsoNineDigitOne = false);

// Opens kl on the lines of one date for the register value.
void openLines(ado::Query &kl, Columns columns, const QString &kassa, const QString &dateText, bool alsoNineDigitOne = false);

// The short-date text of a sale date as the dates query returned it.
QString dateText(const ole::Variant &dataCh);

// Arithmetic on column values as automation variants do it: whole numbers
// stay whole under "*" and "-", "/" always gives a real, Null propagates,
// Empty counts as 0, a text is read as a number or raises OleError.
ole::Variant mul(const ole::Variant &a, const ole::Variant &b);
ole::Variant sub(const ole::Variant &a, const ole::Variant &b);
ole::Variant div(const ole::Variant &a, const ole::Variant &b);

} // namespace sales
