#include "CommandListener.h"

#include "CodePage.h"
#include "Error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

namespace station {
namespace {

const QByteArray kPrefix = QByteArrayLiteral("Lumidar-");
const QByteArray kSpeedProbe = QByteArrayLiteral("Lumidar-Conect");
const QByteArray kSpeedEcho = QByteArrayLiteral("RAZE Lumidar-Conect");
constexpr char kFieldSeparator = 8;

} // namespace

CommandListener::CommandListener(const QString &computer, QObject *parent)
    : QObject(parent)
    , m_computer(computer)
{
}

CommandListener::~CommandListener() = default;

void CommandListener::listen(quint16 port)
{
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        const QString why = socket->errorString();
        delete socket;
        throw Error(QStringLiteral("Cannot listen on UDP port %1: %2").arg(port).arg(why));
    }
    delete m_socket;
    m_socket = socket;
    m_port = port;
    connect(m_socket, &QUdpSocket::readyRead, this, &CommandListener::readPending);
}

void CommandListener::watchFolder(const QString &folder)
{
    m_folder = folder;
    if (!m_folderTimer) {
        m_folderTimer = new QTimer(this);
        m_folderTimer->setInterval(50);
        connect(m_folderTimer, &QTimer::timeout, this, &CommandListener::pollFolder);
    }
    m_folderTimer->start();
}

QStringList CommandListener::computers() const
{
    QStringList out;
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
        if (m_socket)
            m_socket->waitForReadyRead(10);
        QCoreApplication::processEvents();
        readPending();
    }
    return m_datagrams.size() >= count;
}

QByteArray CommandListener::statusRecord() const
{
    const QStringList fields{QStringLiteral("RAZE"), m_computer, m_status.cash, m_status.checks,
                             m_status.cashier, m_status.blocked ? QStringLiteral("1") : QStringLiteral("0"),
                             m_status.model};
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
    const int sep = head.indexOf(kFieldSeparator);
    if (sep >= 0) {
        text = head.mid(sep + 1);
        head = head.left(sep);
    }
    // The name may hold "-"; the word follows the last one.
    const int dash = head.lastIndexOf('-');
    if (dash < 0)
        return false;
    command->computer = cp1251::decode(head.left(dash));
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
    m_datagrams << datagram;
    if (datagram == kSpeedProbe) {
        reply(kSpeedEcho, sender);
        return;
    }
    Command c;
    if (!parse(datagram, &c))
        return;
    m_commands << c;
    if (c.computer == m_computer) {
        if (c.word == QLatin1String("Stop"))
            m_status.blocked = true;
        else if (c.word == QLatin1String("Start"))
            m_status.blocked = false;
        else if (c.word == QLatin1String("Info"))
            reply(statusRecord(), sender);
    }
    emit received(c);
}

void CommandListener::reply(const QByteArray &bytes, const QHostAddress &to)
{
    // Only to the sender, which inside a test namespace is a local address.
    if (!m_socket || to.isNull())
        return;
    m_socket->writeDatagram(bytes, to, quint16(m_port + 1));
}

void CommandListener::pollFolder()
{
    if (m_folder.isEmpty())
        return;
    const QDir dir(m_folder);
    const QStringList files = dir.entryList({QStringLiteral("*.nwr")}, QDir::Files);
    for (const QString &name : files) {
        const QString path = dir.filePath(name);
        if (name.compare(QLatin1String("_info.nwr"), Qt::CaseInsensitive) == 0) {
            // Answered once: the panel reads the line and deletes the file.
            if (QFileInfo(path).size() != 0)
                continue;
            QFile f(path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(cp1251::encode(statusLine() + QStringLiteral("\r\n")));
            continue;
        }
        Command c;
        c.computer = m_computer;
        c.word = name;
        m_commands << c;
        if (name.compare(QLatin1String("_stop.nwr"), Qt::CaseInsensitive) == 0)
            m_status.blocked = true;
        else if (name.compare(QLatin1String("_start.nwr"), Qt::CaseInsensitive) == 0)
            m_status.blocked = false;
        QFile::remove(path);
        emit received(c);
    }
}

} // namespace station
