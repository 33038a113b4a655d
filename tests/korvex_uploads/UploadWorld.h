#pragma once

#include "OneCStandin.h"
#include "RegIni.h"
#include "StationFolder.h"
#include "TForm1.h"
#include "TestSupport.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

// One exchange server over stand-in 1C and stand-in workstations: a private
// settings file, a work folder, an infobase, and the main form connected to
// 1C, with its start-up timer held back so that tests drive the uploads.
class UploadWorld {
public:
    // configuration: the value of "1С" (0 trade, 1 catering, 3 pharmacy, 4 1C 8).
    explicit UploadWorld(int configuration);
    ~UploadWorld();

    void set(const QString &name, const QString &value) { settings.writeString(kServer, name, value); }
    void set(const QString &name, int value) { settings.writeInteger(kServer, name, value); }
    void unset(const QString &name) { settings.deleteValue(kServer, name); }

    // Makes the workstation folder of register i ("Адрес" + i) with velmo.mdb
    // and velmo.ini and raises "KKMcount" to cover it. kassa: "Касса" + i,
    // left unset when it is null. "Фирма" + i and "Склад" + i get register
    // i's codes unless they are set already.
    QString addStation(int i, const QString &kassa = QStringLiteral("00001"));

    // Every setting has a code of its own, so that a value read from another
    // setting, or from none, finds no element: the firm and the warehouse of
    // register i (a number text, as a pharmacy department is numbered), and
    // the currency, which the world sets.
    static QString firmCode(int i) { return QStringLiteral("000") + QString::number(11 + i); }
    static QString warehouseCode(int i) { return QStringLiteral("000") + QString::number(21 + i); }
    static const QString kCurrency;

    // The documents of the infobase, one line per document, header and row
    // (elements by catalogue and code, name or number), in date and id order.
    QStringList store() const;
    QString stationFolder(int i) const;

    // A sale line of the day at midnight.
    static station::SaleLine line(const QDate &day, const QString &cod, double price, double counts,
                                  double discount = 0, const QString &nmKKM = QStringLiteral("00001"));
    void addLines(int i, const QList<station::SaleLine> &lines) { station::addSales(stationFolder(i), lines); }
    // № of the lines of register i marked uploaded, in order.
    QList<qint64> marked(int i) const;

    // Lines of dravenso.log ("log" is on), each without date and time.
    QStringList logMessages() const;

    // GetKL; the 1C call log starts empty.
    void upload();

    static const QString kServer;

    TestEnvironment env;
    RegIni settings;
    QString workDir;     // ends in "/"
    QString infobaseDir;
    onec::Infobase infobase;
    std::unique_ptr<TForm1> form;
};

// What the tray, the menu and the status line show at each message-loop call
// of an upload: a zero-interval timer runs once per call.
struct LoopSnapshot {
    bool scheduler = false;
    bool stopEnabled = false;
    QString tip;
    QString icon;
    QString status;
};

class LoopRecorder : public QObject {
public:
    explicit LoopRecorder(TForm1 &form);
    QList<LoopSnapshot> snapshots;
    // The status texts seen, each change once.
    QStringList statusChanges() const;

private:
    TForm1 &m_form;
    QTimer m_timer;
};

LoopSnapshot snapshotOf(const TForm1 &form);

// Another connection holding a lock on a workstation database, as the
// cashier's program does while it writes: begin is "BEGIN IMMEDIATE" (writers
// wait) or "BEGIN EXCLUSIVE" (readers too).
class DatabaseLock {
public:
    DatabaseLock(const QString &folder, const QString &begin);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;
};

// Watches a mark's wait for the cashier's lock: counts its 20 ms pauses and
// the message-loop passes between them, and lets the lock go at pause
// letGoAt (never when 0).
class MarkWait {
public:
    MarkWait(TestEnvironment &env, std::unique_ptr<DatabaseLock> &lock, int letGoAt);
    void stop() { m_tick.stop(); }
    int pauses = 0;
    int loopsWhileWaiting = 0;

private:
    QTimer m_tick;
};
