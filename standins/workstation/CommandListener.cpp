/*
 * Stands in for a cashier workstation. A shared UDP socket feeds handle(), which records every
 * datagram and parses prefixed commands. Commands addressed to this computer change the block flag
 * or are answered with a status or report record at the sender's port + 1. When a folder is
 * watched, both a 50 ms timer and a directory watcher call pollFolder, which takes *.nwr command
 * files and checks velmo.mdb. lookForChanges keeps one SHA-1 digest per listed table and records a
 * Change, tagged with the current block flag, whenever a digest differs. It runs before every
 * block-state change, so earlier changes carry the old state.
 */
#include "CommandListener.h"

#include "CodePage.h"
#include "Error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QCryptographicHash>
#include <QNetworkDatagram>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>
#include <sys/stat.h>

namespace station {
namespace {

const QByteArray kPrefix = QByteArrayLiteral("Lumidar-");
// The probe also starts with the prefix, so parse() has to exclude it by exact match.
const QByteArray kSpeedProbe = QByteArrayLiteral("Lumidar-Conect");
const QByteArray kSpeedEcho = QByteArrayLiteral("RAZE Lumidar-Conect");
// Byte 8 separates a message's text from its head and also separates the status record's fields.
constexpr char kFieldSeparator = 8;

// The tables whose changes are recorded.
const QStringList kTables{QStringLiteral("kl"), QStringLiteral("pricelist"), QStringLiteral("Rezerv"),
                          QStringLiteral("RezData")};

// The command files a workstation acts on; any other *.nwr is taken away
// and does nothing.
const QStringList kCommandFiles{QStringLiteral("_start.nwr"),    QStringLiteral("_stop.nwr"),
                                QStringLiteral("_updatedb.nwr"), QStringLiteral("_updateopt.nwr"),
                                QStringLiteral("_info.nwr"),     QStringLiteral("_xreport.nwr"),
                                QStringLiteral("_xreport1.nwr"), QStringLiteral("_zreport.nwr")};

bool isReport(const QString &word)
{
    // Only these three words get the record that includes the report result.
    return word == QLatin1String("Xreport2") || word == QLatin1String("Xreport7") || word == QLatin1String("Zreport");
}

} // namespace

CommandListener::CommandListener(const QString &computer, QObject *parent)
    : QObject(parent)
    , m_computer(computer)
{
}

CommandListener::~CommandListener()
{
    // A connection exists only once lookForChanges has opened one.
    if (!m_dbConnection.isEmpty()) {
        // The handle here is a temporary, so no copy is still alive when removeDatabase runs.
        QSqlDatabase::database(m_dbConnection, false).close();
        QSqlDatabase::removeDatabase(m_dbConnection);
    }
}

void CommandListener::listen(quint16 port)
{
    auto *socket = new QUdpSocket(this);
    // Shared binding lets several listeners in one test namespace hold the same port, and each
    // hears every broadcast.
    if (!socket->bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        const QString why = socket->errorString();
        // On failure the new socket is discarded and the old one, if any, stays in use. m_socket
        // is replaced only after a successful bind.
        delete socket;
        throw Error(QStringLiteral("Cannot listen on UDP port %1: %2").arg(port).arg(why));
    }
    // Deleting the previous socket also drops its readyRead connection.
    delete m_socket;
    m_socket = socket;
    m_port = port;
    connect(m_socket, &QUdpSocket::readyRead, this, &CommandListener::readPending);
}

void CommandListener::watchFolder(const QString &folder)
{
    m_folder = folder;
    // The timer and the watcher are created once. Later calls only point them at the new folder.
    if (!m_folderTimer) {
        m_folderTimer = new QTimer(this);
        m_folderTimer->setInterval(50);
        connect(m_folderTimer, &QTimer::timeout, this, &CommandListener::pollFolder);
    }
    // The timer runs independently of the watcher, so a command file is picked up by the next 50
    // ms tick at the latest.
    m_folderTimer->start();
    // A command file is taken as soon as the event loop runs after it came,
    // as a workstation blocks before the panel goes on.
    if (!m_folderWatcher) {
        m_folderWatcher = new QFileSystemWatcher(this);
        connect(m_folderWatcher, &QFileSystemWatcher::directoryChanged, this, &CommandListener::pollFolder);
    }
    // Removes the previous folder so that only one folder is watched.
    if (!m_folderWatcher->directories().isEmpty())
        m_folderWatcher->removePaths(m_folderWatcher->directories());
    m_folderWatcher->addPath(folder);
    // The first look on a database only sets baseline digests and records no change.
    lookForChanges();
}

QList<Change> CommandListener::changes(const QString &table)
{
    // Looks first, so a change already written to the file is included in the result.
    lookForChanges();
    if (table.isEmpty())
        return m_changes;
    QList<Change> out;
    for (const Change &c : std::as_const(m_changes))
        if (c.table.compare(table, Qt::CaseInsensitive) == 0)
            out << c;
    return out;
}

void CommandListener::clearChanges()
{
    // Looking first absorbs pending edits into the baseline. Otherwise they would show up as new
    // changes after the clear.
    lookForChanges();
    m_changes.clear();
    m_blockOrder.clear();
}

bool CommandListener::everyStopStarted() const
{
    // Only the last entry decides the answer. For example, [true, false, true] gives false and
    // [true, true, false] gives true. An empty list gives true.
    return m_blockOrder.isEmpty() || !m_blockOrder.last();
}

void CommandListener::setBlocked(bool blocked)
{
    lookForChanges(); // what came before the command, came in the old state
    m_status.blocked = blocked;
    // Every command is appended, including a Start with no Stop before it.
    m_blockOrder << blocked;
}

// Compares each table with its digest of the last look. A database replaced
// by another file starts afresh; a look that finds the file locked waits for
// the next one.
void CommandListener::lookForChanges()
{
    if (m_folder.isEmpty())
        return;
    const QStringList found = QDir(m_folder).entryList({QStringLiteral("velmo.mdb")}, QDir::Files);
    if (found.isEmpty())
        return;
    const QString path = QDir(m_folder).filePath(found.first());
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    // Device and inode identify the file. Replacing it with another file makes this look fresh,
    // while writing in place does not.
    const QByteArray identity = QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino));
    const bool fresh = identity != m_dbIdentity;
    if (fresh) {
        // The connection name is made once and reused for every later reopen.
        if (m_dbConnection.isEmpty())
            m_dbConnection = QStringLiteral("station-watch-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        else
            QSqlDatabase::database(m_dbConnection, false).close();
        QSqlDatabase db = QSqlDatabase::contains(m_dbConnection) ? QSqlDatabase::database(m_dbConnection, false)
                                                                 : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_dbConnection);
        db.setDatabaseName(path);
        // Never wait for the program's lock: the look is made again later.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0;QSQLITE_OPEN_READONLY"));
        // A failed open leaves the identity unchanged, so the next look treats the file as fresh
        // again.
        if (!db.open())
            return;
        m_dbIdentity = identity;
        // Clearing the digests means this fresh look only sets baselines.
        m_digests.clear();
    }
    QSqlDatabase db = QSqlDatabase::database(m_dbConnection, false);
    {
        // Moves only when another connection committed: most looks end here.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next())
            return;
        const qint64 version = q.value(0).toLongLong();
        // When the file is unchanged and no other connection has committed, no table is scanned.
        if (!fresh && version == m_dataVersion)
            return;
        m_dataVersion = version;
    }
    for (const QString &table : kTables) {
        QCryptographicHash digest(QCryptographicHash::Sha1);
        {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(table))) {
                // Marks the scan as incomplete so the next look scans again instead of stopping at
                // the version check. This table's old digest stays in place.
                m_dataVersion = -1;
                continue;
            }
            const int columns = q.record().count();
            while (q.next()) {
                // Unit and record separators keep field boundaries in the digest. For example, the
                // rows ("a", "b") and ("ab", "") hash differently.
                for (int c = 0; c < columns; ++c) {
                    digest.addData(q.value(c).toString().toUtf8());
                    digest.addData(QByteArrayView("\x1f", 1));
                }
                digest.addData(QByteArrayView("\x1e", 1));
            }
            if (q.lastError().isValid()) {
                m_dataVersion = -1;
                continue;
            }
        }
        const QByteArray now = digest.result();
        const auto it = m_digests.constFind(table);
        // A change needs a non-fresh look, a stored digest and a different value. A table's first
        // successful scan only sets its baseline.
        const bool changedNow = !fresh && it != m_digests.constEnd() && it.value() != now;
        m_digests.insert(table, now);
        if (changedNow) {
            // The change is tagged with the block flag as it stands at this look.
            const Change change{table, m_status.blocked};
            m_changes << change;
            emit changed(change);
        }
    }
}

QStringList CommandListener::computers() const
{
    QStringList out;
    // Names are listed in order of first appearance, with no duplicates.
    for (const Command &c : m_commands)
        if (!out.contains(c.computer))
            out << c.computer;
    return out;
}

QStringList CommandListener::words(const QString &computer) const
{
    QStringList out;
    for (const Command &c : m_commands)
        if (c.computer == computer)
            out << c.word;
    return out;
}

bool CommandListener::waitForDatagrams(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_datagrams.size() < count && !deadline.hasExpired()) {
        // Waits up to 10 ms for data. Pending datagrams are then read directly as well as through
        // the signal.
        if (m_socket)
            m_socket->waitForReadyRead(10);
        QCoreApplication::processEvents();
        readPending();
    }
    // Every datagram counts, including probes and texts that fail to parse.
    return m_datagrams.size() >= count;
}

QByteArray CommandListener::statusRecord(bool report) const
{
    // With default status and computer "K1", the fields are "RAZE", "K1", "0,00", "0", "0", "0",
    // "Model-5".
    QStringList fields{QStringLiteral("RAZE"), m_computer, m_status.cash, m_status.checks,
                       m_status.cashier, m_status.blocked ? QStringLiteral("1") : QStringLiteral("0"),
                       m_status.model};
    // A reportResult of 1 adds "report=1" as the eighth field.
    if (report)
        fields << QStringLiteral("report=") + QString::number(m_status.reportResult);
    return cp1251::encode(fields.join(QChar(kFieldSeparator)));
}

QString CommandListener::statusLine() const
{
    const QStringList fields{QStringLiteral("RAZE"), m_computer, m_status.cash, m_status.checks,
                             m_status.cashier, m_status.blocked ? QStringLiteral("1") : QStringLiteral("0"),
                             m_status.model, QString()};
    return fields.join(QLatin1Char('|'));
}

bool CommandListener::parse(const QByteArray &datagram, Command *command)
{
    if (!datagram.startsWith(kPrefix) || datagram == kSpeedProbe)
        return false;
    QByteArray head = datagram.mid(kPrefix.size());
    QByteArray text;
    // The text is split off before the dash search, so a dash inside the message text does not
    // affect the split.
    const int sep = head.indexOf(kFieldSeparator);
    if (sep >= 0) {
        text = head.mid(sep + 1);
        head = head.left(sep);
    }
    // The name may hold "-"; the word follows the last one.
    const int dash = head.lastIndexOf('-');
    // A head with no dash, such as the prefix followed by "Stop", is rejected.
    if (dash < 0)
        return false;
    command->computer = cp1251::decode(head.left(dash));
    // After the prefix, "K-1-Stop" gives computer "K-1" and word "Stop".
    command->word = cp1251::decode(head.mid(dash + 1));
    command->text = cp1251::decode(text);
    command->datagram = datagram;
    return true;
}

void CommandListener::readPending()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket->receiveDatagram();
        handle(d.data(), d.senderAddress());
    }
}

void CommandListener::handle(const QByteArray &datagram, const QHostAddress &sender)
{
    // Every datagram is recorded, including probes and texts that fail to parse.
    m_datagrams << datagram;
    if (datagram == kSpeedProbe) {
        // The probe is answered whatever computer name this listener has.
        reply(kSpeedEcho, sender);
        return;
    }
    Command c;
    if (!parse(datagram, &c))
        return;
    m_commands << c;
    // Looking before acting tags earlier edits with the old block state.
    lookForChanges();
    // Commands for other computers are recorded and signalled, but not acted on.
    if (c.computer == m_computer) {
        if (c.word == QLatin1String("Stop"))
            setBlocked(true);
        else if (c.word == QLatin1String("Start"))
            setBlocked(false);
        else if (c.word == QLatin1String("Info"))
            reply(statusRecord(), sender);
        else if (isReport(c.word))
            reply(statusRecord(true), sender);
    }
    // The signal comes after the state change, so slots see the new block flag.
    emit received(c);
}

void CommandListener::reply(const QByteArray &bytes, const QHostAddress &to)
{
    // Only to the sender, which inside a test namespace is a local address.
    if (!m_socket || to.isNull())
        return;
    // Replies go to the command port + 1, not to the sender's source port.
    m_socket->writeDatagram(bytes, to, quint16(m_port + 1));
}

void CommandListener::pollFolder()
{
    if (m_folder.isEmpty())
        return;
    lookForChanges();
    const QDir dir(m_folder);
    const QStringList files = dir.entryList({QStringLiteral("*.nwr")}, QDir::Files);
    for (const QString &name : files) {
        const QString path = dir.filePath(name);
        // "_info.nwr" is matched regardless of case and is never removed here.
        if (name.compare(QLatin1String("_info.nwr"), Qt::CaseInsensitive) == 0) {
            // Answered once: the panel reads the line and deletes the file.
            if (QFileInfo(path).size() != 0)
                continue;
            // The file is written only while it is empty. A file already answered is skipped on
            // every later poll until the panel deletes it.
            QFile f(path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(cp1251::encode(statusLine() + QStringLiteral("\r\n")));
            continue;
        }
        Command c;
        c.computer = m_computer;
        // The word is the file name exactly as found, in its original case.
        c.word = name;
        m_commands << c;
        // The file is removed before acting, so a later poll does not take it again.
        QFile::remove(path);
        // Windows names ignore case; a name it does not know does nothing.
        const QString known = kCommandFiles.value(kCommandFiles.indexOf(name.toLower()));
        if (known == QLatin1String("_stop.nwr"))
            setBlocked(true);
        else if (known == QLatin1String("_start.nwr"))
            setBlocked(false);
        // Every removed file is signalled, known or not.
        emit received(c);
    }
}

} // namespace station
