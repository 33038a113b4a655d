/*
 * Wraps a QUdpSocket that ensureOpen creates on first use, bound to any IPv4 address on a port the
 * system picks. setActive(false) drops the socket, and the next send opens a new one. Both senders
 * compare the bytes written with the datagram's size and throw Error on any shortfall.
 */
#include "UdpClient.h"

#include "Error.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <sys/socket.h>

UdpClient::UdpClient() = default;
UdpClient::~UdpClient() = default;

void UdpClient::setActive(bool active)
{
    if (active)
        ensureOpen();
    else
        m_socket.reset();
}

bool UdpClient::active() const
{
    return m_socket != nullptr;
}

void UdpClient::ensureOpen()
{
    if (m_socket)
        return;
    auto socket = std::make_unique<QUdpSocket>();
    // If the bind fails, the throw comes before m_socket is set, so active() stays false and the
    // next call tries again.
    if (!socket->bind(QHostAddress::AnyIPv4, 0))
        throw Error(QStringLiteral("Socket Error # %1: %2").arg(int(socket->error())).arg(socket->errorString()));
    m_socket = std::move(socket);
}

static void setBroadcastOption(QUdpSocket &socket, bool on)
{
    const int value = on ? 1 : 0;
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &value, sizeof value);
}

void UdpClient::broadcast(const QByteArray &datagram, quint16 port)
{
    ensureOpen();
    setBroadcastOption(*m_socket, true);
    const qint64 sent = m_socket->writeDatagram(datagram, QHostAddress::Broadcast, port);
    // The client's own setting is restored before the size check, so it holds even when the send
    // failed.
    setBroadcastOption(*m_socket, m_broadcastEnabled);
    if (sent != datagram.size())
        throw Error(QStringLiteral("Socket Error # %1: %2").arg(int(m_socket->error())).arg(m_socket->errorString()));
}

void UdpClient::send(const QString &host, quint16 port, const QByteArray &datagram)
{
    ensureOpen();
    QHostAddress address;
    // A literal address is used as it is; otherwise a blocking name lookup runs and its first
    // address is taken.
    if (!address.setAddress(host)) {
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.addresses().isEmpty())
            throw Error(QStringLiteral("Host not found: %1").arg(host));
        address = info.addresses().first();
    }
    setBroadcastOption(*m_socket, m_broadcastEnabled);
    const qint64 sent = m_socket->writeDatagram(datagram, address, port);
    if (sent != datagram.size())
        throw Error(QStringLiteral("Socket Error # %1: %2").arg(int(m_socket->error())).arg(m_socket->errorString()));
}
