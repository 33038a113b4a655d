// The status page's exchanges with one workstation: settings edit, goods
// load, sales unload and event-log export, against workstation shares under
// the test's UNC root and listeners in the test's own network namespace.

#include "PanelWorld.h"

#include "CodePage.h"
#include "Error.h"
#include "IniFile.h"
#include "LinkLabel.h"
#include "RegIni.h"
#include "ScreenCursor.h"
#include "StationFolder.h"
#include "VelmoLibrary.h"
#include "Workstation.h"

#include <stdexcept>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The two captions the tests put on Link1 before an operation; goodsLoad expects Link1 to show
// kBlocked during the first pause even when the load started from kWorking, and to show kWorking
// again once the cashier is started.
const QString kWorking = QStringLiteral("работает");
const QString kBlocked = QStringLiteral("заблокирован");
// Section and key of the clear-before-load flag in the workstation's velmo.ini; kParams is also
// the section under which RegIni keeps "Модель".
const QString kParams = QStringLiteral("Параметры");
const QString kFlag = QStringLiteral("ОчисткаПередЗагрузкой");

// Builds the expected access-error text: the first line, a bare carriage return (not CRLF), then
// the share in quotes. For example, accessText(kNoDatabase, "\\\\KASSA1\\velmo\\") ends with "к
// \"\\KASSA1\velmo\\" ...".
QString accessText(const QString &firstLine, const QString &share)
{
    return firstLine + "\rОткройте сетевой доступ к \"" + share + "\" для чтения и записи данных.";
}
// Only the settings edit reports kNoSettings; goods load, sales unload and event-log export all
// report kNoDatabase.
const QString kNoSettings = QStringLiteral("Нет доступа к файлам настроек!");
const QString kNoDatabase = QStringLiteral("Нет доступа к файлам базы данных!");

// Builds goods.txt bytes: an ASCII header line "00001" and a "#" line, then one CP1251 record per
// code, each ending in CRLF. For example, goodsFile({"1", "2"}) has four lines, and its records
// start "1;;Товар 1;Товар 1;10;1.000" and "2;;Товар 2;...".
QByteArray goodsFile(const QStringList &codes)
{
    QByteArray out = "00001\r\n#\r\n";
    for (const QString &c : codes)
        out += cp1251::encode(c + ";;Товар " + c + ";Товар " + c + ";10;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;\r\n");
    return out;
}

// Reads an exported file as CP1251 lines. chop(2) drops the closing CRLF so that split gives no
// empty last entry, and an empty file gives an empty list instead of one empty string.
QStringList lines(const QString &path)
{
    QString text = cp1251::decode(readBytes(path));
    text.chop(2);
    return text.isEmpty() ? QStringList() : text.split("\r\n");
}

// The four panel actions run() dispatches to; data rows carry them as int and cast back with
// Operation(op).
enum Operation { Settings, GoodsLoad, SalesUnload, EventLog };

} // namespace

class TestPanelExchange : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withoutDatabaseNothingIsTouched_data();
    void withoutDatabaseNothingIsTouched();
    void shareThatCannotBeEntered_data();
    void shareThatCannotBeEntered();
    void probeReadsTheShareAfresh();
    void settingsEdit_data();
    void settingsEdit();
    void modelRestoredWhenTheLibraryFails();
    void salesUnloadModel_data();
    void salesUnloadModel();
    void goodsLoad_data();
    void goodsLoad();
    void goodsLoadInFileMode();
    void manualLineUsesAddressForShareAndNameForCommands();
    void goodsLoadThatLoadsNothingSaysWhy();

private:
    // Rebuilds the computer tree with one root and one child per name, and selects the first
    // child, so names must not be empty. manual picks RadioButton4 instead of avtoSkan, and
    // listLines replace listKomp, where a line "address|name" ties an address to a shown name.
    void makeTree(const QStringList &names, bool manual = false, const QStringList &listLines = {});
    void run(Operation op);
    // N1 and Socket1 are always set opposite, so exactly one of file commands or datagram commands
    // is chosen.
    void setFileMode(bool on)
    {
        panel->N1->setChecked(on);
        panel->Socket1->setChecked(!on);
    }
    // velmo.ini inside the host's share folder. flag() reads false when the file or the key is
    // missing, which the "no velmo.ini" goods rows rely on.
    QString iniPath(const QString &host) const { return world->shareFolder(host) + "velmo.ini"; }
    bool flag(const QString &host) const { return IniFile(iniPath(host)).readBool(kParams, kFlag, false); }

    // Declared before panel, so the panel is destroyed first; cleanup() resets them explicitly in
    // the same order.
    std::unique_ptr<PanelWorld> world;
    std::unique_ptr<TWork> panel;
    // The import/export folder. init() stores it with a trailing slash, so the panel's paths come
    // out as work + "/goods.txt" and work + "/KASSA1-sales.txt".
    QString work; // "АРМ" "ИмпортПуть"
    // Each entry is "dialog title | value of Модель at the moment the dialog opened", so a test
    // can see both the share the dialog was given and the model it saw.
    QStringList dialogs; // folder each settings dialog was opened on, with "Модель" then
};

void TestPanelExchange::initTestCase()
{
    // Checked once for the whole run rather than in init().
    requireIsolatedNetwork();
}

void TestPanelExchange::init()
{
    world = std::make_unique<PanelWorld>();
    // A fixed clock; the sales the tests add are dated the day before, 2024-12-13 09:00.
    world->env().setNow(QDateTime(QDate(2024, 12, 14), QTime(10, 20, 30)));
    work = world->env().makeFolder("work");
    // Written before makePanel() so the panel is built with this import path already in place.
    RegIni().writeString("АРМ", "ИмпортПуть", work + '/');
    panel = world->makePanel();
    world->openChannel(panel.get());
    // Both timers are stopped so that nothing fires on its own while a test waits with qWait or
    // counts datagrams and files.
    panel->UpdatAuty->stop();
    panel->TimerAvtoFile->stop();
    dialogs.clear();
    // Records the title and the current model each time the library shows a dialog; it returns
    // false without acting on the dialog.
    velmo::setDialogHandler([this](QDialog &dialog) {
        dialogs << dialog.windowTitle() + " | " + RegIni().readString(kParams, "Модель", "<none>");
        return false;
    });
    // Records made during setup are dropped, so the message-box counts in every test start from
    // zero.
    world->env().clearRecords();
}

void TestPanelExchange::cleanup()
{
    // The dialog handler captures this, so it is cleared before the panel and the world go.
    velmo::setDialogHandler({});
    panel.reset();
    world.reset();
}

void TestPanelExchange::makeTree(const QStringList &names, bool manual, const QStringList &listLines)
{
    if (manual)
        panel->RadioButton4->setChecked(true);
    else
        panel->avtoSkan->setChecked(true);
    panel->listKomp = listLines;
    panel->TreeView1->clear();
    // The root gets picture 2 and each computer picture 1, matching how the panel marks its own
    // tree.
    auto *root = new QTreeWidgetItem(panel->TreeView1, QStringList{TWork::kRootText});
    panel->SetPicture(root, 2);
    for (const QString &name : names)
        panel->SetPicture(new QTreeWidgetItem(root, QStringList{name}), 1);
    panel->TreeView1->setCurrentItem(root->child(0));
}

void TestPanelExchange::run(Operation op)
{
    switch (op) {
    case Settings: panel->Link2Click(); break;
    case GoodsLoad: panel->Button3Click(); break;
    case SalesUnload: panel->Button1Click(); break;
    case EventLog: panel->link10Click(); break;
    }
}

void TestPanelExchange::withoutDatabaseNothingIsTouched_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("text");

    const QString byName = "\\\\Касса 1\\velmo\\", byAddress = "\\\\192.168.0.5\\velmo\\";
    QTest::newRow("settings") << int(Settings) << false << accessText(kNoSettings, "\\\\KASSA1\\velmo\\");
    QTest::newRow("goods load") << int(GoodsLoad) << false << accessText(kNoDatabase, "\\\\KASSA1\\velmo\\");
    QTest::newRow("sales unload") << int(SalesUnload) << false << accessText(kNoDatabase, "\\\\KASSA1\\velmo\\");
    QTest::newRow("event log") << int(EventLog) << false << accessText(kNoDatabase, "\\\\KASSA1\\velmo\\");
    // On a manual line, the settings edit and goods load name the address share, while sales
    // unload and event log name the share under the computer name; the automatic rows all name
    // \\KASSA1\velmo\.
    QTest::newRow("manual: settings names the address") << int(Settings) << true << accessText(kNoSettings, byAddress);
    QTest::newRow("manual: goods load names the address") << int(GoodsLoad) << true << accessText(kNoDatabase, byAddress);
    QTest::newRow("manual: sales unload names the name") << int(SalesUnload) << true << accessText(kNoDatabase, byName);
    QTest::newRow("manual: event log names the name") << int(EventLog) << true << accessText(kNoDatabase, byName);
}

void TestPanelExchange::withoutDatabaseNothingIsTouched()
{
    QFETCH(int, op);
    QFETCH(bool, manual);
    QFETCH(QString, text);

    const QString host = manual ? "192.168.0.5" : "KASSA1";
    const QString computer = manual ? "Касса 1" : "KASSA1";
    station::CommandListener &listener = world->addStation(host, computer);
    if (manual)
        world->addStation(computer, "other"); // a database under the name must not count
    QFile::remove(world->shareFolder(host) + "velmo.mdb");
    // With the flag set, a velmo.ini the operation rewrote would change the snapshot.
    IniFile(iniPath(host)).writeBool(kParams, kFlag, true);
    makeTree({computer}, manual, {"192.168.0.5|Касса 1"});
    // Link1, KKT and velmo.log are set so that any step past the access check would show: a
    // changed caption, a stored model, or a log copied into work.
    panel->Link1->setText(kWorking);
    panel->KKT->setText("ФР-01");
    writeBytes(world->shareFolder(host) + "velmo.log", "log");
    // The snapshot covers every share under the UNC root and is taken after all setup.
    const auto before = folderSnapshot(world->uncRoot());
    const QByteArray settings = readBytes(world->env().settingsFile());

    run(Operation(op));

    const auto &boxes = world->env().messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, text);
    QCOMPARE(boxes.at(0).caption, QString("Ошибка доступа"));
    QCOMPARE(boxes.at(0).flags, mb::OK | mb::ICONWARNING);
    QCOMPARE(boxes.at(0).owner, panel.get());
    QVERIFY(dialogs.isEmpty());
    // Gives a datagram that was already sent time to arrive before the listener is checked for
    // silence.
    QTest::qWait(100);
    QVERIFY(listener.datagrams().isEmpty());
    QCOMPARE(folderSnapshot(world->uncRoot()), before);
    // Byte-equal settings also mean "Модель", which was never written, is still absent.
    QCOMPARE(readBytes(world->env().settingsFile()), settings); // "Модель" untouched, still missing
    QVERIFY(QDir(work).isEmpty());
    QCOMPARE(panel->Link1->text(), kWorking);
    QCOMPARE(screen::cursor(), Qt::ArrowCursor);
}

void TestPanelExchange::shareThatCannotBeEntered_data()
{
    QTest::addColumn<int>("op");
    // With -1 the operation throws Error and shows no box itself; goods load catches it and shows
    // the box twice.
    QTest::addColumn<int>("boxes"); // -1: the error goes on to the default box

    QTest::newRow("settings") << int(Settings) << -1;
    QTest::newRow("goods load shows the box twice") << int(GoodsLoad) << 2;
    QTest::newRow("sales unload") << int(SalesUnload) << -1;
    QTest::newRow("event log") << int(EventLog) << -1;
}

void TestPanelExchange::shareThatCannotBeEntered()
{
    QFETCH(int, op);
    QFETCH(int, boxes);
    // No addStation here, so the share folder does not exist at all.
    makeTree({"KASSA1"}); // no share at all
    const QByteArray settings = readBytes(world->env().settingsFile());

    bool raised = false;
    try {
        run(Operation(op));
    } catch (const Error &) {
        raised = true;
    }

    // Rows with -1 must throw and record 0 boxes, since qMax(-1, 0) is 0; the goods row must not
    // throw and must record 2.
    QCOMPARE(raised, boxes < 0);
    const auto &shown = world->env().messageBoxes();
    QCOMPARE(shown.size(), qMax(boxes, 0));
    for (const auto &box : shown)
        QCOMPARE(box.text, accessText(kNoDatabase, "\\\\KASSA1\\velmo\\"));
    QCOMPARE(readBytes(world->env().settingsFile()), settings);
    // The operation must not create the missing workstation folder.
    QVERIFY(!QDir(world->uncRoot() + "/KASSA1").exists());
    QCOMPARE(screen::cursor(), Qt::ArrowCursor);
}

void TestPanelExchange::probeReadsTheShareAfresh()
{
    world->addStation("KASSA1", "KASSA1");
    const QString mdb = world->shareFolder("KASSA1") + "velmo.mdb";
    // Renamed rather than deleted so the same database can be put back for the second click.
    QVERIFY(QFile::rename(mdb, mdb + ".away"));
    makeTree({"KASSA1"});

    panel->Link2Click();
    // Missing database: one box and no dialog.
    QCOMPARE(world->env().messageBoxes().size(), 1);
    QVERIFY(dialogs.isEmpty());

    QVERIFY(QFile::rename(mdb + ".away", mdb));
    panel->Link2Click();
    // Same count as before: no new box, and the dialog now opens, so the second click checked the
    // share again.
    QCOMPARE(world->env().messageBoxes().size(), 1);
    QCOMPARE(dialogs.size(), 1);
}

void TestPanelExchange::settingsEdit_data()
{
    QTest::addColumn<bool>("fileMode");
    QTest::addColumn<QString>("storedModel"); // "<none>": missing
    QTest::addColumn<QString>("modelAfter");

    // With no stored model, the edit leaves "Аппарат не определён"; a stored one is kept. During
    // the dialog the model is always KKT's text, as checked below.
    QTest::newRow("udp, model missing") << false << "<none>" << "Аппарат не определён";
    QTest::newRow("udp, model kept") << false << "ФР-02" << "ФР-02";
    QTest::newRow("file mode") << true << "ФР-02" << "ФР-02";
}

void TestPanelExchange::settingsEdit()
{
    QFETCH(bool, fileMode);
    QFETCH(QString, storedModel);
    QFETCH(QString, modelAfter);

    // In file mode no workstation takes the files away, so they can be read.
    const QString share = world->shareFolder("KASSA1");
    QDir().mkpath(share);
    station::createFolder(share);
    // A bare listener rather than addStation, so nothing on the workstation side consumes the
    // command files.
    auto listener = std::make_unique<station::CommandListener>("KASSA1");
    listener->listen(CommandPortOnWire(80080));
    if (storedModel != "<none>")
        RegIni().writeString(kParams, "Модель", storedModel);
    setFileMode(fileMode);
    makeTree({"KASSA1"});
    panel->KKT->setText("Штрих-М");
    // The first command file written carries this line and the second is
    // empty, which shows the order of the two.
    panel->cmndF = QStringList{"first"};

    panel->ToolButton3Click();

    QCOMPARE(dialogs, QStringList{"Настройки кассы \\\\KASSA1\\velmo\\ | Штрих-М"});
    QCOMPARE(RegIni().readString(kParams, "Модель", "<none>"), modelAfter);
    if (fileMode) {
        // File mode writes both command files to the share and sends no datagram.
        QCOMPARE(readBytes(share + "_updatedb.nwr"), QByteArray("first\r\n"));
        QVERIFY(QFile::exists(share + "_updateopt.nwr"));
        QCOMPARE(readBytes(share + "_updateopt.nwr"), QByteArray());
        QTest::qWait(100);
        QVERIFY(listener->datagrams().isEmpty());
    } else {
        // Datagram mode sends UpdateOpt then UpdateDB and leaves no .nwr file in the share.
        QVERIFY(listener->waitForDatagrams(2, 2000));
        QCOMPARE(listener->words("KASSA1"), (QStringList{"UpdateOpt", "UpdateDB"}));
        QCOMPARE(QDir(share).entryList({"*.nwr"}, QDir::Files), QStringList());
    }
    QVERIFY(world->env().messageBoxes().isEmpty());
}

void TestPanelExchange::modelRestoredWhenTheLibraryFails()
{
    // A settings dialog that fails leaves the workstation program's own
    // "Модель", and its failure still reaches the caller.
    const QString share = world->shareFolder("KASSA1");
    QDir().mkpath(share);
    station::createFolder(share);
    RegIni().writeString(kParams, "Модель", "ФР-02");
    makeTree({"KASSA1"});
    panel->KKT->setText("Штрих-М");
    // Records the dialog like the default handler, then throws out of the library call.
    velmo::setDialogHandler([this](QDialog &dialog) -> bool {
        dialogs << dialog.windowTitle() + " | " + RegIni().readString(kParams, "Модель", "<none>");
        throw std::runtime_error("dialog failed");
    });

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, panel->ToolButton3Click());
    QCOMPARE(dialogs, QStringList{"Настройки кассы \\\\KASSA1\\velmo\\ | Штрих-М"});
    // The dialog saw "Штрих-М", yet the stored "ФР-02" is back after the throw.
    QCOMPARE(RegIni().readString(kParams, "Модель", "<none>"), QString("ФР-02"));
}

void TestPanelExchange::salesUnloadModel_data()
{
    QTest::addColumn<QString>("nKKM");
    QTest::addColumn<QString>("during");

    // Edit7 holds the register number. "3" puts "Аппарат №3 (подключен)" on the device line; an
    // empty number falls back to KKT's text.
    QTest::newRow("register number") << "3" << "Аппарат №3 (подключен)";
    QTest::newRow("no number: the device") << "" << "ФР-01 (подключен)";
}

void TestPanelExchange::salesUnloadModel()
{
    QFETCH(QString, nKKM);
    QFETCH(QString, during);
    station::CommandListener &listener = world->addStation("KASSA1", "KASSA1");
    station::addSales(world->shareFolder("KASSA1"), {{QDateTime(QDate(2024, 12, 13), QTime(9, 0)), "00001", "1", 0, 5, 1, 0, 0, 0, 0}});
    makeTree({"KASSA1"});
    panel->Edit7->setText(nKKM);
    panel->KKT->setText("ФР-01");

    panel->Button1Click();

    // Named host + "-sales.txt" in work; for this one sale the file has five lines, with the
    // device on the second.
    const QStringList exported = lines(work + "/KASSA1-sales.txt");
    QCOMPARE(exported.value(1), "Аппарат: " + during);
    QCOMPARE(exported.size(), 5);
    // No model was stored before, so the unload leaves "Аппарат не определён".
    QCOMPARE(RegIni().readString(kParams, "Модель", "<none>"), QString("Аппарат не определён"));
    QTest::qWait(100);
    QVERIFY(listener.datagrams().isEmpty());
}

void TestPanelExchange::goodsLoad_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("clearChosen");
    // -1 removes velmo.ini; 0 and 1 write the flag as false or true.
    QTest::addColumn<int>("oldFlag"); // -1: no velmo.ini
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("flagAfter");
    QTest::addColumn<QString>("captionAfter");

    // A working cashier gets Stop, UpdateDB and two Starts, and its flag returns to the old value.
    // A blocked one gets only UpdateDB and keeps the chosen flag: row three gives true, and row
    // five, with no ini, gives false.
    const QStringList full{"Stop", "UpdateDB", "Start", "Start"};
    QTest::newRow("working, new catalogue") << kWorking << true << 0 << full << false << kWorking;
    QTest::newRow("working, add goods, flag was set") << kWorking << false << 1 << full << true << kWorking;
    QTest::newRow("blocked keeps the choice") << kBlocked << true << 0 << QStringList{"UpdateDB"} << true << kBlocked;
    QTest::newRow("blocked, no velmo.ini") << kBlocked << false << -1 << QStringList{"UpdateDB"} << false << kBlocked;
    QTest::newRow("working, no velmo.ini") << kWorking << true << -1 << full << false << kWorking;
}

void TestPanelExchange::goodsLoad()
{
    QFETCH(QString, caption);
    QFETCH(bool, clearChosen);
    QFETCH(int, oldFlag);
    QFETCH(QStringList, words);
    QFETCH(bool, flagAfter);
    QFETCH(QString, captionAfter);

    station::CommandListener &listener = world->addStation("KASSA1", "KASSA1");
    const QString share = world->shareFolder("KASSA1");
    if (oldFlag < 0)
        QVERIFY(QFile::remove(share + "velmo.ini"));
    else
        IniFile(share + "velmo.ini").writeBool(kParams, kFlag, oldFlag == 1);
    station::addGoods(share, {{"old", "", "Старый товар", 1, 0, 0}});
    // The workstation is as the panel last saw it.
    station::Status status = listener.status();
    // The listener's status matches the caption the panel shows, and clearChanges() leaves only
    // the load's own changes.
    status.blocked = caption == kBlocked;
    listener.setStatus(status);
    listener.clearChanges();
    writeBytes(work + "/goods.txt", goodsFile({"1", "2"}));
    makeTree({"KASSA1"});
    panel->Link1->setText(caption);
    (clearChosen ? panel->RadioButton1 : panel->RadioButton2)->setChecked(true);

    // What the workstation has heard, and the state of things, at each pause.
    QStringList atSleep;
    // Called on each sleep the panel takes. It first waits up to 200 ms for the datagram sent just
    // before the pause, then notes the sleep length, the words heard, the flag, the caption and
    // whether the wait cursor is up.
    world->env().onSleep([&](int ms) {
        listener.waitForDatagrams(listener.datagrams().size() + 1, 200);
        atSleep << QString::number(ms) + ": " + listener.words("KASSA1").join(',') + " flag "
                + (flag("KASSA1") ? "1" : "0") + " " + panel->Link1->text() + " busy "
                + (panel->cursor().shape() == Qt::WaitCursor ? "yes" : "no");
    });

    panel->Button3Click();
    QVERIFY(listener.waitForDatagrams(words.size(), 2000));

    const QString chosen = clearChosen ? "1" : "0";
    const QString old = oldFlag == 1 ? "1" : "0";
    // Full rows pause 333 ms after UpdateDB, with the chosen flag and kBlocked shown, then 300 ms
    // after the first Start, with the old flag back and kWorking shown; blocked rows pause once.
    if (words.size() == 4)
        QCOMPARE(atSleep, (QStringList{"333: Stop,UpdateDB flag " + chosen + " " + kBlocked + " busy yes",
                                       "300: Stop,UpdateDB,Start flag " + old + " " + kWorking + " busy yes"}));
    else
        QCOMPARE(atSleep, (QStringList{"333: UpdateDB flag " + chosen + " " + caption + " busy yes"}));
    // Lets any extra datagram arrive before the word list is compared.
    QTest::qWait(50);
    QCOMPARE(listener.words("KASSA1"), words);
    // The load leaves a velmo.ini even when there was none before.
    QVERIFY(QFile::exists(share + "velmo.ini"));
    QCOMPARE(flag("KASSA1"), flagAfter);
    QCOMPARE(panel->Link1->text(), captionAfter);
    QVERIFY(panel->cursor().shape() != Qt::WaitCursor);

    // The load ran with the chosen flag: a new catalogue replaces the old goods.
    QStringList codes;
    for (const station::Goods &g : station::goods(share))
        codes << g.cod;
    // Clearing replaces "old"; adding keeps it ahead of the new codes.
    QCOMPARE(codes, (clearChosen ? QStringList{"1", "2"} : QStringList{"old", "1", "2"}));
    QVERIFY(QFile::exists(work + "/goods.txt")); // the operator's file stays
    QVERIFY(world->env().messageBoxes().isEmpty());
    // The goods came while the cashier was blocked, and a block the load
    // made it lifted.
    const QList<station::Change> changes = listener.changes("pricelist");
    QVERIFY(!changes.isEmpty());
    for (const station::Change &c : changes)
        QVERIFY(c.blocked);
    QVERIFY(listener.everyStopStarted());
}

void TestPanelExchange::goodsLoadInFileMode()
{
    // Files only, no datagram.
    station::CommandListener &listener = world->addStation("KASSA1", "KASSA1");
    const QString share = world->shareFolder("KASSA1");
    writeBytes(work + "/goods.txt", goodsFile({"1"}));
    setFileMode(true);
    makeTree({"KASSA1"});
    panel->Link1->setText(kWorking);

    // What the workstation has taken at each pause, once it took every file.
    const auto taken = [&] {
        for (int k = 0; k < 200 && !QDir(share).entryList({"*.nwr"}, QDir::Files).isEmpty(); ++k)
            QTest::qWait(10);
        return listener.words("KASSA1").join(',');
    };
    QStringList atSleep;
    world->env().onSleep([&](int ms) { atSleep << QString::number(ms) + ": " + taken(); });

    panel->Button3Click();

    QCOMPARE(atSleep, (QStringList{QStringLiteral("333: _stop.nwr,_updatedb.nwr"),
                                   QStringLiteral("300: _stop.nwr,_updatedb.nwr,_start.nwr")}));
    // The fourth file, a second _start.nwr, comes after the last pause.
    QCOMPARE(taken(), QString("_stop.nwr,_updatedb.nwr,_start.nwr,_start.nwr"));
    QTest::qWait(100);
    QVERIFY(listener.datagrams().isEmpty());
    QCOMPARE(station::goods(share).size(), 1);
    const QList<station::Change> changes = listener.changes("pricelist");
    QCOMPARE(changes.size(), 1);
    QVERIFY(changes.first().blocked);
    QVERIFY(listener.everyStopStarted());
}

void TestPanelExchange::goodsLoadThatLoadsNothingSaysWhy()
{
    station::CommandListener &listener = world->addStation("KASSA1", "KASSA1");
    const QString share = world->shareFolder("KASSA1");
    station::addGoods(share, {{"old", "", "Старый товар", 1, 0, 0}});
    makeTree({"KASSA1"});
    panel->Link1->setText(kWorking);
    panel->RadioButton1->setChecked(true);

    QString linkWhileTold;
    // Captures Link1 at the moment the box is shown.
    world->env().onMessageBox([&](const seams::MessageBoxCall &) { linkWhileTold = panel->Link1->text(); });
    panel->Button3Click(); // no goods.txt in the import folder

    const QList<seams::MessageBoxCall> &boxes = world->env().messageBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(linkWhileTold, kWorking); // told after the unblock
    // Prefix check only: the path is work with the stored slash, followed by goods.txt.
    QVERIFY2(boxes.at(0).text.startsWith("Товары не загружены: нет файла " + work + "/goods.txt"), qPrintable(boxes.at(0).text));
    QCOMPARE(boxes.at(0).flags, mb::OK | mb::ICONWARNING);
    // The cashier is unblocked all the same, the catalogue untouched.
    QVERIFY(listener.waitForDatagrams(4, 2000));
    // The full stop/start sequence runs even though nothing was loaded, and "old" survives despite
    // RadioButton1.
    QCOMPARE(listener.words("KASSA1"), (QStringList{"Stop", "UpdateDB", "Start", "Start"}));
    QCOMPARE(station::goods(share).size(), 1);
}

void TestPanelExchange::manualLineUsesAddressForShareAndNameForCommands()
{
    station::CommandListener &listener = world->addStation("192.168.0.5", "Касса 1");
    const QString share = world->shareFolder("192.168.0.5");
    station::addSales(share, {{QDateTime(QDate(2024, 12, 13), QTime(9, 0)), "00001", "1", 0, 5, 1, 0, 0, 0, 0}});
    writeBytes(share + "velmo.log", "журнал");
    writeBytes(work + "/goods.txt", goodsFile({"7"}));
    // KASSA2 has a list line with no address; the selected second child maps to 192.168.0.5.
    makeTree({"KASSA2", "Касса 1"}, true, {"KASSA2", "192.168.0.5|Касса 1"});
    panel->TreeView1->setCurrentItem(panel->Root()->child(1));
    panel->Link1->setText(kWorking);
    panel->RadioButton1->setChecked(true);

    panel->Link2Click();
    panel->Button3Click();
    panel->Button1Click();
    panel->link10Click();

    QCOMPARE(dialogs.size(), 1);
    QVERIFY2(dialogs.at(0).startsWith("Настройки кассы \\\\192.168.0.5\\velmo\\ |"), qPrintable(dialogs.at(0)));
    QVERIFY(listener.waitForDatagrams(6, 2000));
    // Settings sends UpdateOpt and UpdateDB, then goods load sends four words; all six are
    // addressed to the name, and no other computer is heard.
    QCOMPARE(listener.words("Касса 1"), (QStringList{"UpdateOpt", "UpdateDB", "Stop", "UpdateDB", "Start", "Start"}));
    QCOMPARE(listener.computers(), QStringList{"Касса 1"});
    QCOMPARE(station::goods(share).size(), 1);
    // The exported files are named by the address, not the name.
    QVERIFY(QFile::exists(work + "/192.168.0.5-sales.txt"));
    QCOMPARE(readBytes(work + "/192.168.0.5-velmo.log"), readBytes(share + "velmo.log"));
    // The unload and the export each name the file they wrote.
    const QList<seams::MessageBoxCall> &boxes = world->env().messageBoxes();
    // Only the unload and the export show a box; the settings edit and the goods load show none.
    QCOMPARE(boxes.size(), 2);
    QVERIFY2(boxes.at(0).text.contains(work + "/192.168.0.5-sales.txt"), qPrintable(boxes.at(0).text));
    QVERIFY2(boxes.at(1).text.contains(work + "/192.168.0.5-velmo.log"), qPrintable(boxes.at(1).text));

    // Command files go to the share of the name.
    const QString byName = world->shareFolder("Касса 1");
    QDir().mkpath(byName);
    setFileMode(true);
    panel->Link2Click();
    // File mode writes the command files to the name's share, which is created here by hand, and
    // none to the address share.
    QCOMPARE(QDir(byName).entryList(QDir::Files, QDir::Name), (QStringList{"_updatedb.nwr", "_updateopt.nwr"}));
    QCOMPARE(QDir(share).entryList({"*.nwr"}, QDir::Files), QStringList());
}

QTEST_MAIN(TestPanelExchange)
#include "tst_panelexchange.moc"
