/*
 * Builds handheld-terminal request datagrams and exchanges them with a terminal server over UDP.
 * One socket, bound to the reply port, collects incoming datagrams, and a second socket on a
 * system-chosen port of the same address sends. read() is connected to readyRead and appends each
 * datagram to the reply list, so replies pile up only while an event loop runs. waitForReplies and
 * listenFor run that loop until their deadlines. The list keeps growing across requests until
 * clear() empties it.
 */
#include "Terminal.h"

#include "CodePage.h"
#include "Error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

#include <sys/socket.h>

namespace terminal {

QByteArray request(const QString &name, const QString &command, const QString &argument, const QString &first)
{
    // The lead goes out as raw bytes and only the text after it is encoded. For example, first
    // "1", name "A", command "cod" and argument "12" give "T01" followed by the encoded
    // "1|A|cod|12".
    return kLead + cp1251::encode(first + QLatin1Char('|') + name + QLatin1Char('|') + command + QLatin1Char('|') + argument);
}

HandheldTerminal::HandheldTerminal(const QHostAddress &address, QObject *parent)
    : QObject(parent)
    , m_listener(new QUdpSocket(this))
    , m_sender(new QUdpSocket(this))
{
    // Without shared-address flags, a second binding of the same address and port fails here and
    // the constructor throws.
    if (!m_listener->bind(address, kReplyPort, QAbstractSocket::DontShareAddress))
        throw Error(QStringLiteral("Cannot listen on %1:%2: %3")
                        .arg(address.toString()).arg(kReplyPort).arg(m_listener->errorString()));
    // Port 0 lets the system choose a free port, so requests never leave from the reply port.
    if (!m_sender->bind(address, 0))
        throw Error(QStringLiteral("Cannot bind a sending socket on %1: %2")
                        .arg(address.toString(), m_sender->errorString()));
    // A whole tick's replies may come while the caller is busy: a roomy
    // buffer keeps them (root may pass the system's limit).
    const int bytes = 8 << 20;
    const int fd = int(m_listener->socketDescriptor());
    // When the forced size is refused, the plain request still asks for 8 MiB, and the system caps
    // it at its limit.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    // Replies reach m_replies only when the event loop delivers readyRead.
    connect(m_listener, &QUdpSocket::readyRead, this, &HandheldTerminal::read);
}

HandheldTerminal::~HandheldTerminal() = default;

void HandheldTerminal::send(const QByteArray &datagram, const QString &server)
{
    const qint64 sent = m_sender->writeDatagram(datagram, QHostAddress(server), kServerPort);
    // A short write, or -1 on failure, throws Error with the socket's message.
    if (sent != datagram.size())
        throw Error(QStringLiteral("Cannot send to %1:%2: %3").arg(server).arg(kServerPort).arg(m_sender->errorString()));
}

void HandheldTerminal::ask(const QString &name, const QString &command, const QString &argument, const QString &server)
{
    // The first field is left at its default "1".
    send(request(name, command, argument), server);
}

void HandheldTerminal::read()
{
    // Drains every queued datagram in one call, because one readyRead may stand for several.
    while (m_listener->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_listener->receiveDatagram();
        // An invalid datagram ends this drain, and anything still queued waits for the next
        // readyRead.
        if (!datagram.isValid())
            break;
        // The text is read as UTF-8 even though requests go out in Windows-1251, so the raw bytes
        // are kept alongside it.
        Reply reply{datagram.senderAddress(), datagram.data(), QString::fromUtf8(datagram.data())};
        m_replies.append(reply);
        emit replyReceived(reply.text);
    }
}

bool HandheldTerminal::waitForReplies(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Counts every stored reply since the last clear(). With two already stored, waitForReplies(1)
    // returns true without running the loop. A negative timeout never expires.
    while (m_replies.size() < count && !deadline.hasExpired()) {
        // Handles events for up to 20 ms, then sleeps 1 ms so the loop does not spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (m_replies.size() < count)
            QThread::msleep(1);
    }
    return m_replies.size() >= count;
}

void HandheldTerminal::listenFor(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    // Always runs for the whole span, however many replies arrive.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
}

QStringList HandheldTerminal::replyTexts() const
{
    QStringList out;
    // Texts come out in arrival order.
    for (const Reply &r : m_replies)
        out << r.text;
    return out;
}

} // namespace terminal
