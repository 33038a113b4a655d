// The panel's control channel, in the test's own network namespace: the
// opening of the UDP endpoints, the read handler that keeps the last answer,
// the control mode, the port conversion, sends, command files and the share
// probe.

#include "CodePage.h"
#include "Error.h"
#include "ErrorBox.h"
#include "Files.h"
#include "NetEnum.h"
#include "PanelWorld.h"
#include "ScreenCursor.h"
#include "StationFolder.h"
#include "Workstation.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QtTest>

namespace {

constexpr quint16 kReplyPortOnWire = 14545; // 80081 on the wire
// Byte 8 separates the fields of status records and of command texts, as in sendCommand's "-MSG"
// text.
const QByteArray kSep("\x08");

// A status record: the "RAZE" mark, the workstation name, four values, and the device model last.
// The report boxes quote the model, and a "report=" field goes after it.
QByteArray statusRecord(const QByteArray &model = "Model-5")
{
    return QByteArrayList{"RAZE", "KASSA1", "1500,00", "12", "0", "1", model}.join(kSep);
}

} // namespace

class TestPanelChannel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keptReply_data();
    void keptReply();
    void boxHoldsBackTheNextDatagram();
    void openingBindsTheReplyPortAndScans_data();
    void openingBindsTheReplyPortAndScans();
    void replyPortTaken_data();
    void replyPortTaken();
    void openingWithAPortThatIsNoNumber();
    void controlMode_data();
    void controlMode();
    void commandPort_data();
    void commandPort();
    void sendCommand();
    void commandFile_data();
    void commandFile();
    void probeShare_data();
    void probeShare();
    void probeReadsAfresh();

private:
    // Sends bytes to the panel's reply port and lets the panel take them.
    void deliver(const QByteArray &bytes);

    std::unique_ptr<PanelWorld> world;
    std::unique_ptr<TWork> panel;
    QUdpSocket sender;
};

void TestPanelChannel::initTestCase()
{
    requireIsolatedNetwork();
}

void TestPanelChannel::init()
{
    // Cleared before the world exists, so boxes from building it are counted.
    errorbox::clearShown();
    world = std::make_unique<PanelWorld>();
    // The browser knows only KASSA1, so a scan puts that one computer in the tree even when no
    // station was added.
    wnet::setBrowser(std::make_shared<wnet::FixedBrowser>(QStringList{QStringLiteral("KASSA1")}));
    panel = world->makePanel();
    panel->UpdatAuty->stop();
    panel->SpinEdit1->setValue(1);
}

void TestPanelChannel::cleanup()
{
    panel.reset();
    world.reset();
    // An empty browser, so the next test does not inherit KASSA1.
    wnet::setBrowser(std::make_shared<wnet::FixedBrowser>(QStringList{}));
}

void TestPanelChannel::deliver(const QByteArray &bytes)
{
    // The whole datagram must go out in one write.
    QCOMPARE(sender.writeDatagram(bytes, QHostAddress::LocalHost, kReplyPortOnWire), qint64(bytes.size()));
    // Loopback queues it at once; the panel takes it at its next pass.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->IdUDPServer1->hasPendingDatagrams(), 2000);
    QCoreApplication::processEvents();
}

void TestPanelChannel::keptReply_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("kept"); // "=" the datagram itself, "<" what was kept before
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("boxCaption");

    const QByteArray status = statusRecord();
    QTest::newRow("status record") << status << "=" << "" << "";
    // The report result is its own field after the model; only the exact texts report=0, 1 and 2
    // raise a box.
    QTest::newRow("report=0") << status + kSep + "report=0" << "="
                              << "Отчёт на аппарате: Model-5 успешно выведен!" << "Печать отчёта";
    QTest::newRow("report=1") << status + kSep + "report=1" << "="
                              << "В аппарате: Model-5 закончилась чековая лента, вставьте новую и повторите попытку!"
                              << "Печать отчёта";
    // The device name keeps its blanks: the box shows two spaces on each side of it, one from the
    // text and one from the name.
    QTest::newRow("report=2, device in 1251 kept untrimmed")
        << statusRecord(cp1251::encode(QStringLiteral(" ФР-01 "))) + kSep + "report=2" << "="
        << "В аппарате:  ФР-01  не открыта смена!" << "Ошибка печати Z-отчёта";
    QTest::newRow("other report text") << status + kSep + "report=3" << "=" << "" << "";
    // The field name is matched case-sensitively, so "Report=0" gives no box.
    QTest::newRow("report result in another case") << status + kSep + "Report=0" << "=" << "" << "";
    QTest::newRow("record after other bytes") << "xx" + status << "=" << "" << "";
    QTest::newRow("record mark without fields") << QByteArray("RAZE\x08") << "=" << "" << "";
    // Without the byte 8 after RAZE this is no record; the kept reply is emptied, as the "" in the
    // kept column says.
    QTest::newRow("RAZE without the byte 8") << QByteArray("RAZE KASSA1") << "" << "" << "";
    // The echo must match exactly; a trailing blank or lower case turns it into other text.
    QTest::newRow("echo") << QByteArray("RAZE Lumidar-Conect") << "=" << "" << "";
    QTest::newRow("echo with a trailing blank") << QByteArray("RAZE Lumidar-Conect ") << "" << "" << "";
    QTest::newRow("echo in lower case") << QByteArray("raze lumidar-conect") << "" << "" << "";
    QTest::newRow("any other text") << QByteArray("Lumidar-KASSA1-Info") << "" << "" << "";
    // 512 bytes is the largest datagram taken. One byte more, and the kept reply stays as it was
    // before.
    QTest::newRow("512 bytes still taken") << status + QByteArray(512 - status.size(), 'x') << "=" << "" << "";
    QTest::newRow("513 bytes never delivered") << status + QByteArray(513 - status.size(), 'x') << "<" << "" << "";
}

void TestPanelChannel::keptReply()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, kept);
    QFETCH(QString, boxText);
    QFETCH(QString, boxCaption);

    world->openChannel(panel.get());
    // An earlier value unlike any row's outcome, so both "kept as before" and "emptied" are
    // visible.
    const QString before = QStringLiteral("RAZE\x08KASSA9\x08кept");
    panel->LastReply = before;
    // Rows without a box expect the wait cursor left alone; a box turns it back into an arrow.
    screen::setCursor(Qt::WaitCursor);
    // Records from opening the channel are dropped, so only this datagram's boxes are counted.
    world->env().clearRecords();

    deliver(datagram);

    // "=" stands for the datagram decoded from 1251, "<" for the earlier value, and any other text
    // for itself. A "" in the kept column therefore expects the kept reply emptied.
    const QString expected = kept == QLatin1String("=") ? cp1251::decode(datagram) : kept == QLatin1String("<") ? before : kept;
    QCOMPARE(panel->LastReply, expected);
    const auto &boxes = world->env().messageBoxes();
    if (boxText.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        QCOMPARE(screen::cursor(), Qt::WaitCursor);
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, boxText);
        QCOMPARE(boxes.first().caption, boxCaption);
        QCOMPARE(boxes.first().flags, mb::OK | mb::ICONINFORMATION);
        QCOMPARE(boxes.first().owner, panel.get());
        QCOMPARE(screen::cursor(), Qt::ArrowCursor);
    }
    // The arrow cursor is put back for the next row whatever happened.
    screen::setCursor(Qt::ArrowCursor);
}

// While a report box is open the handler has not returned: the next datagram
// waits in the socket and is taken once the box is closed.
void TestPanelChannel::boxHoldsBackTheNextDatagram()
{
    world->openChannel(panel.get());
    const QByteArray report = statusRecord() + kSep + "report=0";
    QString keptWhileOpen;
    int boxes = 0;
    // Called as each box opens; only the first sends a second datagram and spins the event loop,
    // all while the report handler is still inside its box.
    world->env().onMessageBox([&](const seams::MessageBoxCall &) {
        if (++boxes > 1)
            return;
        sender.writeDatagram(QByteArray("not a record"), QHostAddress::LocalHost, kReplyPortOnWire);
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        // While the box is open the report is still the kept reply; the second datagram has not
        // been taken.
        keptWhileOpen = panel->LastReply;
    });

    deliver(report);

    // The second datagram is no report, so it adds no box.
    QCOMPARE(boxes, 1);
    QCOMPARE(keptWhileOpen, cp1251::decode(report));
    // Once the box closes, the second datagram is taken; it is no record, so the kept reply
    // becomes empty.
    QTRY_COMPARE(panel->LastReply, QString());
}

void TestPanelChannel::openingBindsTheReplyPortAndScans_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<quint16>("replyPort");

    // The reply port is the command port plus one, kept to 16 bits: 80080 + 1 = 80081, minus
    // 65536, is 14545; 5000 gives 5001.
    QTest::newRow("default") << "80080" << quint16(14545);
    QTest::newRow("below 16 bits") << "5000" << quint16(5001);
}

void TestPanelChannel::openingBindsTheReplyPortAndScans()
{
    QFETCH(QString, port);
    QFETCH(quint16, replyPort);

    const int portValue = port.toInt();
    // The station listens on the command port given in the row.
    world->addStation(QStringLiteral("KASSA1"), QStringLiteral("KASSA1"), portValue);
    panel->Edit1->setText(port);
    panel->Edit2->setText(QStringLiteral("WG"));
    panel->avtoSkan->setChecked(true);
    // Started so the test can see that opening the channel stops it.
    panel->Timer1->start();

    world->openChannel(panel.get());

    QVERIFY(!panel->Timer1->isActive());
    QVERIFY(world->env().messageBoxes().isEmpty());
    QCOMPARE(panel->IdUDPServer1->state(), QAbstractSocket::BoundState);
    QCOMPARE(panel->IdUDPServer1->localPort(), replyPort);
    // The scan ran and its workstation answered on the reply port.
    QCOMPARE(panel->Picture(panel->Root()->child(0)), 1);
    QVERIFY(panel->IdUDPClient1.active());
    // An edit of the port text moves nothing until the next start.
    panel->Edit1->setText(QStringLiteral("1000"));
    QCOMPARE(panel->IdUDPServer1->state(), QAbstractSocket::BoundState);
}

void TestPanelChannel::replyPortTaken_data()
{
    QTest::addColumn<bool>("otherShares");
    QTest::newRow("the other program shares its port") << true;
    QTest::newRow("the other program does not") << false;
}

void TestPanelChannel::replyPortTaken()
{
    QFETCH(bool, otherShares);

    // The other program binds the reply port first. Whether or not it allows sharing, the panel
    // shows its warning.
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress::AnyIPv4, kReplyPortOnWire,
                       otherShares ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint : QAbstractSocket::DontShareAddress));
    world->addStation(QStringLiteral("KASSA1"), QStringLiteral("KASSA1"));
    panel->Edit2->setText(QStringLiteral("WG"));
    panel->avtoSkan->setChecked(true);

    world->openChannel(panel.get());

    const auto &boxes = world->env().messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, QStringLiteral("Канал связи занят, запущена программа использующая тот же порт!"));
    QCOMPARE(boxes.first().caption, QStringLiteral("Lumidar"));
    QCOMPARE(boxes.first().flags, mb::OK | mb::ICONWARNING);
    QVERIFY(!panel->Timer1->isActive());
    // The scan ran; the answer went to the other program.
    QCOMPARE(panel->Root()->child(0)->text(0), QStringLiteral("KASSA1"));
    // Picture 0: no answer reached the panel, so nothing was kept.
    QCOMPARE(panel->Picture(panel->Root()->child(0)), 0);
    QVERIFY(other.hasPendingDatagrams());
    QVERIFY(panel->LastReply.isEmpty());
}

// No port, no listener for this run: the default error box says so, the
// opening does not repeat, and the scan still builds the tree before it
// stops at its first send.
void TestPanelChannel::openingWithAPortThatIsNoNumber()
{
    panel->Edit1->setText(QStringLiteral("abc"));
    panel->Edit2->setText(QStringLiteral("WG"));
    panel->avtoSkan->setChecked(true);
    panel->Timer1->start();

    // The guard returns false because opening failed with an error that the guard caught and
    // showed.
    QVERIFY(!errorbox::guard([this] { world->openChannel(panel.get()); }));

    QVERIFY(!panel->Timer1->isActive());
    QCOMPARE(panel->IdUDPServer1->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(errorbox::shown().size(), 2);
    for (const QString &shown : errorbox::shown())
        QVERIFY2(shown.contains(QStringLiteral("'abc'")), qPrintable(shown));
    QCOMPARE(panel->Root()->child(0)->text(0), QStringLiteral("KASSA1"));
    // The port-busy warning does not appear; only the default error boxes do.
    for (const seams::MessageBoxCall &box : world->env().messageBoxes())
        QVERIFY(box.caption != QLatin1String("Lumidar"));
    // 120 ms gives any timer a chance to retry the opening before the count is checked again.
    QTest::qWait(120);
    QCOMPARE(errorbox::shown().size(), 2);
}

void TestPanelChannel::controlMode_data()
{
    QTest::addColumn<QString>("marked"); // "N1", "Socket1" or "" before
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("n1");
    QTest::addColumn<bool>("socket1");

    QTest::newRow("file system from UDP") << "Socket1" << "N1" << true << false;
    // Choosing the mode already checked unchecks it, leaving neither mode checked.
    QTest::newRow("file system again") << "N1" << "N1" << false << false;
    QTest::newRow("socket from file system") << "N1" << "Socket1" << false << true;
    QTest::newRow("socket again") << "Socket1" << "Socket1" << false << false;
    QTest::newRow("file system from neither") << "" << "N1" << true << false;
    QTest::newRow("socket from neither") << "" << "Socket1" << false << true;
}

void TestPanelChannel::controlMode()
{
    QFETCH(QString, marked);
    QFETCH(QString, chosen);
    QFETCH(bool, n1);
    QFETCH(bool, socket1);

    panel->N1->setChecked(marked == QLatin1String("N1"));
    panel->Socket1->setChecked(marked == QLatin1String("Socket1"));
    // Widgets are brought in line with the marks before the choice is triggered.
    panel->ApplyControlMode();

    (chosen == QLatin1String("N1") ? panel->N1 : panel->Socket1)->trigger();

    QCOMPARE(panel->N1->isChecked(), n1);
    QCOMPARE(panel->Socket1->isChecked(), socket1);
    QCOMPARE(panel->ControlMode(), n1);
    // The UDP widgets show whenever N1 is not checked, which includes the case where neither mode
    // is checked.
    const bool udp = !n1;
    for (QWidget *w : {static_cast<QWidget *>(panel->Label15), static_cast<QWidget *>(panel->Edit3),
                       static_cast<QWidget *>(panel->Button2), static_cast<QWidget *>(panel->Shape4)})
        QCOMPARE(!w->isHidden(), udp);
    QCOMPARE(panel->mnKomp->menuAction()->isVisible(), udp);
    QCOMPARE(panel->OpredSk->isVisible(), udp);
}

void TestPanelChannel::commandPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("port");

    // Signs and leading zeros parse and no range is checked, so 80080 and -1 pass. Blanks, an
    // empty text and '$' hexadecimal are refused with Error.
    QTest::newRow("default") << "80080" << true << 80080;
    QTest::newRow("sign") << "+5" << true << 5;
    QTest::newRow("negative") << "-1" << true << -1;
    QTest::newRow("leading zeros") << "0080" << true << 80;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blank before") << " 80080" << false << 0;
    QTest::newRow("blank inside") << "800 80" << false << 0;
    QTest::newRow("hexadecimal") << "$10" << false << 0;
}

void TestPanelChannel::commandPort()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, port);

    panel->Edit1->setText(text);
    if (valid) {
        QCOMPARE(panel->CommandPort(), port);
    } else {
        QVERIFY_THROWS_EXCEPTION(Error, panel->CommandPort());
        // SendCommand reads the same port text, so it fails in the same way.
        QVERIFY_THROWS_EXCEPTION(Error, panel->SendCommand(QStringLiteral("KASSA1"), QStringLiteral("-Stop")));
    }
}

void TestPanelChannel::sendCommand()
{
    station::CommandListener listener(QStringLiteral("nobody"));
    listener.listen(CommandPortOnWire(80080));
    // Edit1 is as the panel made it; both commands reach the listener on 80080's wire port.
    panel->SendCommand(QStringLiteral("Касса 1"), QStringLiteral("-Stop"));
    panel->SendCommand(QStringLiteral("KASSA2"), QStringLiteral("-MSG") + QChar(8) + QStringLiteral("Привет"));
    QVERIFY(listener.waitForDatagrams(2, 2000));
    // Each datagram is "Lumidar-", the computer name, then the command, whose leading '-' becomes
    // the separator; all in 1251, with byte 8 kept.
    QCOMPARE(listener.datagrams(), (QList<QByteArray>{cp1251::encode(QStringLiteral("Lumidar-Касса 1-Stop")),
                                                      cp1251::encode(QStringLiteral("Lumidar-KASSA2-MSG\x08Привет"))}));
}

void TestPanelChannel::commandFile_data()
{
    QTest::addColumn<QString>("computer");
    QTest::addColumn<bool>("shareExists");
    QTest::addColumn<bool>("oldContent");

    QTest::newRow("new file") << "KASSA1" << true << false;
    QTest::newRow("existing file cut to nothing") << "KASSA1" << true << true;
    QTest::newRow("no share: ignored") << "KASSA2" << false << false;
    // ".." would step out of the share root, so nothing is written.
    QTest::newRow("a name leaving the root: ignored") << ".." << false << false;
}

void TestPanelChannel::commandFile()
{
    QFETCH(QString, computer);
    QFETCH(bool, shareExists);
    QFETCH(bool, oldContent);

    if (shareExists)
        QDir().mkpath(world->shareFolder(computer));
    const QString path = files::nativePath(TWork::ShareFolder(computer) + QStringLiteral("_stop.nwr"));
    if (oldContent)
        writeBytes(path, "old content");
    // The entries of the root are taken beforehand to prove afterwards that nothing was created.
    const QStringList before = QDir(world->uncRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    panel->WriteCommandFile(computer, QStringLiteral("_stop.nwr"));

    QVERIFY(panel->cmndF.isEmpty());
    if (shareExists) {
        QVERIFY(QFile::exists(path));
        // An existing file is cut to zero bytes, not appended to.
        QCOMPARE(QFileInfo(path).size(), 0);
    } else {
        QCOMPARE(QDir(world->uncRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(!QFile::exists(world->uncRoot() + QStringLiteral("/../velmo/_stop.nwr")));
    }
}

void TestPanelChannel::probeShare_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("setup"); // 0 no share, 1 empty share, 2 with velmo.mdb
    QTest::addColumn<int>("count"); // -1: fails

    QTest::newRow("workstation folder") << "KASSA1" << 2 << 1;
    QTest::newRow("share without the database") << "KASSA1" << 1 << 0;
    // An address serves as a host just as a name does.
    QTest::newRow("address as host") << "192.168.0.5" << 2 << 1;
    QTest::newRow("no share") << "KASSA1" << 0 << -1;
    QTest::newRow("host leaving the root") << ".." << 0 << -1;
    QTest::newRow("empty host") << "" << 0 << -1;
}

void TestPanelChannel::probeShare()
{
    QFETCH(QString, host);
    QFETCH(int, setup);
    QFETCH(int, count);

    if (setup == 1)
        QDir().mkpath(world->shareFolder(host));
    if (setup == 2)
        station::createFolder(world->shareFolder(host));
    // Rows with -1 expect an Error from the probe.
    if (count < 0)
        QVERIFY_THROWS_EXCEPTION(Error, panel->ProbeShare(host));
    else
        QCOMPARE(panel->ProbeShare(host), count);
}

// The same share probed twice is read again, not taken from the last look.
void TestPanelChannel::probeReadsAfresh()
{
    const QString folder = world->shareFolder(QStringLiteral("KASSA1"));
    QDir().mkpath(folder);
    // An empty share counts 0. After the folder is filled it counts 1, and once removed the probe
    // fails, so each probe reads the share again.
    QCOMPARE(panel->ProbeShare(QStringLiteral("KASSA1")), 0);
    station::createFolder(folder);
    QCOMPARE(panel->ProbeShare(QStringLiteral("KASSA1")), 1);
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY_THROWS_EXCEPTION(Error, panel->ProbeShare(QStringLiteral("KASSA1")));
}

QTEST_MAIN(TestPanelChannel)
#include "tst_panelchannel.moc"
