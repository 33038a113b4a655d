#include "TForm1.h"

#include "ErrorBox.h"
#include "MonitorMemo.h"
#include "RegIni.h"
#include "Tray.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

static void initQuentorResources()
{
    Q_INIT_RESOURCE(quentor);
}

const QString TForm1::kTitle = QStringLiteral("Velmo Server Terminal");

namespace {

// Each handler runs behind the default error box.
template <typename Handler>
auto guarded(Handler handler)
{
    return [handler] { errorbox::guard(handler); };
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    initQuentorResources();
    setObjectName(QStringLiteral("Form1"));

    // The listener is active in the form resource: it opens while the form
    // is being created, so requests are taken from the first moment.
    UDPServer = new QUdpSocket(this);
    UDPServer->setObjectName(QStringLiteral("UDPServer"));
    if (!UDPServer->bind(QHostAddress::AnyIPv4, kRequestPort, QAbstractSocket::DontShareAddress)) {
        const QString why = UDPServer->error() == QAbstractSocket::AddressInUseError
            ? QStringLiteral("Could not bind socket. Address and port are already in use.")
            : QStringLiteral("Could not bind socket. %1").arg(UDPServer->errorString());
        throw Error(why);
    }
    connect(UDPServer, &QUdpSocket::readyRead, this, guarded([this] { readDatagrams(); }));
    UDPClient.setBufferSize(kBufferSize);

    Memo1 = new MonitorMemo(this);
    Memo1->installEventFilter(this); // KeyPreview
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    // The dispatcher goes on answering, tick by tick, while a box it opened
    // is up: the box opens after the tick.
    connect(Timer2, &QTimer::timeout, this, [this] { errorbox::guardLater([this] { Timer2Timer(); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(QStringLiteral("Настройки..."));
    N1->setObjectName(QStringLiteral("N1"));
    N3 = PopupMenu1->addAction(QStringLiteral("Мониторинг..."));
    N3->setObjectName(QStringLiteral("N3"));
    N2 = PopupMenu1->addAction(QStringLiteral("Выход"));
    N2->setObjectName(QStringLiteral("N2"));
    PopupMenu1->setDefaultAction(N1);
    connect(N1, &QAction::triggered, this, guarded([this] { N1Click(); }));
    connect(N3, &QAction::triggered, this, guarded([this] { N3Click(); }));
    connect(N2, &QAction::triggered, this, guarded([this] { N2Click(); }));

    ImageList1 = {QStringLiteral("TerminalStarting"), QStringLiteral("TerminalReady")};
    CoolTrayIcon1 = new CoolTrayIcon(this);
    CoolTrayIcon1->setObjectName(QStringLiteral("CoolTrayIcon1"));
    CoolTrayIcon1->setIconList(ImageList1);
    CoolTrayIcon1->setIconIndex(0);
    CoolTrayIcon1->setHint(kTitle);
    CoolTrayIcon1->setPopupMenu(PopupMenu1);
    CoolTrayIcon1->setIconVisible(true);

    resize(398, 282);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Timer1->start();
    Timer2->start();

    // A failure that repeats while its box is open shows in the monitor.
    errorbox::setRepeatHandler([this](const QString &text) {
        if (!Closed)
            AddMonitorLine(text);
    });

    // A failure in OnCreate shows the error box; the form exists all the same.
    errorbox::guard([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    errorbox::setRepeatHandler({});
}

void TForm1::FormCreate()
{
    setWindowTitle(kTitle);
    RegIni = std::make_unique<::RegIni>(QStringLiteral("Software\\Tarnel\\Velmo"));
    LogOn = Settings().log();
    const QString log = LogFileName();
    if (QFileInfo(log).isFile())
        Memo1->loadFromFile(log);
    list.clear();
    AddMonitorLine(QStringLiteral("start"));
}

void TForm1::FormKeyDown(int key)
{
    if (key == Qt::Key_Escape)
        hide();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        errorbox::guard([this, key] { FormKeyDown(key); });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    errorbox::guard([this, key] { FormKeyDown(key); });
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_dispatching && !Closed) {
        // A close inside a tick's message-loop call waits until the request
        // in hand is answered: an order stored gets its reply, and the
        // terminal does not send it again.
        m_closePending = true;
        event->ignore();
        return;
    }
    if (!Closed)
        errorbox::guard([this] { FormClose(); });
    event->accept();
    emit closed();
}

void TForm1::FormClose()
{
    Closed = true;
    Timer1->stop();
    Timer2->stop();
    UDPClient.setActive(false);
    UDPServer->close();
    AddMonitorLine(QStringLiteral("stop"));
    if (LogOn)
        SaveLog();
}

QString TForm1::trayHint() const
{
    return CoolTrayIcon1->hint();
}

int TForm1::trayImage() const
{
    return CoolTrayIcon1->iconIndex();
}

bool TForm1::listening() const
{
    return UDPServer->state() == QAbstractSocket::BoundState;
}
