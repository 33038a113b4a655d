#pragma once

#include "AdoDb.h"
#include "Variant.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>

// The statements of the sales uploads on table kl of a workstation database,
// and the arithmetic the uploads do on the values it returns.
//
// The sale date is matched as text: CStr(DataCh) against the regional
// short-date text of a date read from the dates query, so a DataCh that
// carries a time of day never matches its own date. Register code and date
// text are bound, never part of the statement. The register code is matched
// as Jet matches text, without regard to letter case.
namespace sales {

// Distinct sale dates of lines that are neither returns nor uploaded, ascending.
QString datesSql();

enum class Columns { Upload77, All };

// The lines of one date: parameters (date text) for all registers, or
// (register, date text) for one register.
QString linesSql(Columns columns, bool oneRegister);

// Marks one line (parameter: its №) uploaded.
QString markSql();

// How long a mark waits for the cashier's lock on the database: the line is
// in 1C already, so a busy till must not make it come again.
constexpr int kMarkLockWait = 30000;

// Marks the lines of one written document uploaded, through the command
// `mark` (provKL), in one transaction: each line's mark on its own, so a mark
// that fails leaves only its own line for the next upload. Waits for the
// cashier's lock up to kMarkLockWait, the message loop running meanwhile.
// True when every line was marked; a failed commit leaves none marked.
bool markLines(ado::Connection &connection, ado::Command &mark, const QList<qint64> &numbers);

// The progress percentage of line j of n: j / n × 100 rounded to a whole
// number, halves up, in exact integer arithmetic.
int percent(qint64 j, qint64 n);

// Whether the register value selects the lines of every register.
bool allRegisters(const QString &kassa, bool alsoNineDigitOne = false);

// Opens kl on the lines of one date for the register value.
void openLines(ado::Query &kl, Columns columns, const QString &kassa, const QString &dateText, bool alsoNineDigitOne = false);

// The lines statement of each date of one workstation database, answered
// from one read of all its pending lines: the rows and the order the
// statement would give, without a scan of the table per date. The read is
// made again when another program has committed to the database since. A
// date text asked for a second time (two stored forms of one day) gets the
// statement itself, as the lines marked since are then no longer pending.
class PendingLines {
public:
    explicit PendingLines(Columns columns, bool alsoNineDigitOne = false);
    ~PendingLines();
    PendingLines(const PendingLines &) = delete;
    PendingLines &operator=(const PendingLines &) = delete;

    // As openLines(kl, columns, kassa, dateText, alsoNineDigitOne).
    void openLines(ado::Query &kl, const QString &kassa, const QString &dateText);

private:
    void read(ado::Connection &connection);

    Columns m_columns;
    bool m_alsoNineDigitOne;
    std::unique_ptr<ado::Query> m_all;
    int m_visibleColumns = 0;
    qint64 m_version = -1;
    QHash<QString, QList<int>> m_byDate; // rows of m_all by date text
    QSet<QString> m_handedOut;
};

// The short-date text of a sale date as the dates query returned it.
QString dateText(const ole::Variant &dataCh);

// Arithmetic on column values as automation variants do it: whole numbers
// stay whole under "*" and "-", "/" always gives a real, Null propagates,
// Empty counts as 0, a text is read as a number or raises OleError.
ole::Variant mul(const ole::Variant &a, const ole::Variant &b);
ole::Variant sub(const ole::Variant &a, const ole::Variant &b);
ole::Variant div(const ole::Variant &a, const ole::Variant &b);

} // namespace sales
