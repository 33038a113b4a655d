#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QUdpSocket;

// A handheld terminal: it sends "cod" (price of an item by code or barcode)
// and "doc" (an order, "code-count;" per item) to the terminal server's port
// 1245 and takes the replies that come back on port 1254.
namespace terminal {

constexpr quint16 kServerPort = 1245;
constexpr quint16 kReplyPort = 1254;

// What the terminal puts before its text; the server skips it.
inline const QByteArray kLead = QByteArrayLiteral("T01");

// The request datagram: the lead, then first|name|command|argument in
// Windows-1251.
QByteArray request(const QString &name, const QString &command, const QString &argument,
                   const QString &first = QStringLiteral("1"));

struct Reply {
    QHostAddress from;
    QByteArray bytes; // as received
    QString text;     // bytes read as UTF-8
};

class HandheldTerminal : public QObject {
    Q_OBJECT
public:
    // Listens on address:1254 and sends from another port of the same
    // address. Raises Error when either socket cannot be bound.
    explicit HandheldTerminal(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost),
                              QObject *parent = nullptr);
    ~HandheldTerminal() override;

    void send(const QByteArray &datagram, const QString &server = QStringLiteral("127.0.0.1"));
    void ask(const QString &name, const QString &command, const QString &argument,
             const QString &server = QStringLiteral("127.0.0.1"));

    // Runs the event loop until count replies have come in all, or the time
    // is up; true when they came.
    bool waitForReplies(int count, int timeoutMs = 5000);
    // Runs the event loop for a while and gives what came meanwhile.
    void listenFor(int milliseconds);

    const QList<Reply> &replies() const { return m_replies; }
    QStringList replyTexts() const;
    void clear() { m_replies.clear(); }

signals:
    void replyReceived(const QString &text);

private:
    void read();

    QUdpSocket *m_listener = nullptr;
    QUdpSocket *m_sender = nullptr;
    QList<Reply> m_replies;
};

} // namespace terminal
