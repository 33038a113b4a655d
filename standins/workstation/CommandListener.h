#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QTimer;
class QUdpSocket;

// The cashier workstation's command listener as the system meets it: a UDP
// socket on all local addresses at the command port, shared with other
// listeners of the same port (every workstation of a test namespace hears
// every broadcast). It records each datagram, in order, and for the texts
// "Lumidar-" + computer + "-" + word the word per computer. It answers the
// status request "-Info" of its own computer with its status record, the
// report commands "-Xreport2", "-Xreport7" and "-Zreport" with the record
// and the report result as field 8, the speed probe "Lumidar-Conect" with
// its echo, all to the sender on the command port + 1. When it watches a
// folder it takes every command file (*.nwr) there, acts on the names a
// workstation knows, answers "_info.nwr" with its status line, and records
// each change to the folder's velmo.mdb with whether the cashier was
// blocked when the change came.
namespace station {

struct Command {
    QString computer;     // as decoded from Windows-1251
    QString word;         // "Stop", "UpdateDB", "Start", "Info", "MSG" ...
    QString text;         // what follows the byte 8 of a message, else empty
    QByteArray datagram;  // the bytes as received
};

// What the status record and the status line carry.
struct Status {
    QString cash = QStringLiteral("0,00");
    QString checks = QStringLiteral("0");
    QString cashier = QStringLiteral("0"); // "0": nobody logged in
    bool blocked = false;
    QString model = QStringLiteral("Model-5");
    // Field 8 of the answer to a report command: 0 printed, 1 out of paper,
    // 2 no shift open.
    int reportResult = 0;
};

// A change to the workstation's database, as the listener saw it.
struct Change {
    QString table;        // "pricelist", "kl", "Rezerv", "RezData"
    bool blocked = false; // the cashier was blocked at that moment
};

class CommandListener : public QObject {
    Q_OBJECT
public:
    // computer: the name this workstation answers status requests for.
    explicit CommandListener(const QString &computer, QObject *parent = nullptr);
    ~CommandListener() override;

    // Binds 0.0.0.0:port (the port on the wire); raises Error when it cannot.
    void listen(quint16 port);
    quint16 port() const { return m_port; }

    // Answers "_info.nwr" files in this (native) folder, seen as they come
    // and polled every 50 ms; other command files (*.nwr) are recorded as
    // words (the file names) and removed, and only the names a workstation
    // knows act. Changes to the folder's velmo.mdb are looked for at each
    // command, at each poll and whenever changes() is asked.
    void watchFolder(const QString &folder);

    // Every change seen so far, in order; of one table when it is given.
    QList<Change> changes(const QString &table = QString());
    // Forgets the changes and blocks seen so far: what the database holds
    // now is where the next changes count from.
    void clearChanges();
    // Whether each block of this computer (by datagram or file) was later
    // followed by an unblock.
    bool everyStopStarted() const;

    QList<QByteArray> datagrams() const { return m_datagrams; }
    QList<Command> commands() const { return m_commands; }
    QStringList computers() const;               // in order of first appearance
    QStringList words(const QString &computer) const; // that computer's words, in order

    // Processes events until at least count datagrams arrived or the time ran out.
    bool waitForDatagrams(int count, int timeoutMs);

    Status status() const { return m_status; }
    void setStatus(const Status &status) { m_status = status; }

    // "RAZE", computer, cash, checks, cashier, block flag, model, joined by
    // byte 8; with report, "report=" and the result as field 8.
    QByteArray statusRecord(bool report = false) const;
    // The same fields joined by "|", for "_info.nwr".
    QString statusLine() const;

    // Splits "Lumidar-<computer>-<word>[\x08<text>]"; false for other texts.
    static bool parse(const QByteArray &datagram, Command *command);

signals:
    void received(const station::Command &command);
    void changed(const station::Change &change);

private:
    void readPending();
    void handle(const QByteArray &datagram, const QHostAddress &sender);
    void pollFolder();
    void lookForChanges();
    void reply(const QByteArray &bytes, const QHostAddress &to);
    void setBlocked(bool blocked);

    QString m_computer;
    QUdpSocket *m_socket = nullptr;
    QTimer *m_folderTimer = nullptr;
    QFileSystemWatcher *m_folderWatcher = nullptr;
    QString m_folder;
    // The database as last seen: its file and a digest per table.
    QString m_dbConnection;
    QByteArray m_dbIdentity;
    qint64 m_dataVersion = -1;
    QHash<QString, QByteArray> m_digests;
    QList<Change> m_changes;
    QList<bool> m_blockOrder; // true: blocked, false: unblocked, in order
    quint16 m_port = 0;
    QList<QByteArray> m_datagrams;
    QList<Command> m_commands;
    Status m_status;
};

} // namespace station
