#pragma once

#include "AdoDb.h"
#include "Variant.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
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
// (register, date text) for one register, then the № of `excluded` lines.
QString linesSql(Columns columns, bool oneRegister, int excluded = 0);

// Marks one line (parameter: its №) uploaded.
QString markSql();

// How long the upload waits for the cashier's lock on the database before a
// date's document (1C 7.7) or a line (1C 8) goes to 1C.
constexpr int kMarkLockWait = 30000;

// The workstation database's write lock, taken before lines go to 1C, so
// that the 1C write and the marks of its lines follow each other with no
// wait between them. It is exclusive: the commit never waits for a reader.
// Waits up to kMarkLockWait for the cashier's lock, the message loop running
// meanwhile; `stop` (the program is closing) ends the wait at once.
// What is not committed is rolled back when the lock goes.
class WriteLock {
public:
    WriteLock(ado::Connection &connection, std::function<bool()> stop);
    ~WriteLock();
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

    bool held() const { return m_held; }
    QString error() const { return m_error; } // why the lock was not had

    // Marks the lines through the command `mark` (provKL), each on its own
    // so a mark that fails leaves only its own line, and commits. Gives the
    // lines whose marks were committed; none when the commit failed.
    QList<qint64> markAndCommit(ado::Command &mark, const QList<qint64> &numbers);

private:
    bool begin();
    void rollback();

    ado::Connection &m_connection;
    ado::LockWait m_wait;
    bool m_held = false;
    QString m_error;
};

// Tests of the built program hold it at a named moment of the write: with
// VELMO_TEST_HOLD=moment:file the program creates the file there and waits,
// handling nothing, until the file is gone (or the program is killed); once
// per run.
// Moments: "write" (the lock held, before the 1C write), "marks" (the 1C
// write done, before the marks).
void holdAt(const char *moment);

// The progress percentage of line j of n: j / n × 100 rounded to a whole
// number, halves up, in exact integer arithmetic.
int percent(qint64 j, qint64 n);

// Whether the register value selects the lines of every register.
bool allRegisters(const QString &kassa, bool alsoNineDigitOne = false);

// Opens kl on the lines of one date for the register value, leaving out the
// lines whose № is in `excluded`.
void openLines(ado::Query &kl, Columns columns, const QString &kassa, const QString &dateText,
               bool alsoNineDigitOne = false, const QList<qint64> &excluded = {});

// The lines statement of each date of one workstation database, answered
// from one read of all its pending lines: the rows and the order the
// statement would give, without a scan of the table per date. The read is
// made again when another program has committed to the database since. A
// date text asked for a second time (two stored forms of one day) gets the
// statement itself, as the lines marked since are then no longer pending.
// The lines whose № is in `excluded` are left out throughout.
class PendingLines {
public:
    explicit PendingLines(Columns columns, bool alsoNineDigitOne = false, const QList<qint64> &excluded = {});
    ~PendingLines();
    PendingLines(const PendingLines &) = delete;
    PendingLines &operator=(const PendingLines &) = delete;

    // As openLines(kl, columns, kassa, dateText, alsoNineDigitOne, excluded).
    void openLines(ado::Query &kl, const QString &kassa, const QString &dateText);

private:
    void read(ado::Connection &connection);

    Columns m_columns;
    bool m_alsoNineDigitOne;
    QList<qint64> m_excluded;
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
