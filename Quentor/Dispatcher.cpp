#include "TForm1.h"

#include "CodePage.h"
#include "GetField.h"

#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QUdpSocket>

namespace {

const QString kSeparator = QStringLiteral("|");
const QString kCod = QStringLiteral("cod");
const QString kDoc = QStringLiteral("doc");

// Datagrams taken in one pass of the message loop; the rest wait for the
// next pass, so a flood cannot starve the dispatcher and the tray menu.
constexpr int kReadsPerPass = 1000;

// One entry of the terminal table of section "Quentor".
struct Terminal {
    bool registered = false;
    QString warehouse; // "Склад" + i
    QString folder;    // "Папка" + i
    QString firm;      // "Фирма" + i
    QString reg;       // "ККМ" + i
    QString user;      // "User" + i
};

// The first "Имя" + i equal to the name counts; later ones are never looked at.
Terminal LookupTerminal(const TForm1 &form, const QString &name, bool forOrder)
{
    Terminal t;
    const settings::TerminalSettings s = form.Settings();
    const int count = s.count();
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if (s.terminal(i) == name) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return t;
    t.warehouse = s.warehouse(found);
    t.folder = s.folder(found);
    if (forOrder) {
        t.firm = s.firm(found);
        t.reg = s.cashRegister(found);
        t.user = s.user(found);
    }
    t.registered = !t.warehouse.isEmpty();
    return t;
}

bool nothingMade(const QString &result)
{
    return result.isEmpty() || result == QLatin1String("0");
}

} // namespace

void TForm1::readDatagrams()
{
    for (int n = 0; n < kReadsPerPass && UDPServer->hasPendingDatagrams(); ++n) {
        const qint64 size = qBound(qint64(0), UDPServer->pendingDatagramSize(), qint64(kBufferSize));
        const QNetworkDatagram datagram = UDPServer->receiveDatagram(size);
        if (!datagram.isValid())
            break;
        UDPServerUDPRead(datagram.data(), datagram.senderAddress().toString());
    }
}

void TForm1::UDPServerUDPRead(const QByteArray &data, const QString &peerAddress)
{
    if (data.isEmpty())
        return;
    // The first three bytes carry nothing the server reads.
    list.append(peerAddress + kSeparator + cp1251::decode(data.mid(3)));
}

void TForm1::Timer2Timer()
{
    // A message-loop call inside a tick lets the timer fire again.
    if (m_dispatching)
        return;
    m_dispatching = true;
    // A close that came during the tick takes effect once the request then
    // in hand was answered; the entries after it are not taken.
    const auto done = qScopeGuard([this] {
        m_dispatching = false;
        if (m_closePending) {
            m_closePending = false;
            close();
        }
    });

    // Entries that arrive during the tick wait for the next one.
    const int count = int(list.size());
    for (int n = 0; n < count && !list.isEmpty() && !Closed && !m_closePending; ++n) {
        const QString entry = list.constFirst();
        // Removed also when handling it failed; the failure then ends the
        // tick and reaches the error box.
        const auto remove = qScopeGuard([this] {
            if (!list.isEmpty())
                list.removeFirst();
        });
        HandleRequest(entry);
    }
}

void TForm1::HandleRequest(const QString &entry)
{
    const QString sender = GetField(entry, kSeparator, 1);
    const QString name = GetField(entry, kSeparator, 3);
    const QString command = GetField(entry, kSeparator, 4);
    const QString argument = GetField(entry, kSeparator, 5);

    QString reply;
    bool registered = true;
    if (command == kCod) {
        const Terminal t = LookupTerminal(*this, name, false);
        registered = t.registered;
        if (registered) {
            QString result;
            switch (Settings().backEnd()) {
            case settings::TerminalBackEnd::OneC8:
                result = V1C.get(QStringLiteral("VelmoDovlen"))
                             .call(QStringLiteral("GetGoods"), {t.warehouse, argument})
                             .toText();
                break;
            case settings::TerminalBackEnd::StationDatabase:
                result = GetGoodsDb(t.folder, argument);
                break;
            default:
                break;
            }
            reply = nothingMade(result) ? QStringLiteral("cod=0") : ReplaceAll(result, QStringLiteral(","), QStringLiteral("."));
        }
    } else if (command == kDoc) {
        const Terminal t = LookupTerminal(*this, name, true);
        registered = t.registered;
        if (registered) {
            QString result;
            QString made;
            switch (Settings().backEnd()) {
            case settings::TerminalBackEnd::OneC8:
                result = V1C.get(QStringLiteral("VelmoDovlen"))
                             .call(QStringLiteral("SetDoc"), {t.firm, t.warehouse, t.reg, argument})
                             .toText();
                made = QStringLiteral("doc=создан документ в 1С №");
                break;
            case settings::TerminalBackEnd::StationDatabase:
                result = SetDocDb(t.folder, t.reg, argument, name, t.user);
                made = QStringLiteral("doc=создан документ в Velmo Dovlen №");
                break;
            default:
                break;
            }
            reply = nothingMade(result) ? QStringLiteral("doc=0") : made + result + QLatin1Char(';');
        }
    }

    if (Closed)
        return;
    if (!registered) {
        // Noted in the monitor only; the log file gets it with the next save.
        AddMonitorLine(QStringLiteral("no device reg - ") + name);
        return;
    }
    if (reply.isEmpty())
        return;
    SendReply(reply, sender);
    AddMonitorLine(QStringLiteral("input: ") + entry);
    AddMonitorLine(QStringLiteral("output: ") + sender + QLatin1Char(':') + reply);
    if (LogOn)
        SaveLog();
}

void TForm1::SendReply(const QString &reply, const QString &ip)
{
    // The reply is a text of the system code page, sent as UTF-8.
    const QString ansi = cp1251::decode(cp1251::encode(reply));
    UDPClient.send(ip, kReplyPort, ansi.toUtf8());
}
