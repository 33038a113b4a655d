#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QUdpSocket;

// TIdUDPClient: sends datagrams and never reads. The socket opens on first
// use; the broadcast option is on for a broadcast datagram and then set back
// to the client's own setting. A failed send raises Error.
class UdpClient {
public:
    UdpClient();
    ~UdpClient();

    void setActive(bool active);
    bool active() const;
    void setBroadcastEnabled(bool enabled) { m_broadcastEnabled = enabled; }
    bool broadcastEnabled() const { return m_broadcastEnabled; }
    void setBufferSize(int size) { m_bufferSize = size; }

    // To 255.255.255.255 on the port.
    void broadcast(const QByteArray &datagram, quint16 port);
    // To a dotted address or a name.
    void send(const QString &host, quint16 port, const QByteArray &datagram);

private:
    void ensureOpen();

    std::unique_ptr<QUdpSocket> m_socket;
    bool m_broadcastEnabled = false;
    int m_bufferSize = 8192;
};
