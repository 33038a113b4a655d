// The control channel: the UDP endpoints, the kept reply, the control mode,
// the share probe, command files and command sends.
#include "TWork.h"

#include "CodePage.h"
#include "Error.h"
#include "ErrorBox.h"
#include "Files.h"
#include "GetField.h"
#include "KeptFiles.h"
#include "MessageBox.h"
#include "ScreenCursor.h"
#include "Seams.h"
#include "Workstation.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QUdpSocket>
#include <sys/socket.h>

namespace {

constexpr qint64 kDatagramLimit = 512;
const QString kSpeedEcho = QStringLiteral("RAZE Lumidar-Conect");

} // namespace

void TWork::Timer1Timer()
{
    // Stopped first: the opening happens once, whatever fails below, and no
    // box it shows may let it fire again.
    Timer1->stop();

    IdUDPClient1.setActive(true);
    IdUDPClient1.setBroadcastEnabled(true);

    int replyPort = 0;
    bool portKnown = true;
    try {
        replyPort = CommandPort() + 1;
    } catch (const Error &e) {
        // No port, no listener for this run; the scan still builds the tree.
        portKnown = false;
        errorbox::show(e);
    }

    if (portKnown) {
        // Not shared: a second program on the reply port must make this fail.
        const bool bound = IdUDPServer1->bind(QHostAddress::AnyIPv4, CommandPortOnWire(replyPort), QAbstractSocket::DontShareAddress);
        if (bound) {
            const int on = 1;
            ::setsockopt(int(IdUDPServer1->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        } else {
            seams::messageBox(this, QStringLiteral("Канал связи занят, запущена программа использующая тот же порт!"),
                              QStringLiteral("Lumidar"), mb::OK | mb::ICONWARNING);
        }
    }

    // Told once: without a folder to keep them the manual list and the
    // watched goods.txt have nowhere to live.
    if (!files::canKeepFiles(m_programDir))
        seams::messageBox(this,
                          QStringLiteral("Панели негде хранить свои файлы: папка программы %1 и папка %2 закрыты для "
                                         "записи, список компьютеров не будет сохранён.")
                              .arg(QDir::cleanPath(m_programDir), files::stateFolder()),
                          QStringLiteral("Lumidar"), mb::OK | mb::ICONWARNING);

    UpdKClick();
}

void TWork::readPendingDatagrams()
{
    // While the read handler is inside a box, further datagrams wait in the
    // socket's queue: readyRead is not emitted again before this returns, and
    // the loop below then takes them.
    while (IdUDPServer1->hasPendingDatagrams()) {
        const qint64 size = IdUDPServer1->pendingDatagramSize();
        if (size > kDatagramLimit) {
            IdUDPServer1->readDatagram(nullptr, 0); // over the buffer: discarded
            continue;
        }
        const QNetworkDatagram datagram = IdUDPServer1->receiveDatagram(kDatagramLimit);
        errorbox::guard([this, &datagram] { IdUDPServer1UDPRead(datagram.data()); });
    }
}

void TWork::IdUDPServer1UDPRead(const QByteArray &data)
{
    LastReply = cp1251::decode(data);

    const QString separator(QChar(8));
    if (LastReply.contains(QStringLiteral("RAZE") + separator)) {
        const QString result = GetField(LastReply, separator, 8);
        const QString device = GetField(LastReply, separator, 7);
        QString text, caption;
        if (result == QLatin1String("report=0")) {
            text = QStringLiteral("Отчёт на аппарате: ") + device + QStringLiteral(" успешно выведен!");
            caption = QStringLiteral("Печать отчёта");
        } else if (result == QLatin1String("report=1")) {
            text = QStringLiteral("В аппарате: ") + device + QStringLiteral(" закончилась чековая лента, вставьте новую и повторите попытку!");
            caption = QStringLiteral("Печать отчёта");
        } else if (result == QLatin1String("report=2")) {
            text = QStringLiteral("В аппарате: ") + device + QStringLiteral(" не открыта смена!");
            caption = QStringLiteral("Ошибка печати Z-отчёта");
        }
        if (!caption.isEmpty()) {
            seams::messageBox(this, text, caption, mb::OK | mb::ICONINFORMATION);
            screen::setCursor(Qt::ArrowCursor);
        }
        return;
    }
    if (LastReply == kSpeedEcho)
        return;
    LastReply.clear();
}

void TWork::N1Click()
{
    const bool mark = !N1->isChecked();
    N1->setChecked(mark);
    if (mark)
        Socket1->setChecked(false);
    ApplyControlMode();
}

void TWork::Socket1Click()
{
    const bool mark = !Socket1->isChecked();
    Socket1->setChecked(mark);
    if (mark)
        N1->setChecked(false);
    ApplyControlMode();
}

void TWork::ApplyControlMode()
{
    const bool udp = !ControlMode();
    Label15->setVisible(udp);
    Edit3->setVisible(udp);
    Button2->setVisible(udp);
    Shape4->setVisible(udp);
    mnKomp->menuAction()->setVisible(udp);
    OpredSk->setVisible(udp);
}

bool TWork::ControlMode() const
{
    return N1->isChecked();
}

int TWork::TimeOut() const
{
    return SpinEdit1->value();
}

int TWork::CommandPort() const
{
    // A plain decimal conversion: digits with an optional sign, nothing else.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = Edit1->text();
    bool ok = false;
    const int port = decimal.match(text).hasMatch() ? text.toInt(&ok, 10) : 0;
    if (!ok)
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return port;
}

int TWork::ProbeShare(const QString &host)
{
    // Away first, so the share is read afresh even when it was probed last.
    try {
        FileListBox2.setDirectory(QStringLiteral("/"));
    } catch (const Error &) {
    }
    FileListBox2.setDirectory(ShareFolder(host));
    return FileListBox2.count();
}

QString TWork::ShareFolder(const QString &host)
{
    return QStringLiteral("\\\\") + host + QStringLiteral("\\velmo\\");
}

void TWork::SendCommand(const QString &computer, const QString &text)
{
    const quint16 port = CommandPortOnWire(CommandPort());
    IdUDPClient1.broadcast(cp1251::encode(QStringLiteral("Lumidar-") + computer + text), port);
}

void TWork::WriteCommandFile(const QString &computer, const QString &fileName)
{
    const QString path = files::nativePath(ShareFolder(computer) + fileName);
    QByteArray content;
    for (const QString &line : std::as_const(cmndF))
        content += cp1251::encode(line) + "\r\n";
    cmndF.clear();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}
