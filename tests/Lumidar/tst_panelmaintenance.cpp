// Maintenance on the workstations' shares: the settings copy, the database
// backup into a zip archive and the automatic distribution of goods.txt.

#include "PanelWorld.h"

#include "CodePage.h"
#include "Error.h"
#include "IniFile.h"
#include "LinkLabel.h"
#include "RegIni.h"
#include "Regional.h"
#include "ShellDialogs.h"
#include "StationFolder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QtEndian>

namespace {

const QString kWorking = QStringLiteral("работает");
const QString kBlocked = QStringLiteral("заблокирован");
const QString kParams = QStringLiteral("Параметры");
const QString kFlag = QStringLiteral("ОчисткаПередЗагрузкой");

QByteArray goodsFile(const QStringList &codes)
{
    QByteArray out = "00001\r\n#\r\n";
    for (const QString &c : codes)
        out += cp1251::encode(c + ";;Товар " + c + ";Товар " + c + ";10;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;\r\n");
    return out;
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The entries of an archive as its central directory lists them:
// "name method deflate-option crc size".
QStringList zipEntries(const QString &path)
{
    const QByteArray b = readBytes(path);
    const qsizetype end = b.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        return {"<no archive>"};
    auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); };
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); };
    QStringList out;
    qsizetype at = u32(end + 16);
    for (int i = 0; i < u16(end + 10); ++i) {
        const int nameLen = u16(at + 28);
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(QString::fromLatin1(b.mid(at + 46, nameLen)))
                   .arg(u16(at + 10))
                   .arg(u16(at + 8) & 6)
                   .arg(u32(at + 16), 8, 16, QLatin1Char('0'))
                   .arg(u32(at + 24));
        at += 46 + nameLen + u16(at + 30) + u16(at + 32);
    }
    return out;
}

QString entryOf(const QByteArray &database)
{
    // deflate (8) with the maximum-compression option (2)
    return QStringLiteral("velmo.mdb 8 2 %1 %2").arg(crc32(database), 8, 16, QLatin1Char('0')).arg(database.size());
}

} // namespace

class TestPanelMaintenance : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingsCopy_data();
    void settingsCopy();
    void archiveName_data();
    void archiveName();
    void backup_data();
    void backup();
    void secondBackupOfTheDayReplacesTheFirst();
    void backupIntoAFolderThatCannotBeWritten();
    void distributionWithoutGoodsFileDoesNothing();
    void goodsFileWithoutAnsweringWorkstation_data();
    void goodsFileWithoutAnsweringWorkstation();
    void distribution_data();
    void distribution();
    void switchFollowsTheMark();

private:
    // Root and children, the answering ones at picture 1; the manual list
    // gives every computer an address without a share.
    void makeTree(const QStringList &names, const QList<int> &pictures, bool manual = false);
    void select(int child) { panel->TreeView1->setCurrentItem(panel->Root()->child(child)); }
    bool flag(const QString &host) const
    {
        return IniFile(world->shareFolder(host) + "velmo.ini").readBool(kParams, kFlag, false);
    }

    std::unique_ptr<PanelWorld> world;
    std::unique_ptr<TWork> panel;
    QString work; // the watched folder
    QList<shell::SaveCall> saveCalls;
    QStringList browseTitles;
    QString saveAnswer, browseAnswer;
};

void TestPanelMaintenance::initTestCase()
{
    requireIsolatedNetwork();
}

void TestPanelMaintenance::init()
{
    world = std::make_unique<PanelWorld>();
    world->env().setNow(QDateTime(QDate(2024, 12, 14), QTime(10, 20, 30)));
    work = world->env().makeFolder("work");
    RegIni().writeString("АРМ", "ИмпортПуть", work + '/');
    panel = world->makePanel();
    world->openChannel(panel.get());
    panel->UpdatAuty->stop();
    saveCalls.clear();
    browseTitles.clear();
    saveAnswer.clear();
    browseAnswer.clear();
    shell::setSaveHandler([this](const shell::SaveCall &call) {
        saveCalls << call;
        return saveAnswer;
    });
    shell::setBrowseHandler([this](const shell::BrowseCall &call) {
        browseTitles << call.title;
        return browseAnswer;
    });
    world->env().clearRecords();
}

void TestPanelMaintenance::cleanup()
{
    shell::setSaveHandler({});
    shell::setBrowseHandler({});
    panel.reset();
    world.reset();
}

void TestPanelMaintenance::makeTree(const QStringList &names, const QList<int> &pictures, bool manual)
{
    (manual ? panel->RadioButton4 : panel->avtoSkan)->setChecked(true);
    panel->listKomp.clear();
    panel->TreeView1->clear();
    auto *root = new QTreeWidgetItem(panel->TreeView1, QStringList{TWork::kRootText});
    panel->SetPicture(root, 2);
    for (int i = 0; i < names.size(); ++i) {
        panel->SetPicture(new QTreeWidgetItem(root, QStringList{names.at(i)}), pictures.value(i));
        panel->listKomp << QStringLiteral("10.0.0.%1|").arg(i + 1) + names.at(i);
    }
}

void TestPanelMaintenance::settingsCopy_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("copied") << false << false << false;
    QTest::newRow("manual list: the share of the name") << true << false << false;
    QTest::newRow("existing file kept") << false << false << true;
    QTest::newRow("cancelled") << false << true << false;
}

void TestPanelMaintenance::settingsCopy()
{
    QFETCH(bool, manual);
    QFETCH(bool, cancel);
    QFETCH(bool, targetExists);

    world->addStation("Касса 1", "Касса 1");
    const QByteArray ini = readBytes(world->shareFolder("Касса 1") + "velmo.ini");
    QVERIFY(!ini.isEmpty());
    makeTree({"Касса 1"}, {1}, manual);
    select(0);
    const QString target = world->env().makeFolder("saved") + "/kassa1.ini";
    if (targetExists)
        writeBytes(target, "mine");
    if (!cancel)
        saveAnswer = target;

    panel->SaveNastrClick();

    QCOMPARE(saveCalls.size(), 1);
    QCOMPARE(saveCalls.at(0).owner, panel.get());
    QCOMPARE(saveCalls.at(0).filter, QString("Файлы настроек (Velmo.ini)|*.ini"));
    QCOMPARE(saveCalls.at(0).defaultExt, QString("*.ini"));
    QVERIFY(!saveCalls.at(0).overwritePrompt);
    QCOMPARE(readBytes(target), targetExists ? QByteArray("mine") : cancel ? QByteArray() : ini);
    QCOMPARE(QFile::exists(target), targetExists || !cancel);
    QVERIFY(world->env().messageBoxes().isEmpty());
}

void TestPanelMaintenance::archiveName_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("computer");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("name");

    const QString ru = "dd.MM.yyyy";
    QTest::newRow("folder") << "/srv/Backup" << "KASSA1" << ru << "/srv/Backup/14.12.2024-KASSA1-velmo.zip";
    QTest::newRow("the root gets no second separator") << "/" << "KASSA1" << ru << "/14.12.2024-KASSA1-velmo.zip";
    QTest::newRow("cyrillic name with blank") << "/srv/b" << "Касса 1" << ru << "/srv/b/14.12.2024-Касса 1-velmo.zip";
    QTest::newRow("a name never leaves the folder") << "/srv/b" << "../..\\x" << ru << "/srv/b/14.12.2024-.._.._x-velmo.zip";
    QTest::newRow("date as the regional format writes it") << "/srv/b" << "K" << "yyyy-MM-dd" << "/srv/b/2024-12-14-K-velmo.zip";
}

void TestPanelMaintenance::archiveName()
{
    QFETCH(QString, folder);
    QFETCH(QString, computer);
    QFETCH(QString, format);
    QFETCH(QString, name);
    RegionalSettings settings = RegionalSettings::russian();
    settings.shortDateFormat = format;
    regional::set(settings);
    QCOMPARE(TWork::BackupArchiveName(folder, computer), name);
    regional::set(RegionalSettings::russian());
}

void TestPanelMaintenance::backup_data()
{
    QTest::addColumn<bool>("manual");

    QTest::newRow("chosen folder") << false;
    QTest::newRow("manual list: the share of the name") << true;
}

void TestPanelMaintenance::backup()
{
    QFETCH(bool, manual);

    world->addStation("KASSA1", "KASSA1");
    const QByteArray database = readBytes(world->shareFolder("KASSA1") + "velmo.mdb");
    makeTree({"KASSA1"}, {1}, manual);
    select(0);
    const QString folder = world->env().makeFolder("Backup");
    browseAnswer = folder;

    panel->ReservBDClick();

    QCOMPARE(browseTitles, QStringList{"Резервирование базы данных:"});
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"14.12.2024-KASSA1-velmo.zip"});
    QCOMPARE(zipEntries(folder + "/14.12.2024-KASSA1-velmo.zip"), QStringList{entryOf(database)});
    QCOMPARE(panel->ScreenCursor(), Qt::ArrowCursor);
    QVERIFY(world->env().messageBoxes().isEmpty());

    // Cancelled: nothing at all.
    browseAnswer.clear();
    QVERIFY(QFile::remove(folder + "/14.12.2024-KASSA1-velmo.zip"));
    panel->ReservBDClick();
    QVERIFY(QDir(folder).isEmpty());
}

void TestPanelMaintenance::secondBackupOfTheDayReplacesTheFirst()
{
    world->addStation("KASSA1", "KASSA1");
    const QString share = world->shareFolder("KASSA1");
    makeTree({"KASSA1"}, {1});
    select(0);
    browseAnswer = world->env().makeFolder("Backup");

    panel->ReservBDClick();
    const QByteArray first = readBytes(share + "velmo.mdb");
    station::addGoods(share, {{"1", "", "Чай", 5, 0, 0}});
    const QByteArray second = readBytes(share + "velmo.mdb");
    QVERIFY(first != second);
    panel->ReservBDClick();

    QCOMPARE(QDir(browseAnswer).entryList(QDir::Files), QStringList{"14.12.2024-KASSA1-velmo.zip"});
    QCOMPARE(zipEntries(browseAnswer + "/14.12.2024-KASSA1-velmo.zip"), QStringList{entryOf(second)});
}

void TestPanelMaintenance::backupIntoAFolderThatCannotBeWritten()
{
    world->addStation("KASSA1", "KASSA1");
    makeTree({"KASSA1"}, {1});
    select(0);
    browseAnswer = world->env().root() + "/no such folder";

    QVERIFY_THROWS_EXCEPTION(Error, panel->ReservBDClick());
    QCOMPARE(panel->ScreenCursor(), Qt::ArrowCursor);
    QVERIFY(!QDir(browseAnswer).exists());
}

void TestPanelMaintenance::distributionWithoutGoodsFileDoesNothing()
{
    station::CommandListener &listener = world->addStation("KASSA1", "KASSA1");
    IniFile(world->shareFolder("KASSA1") + "velmo.ini").writeBool(kParams, kFlag, false);
    const QByteArray ini = readBytes(world->shareFolder("KASSA1") + "velmo.ini");
    makeTree({"KASSA1"}, {1});
    panel->Link1->setText(kWorking);
    panel->RadioButton1->setChecked(true);
    panel->N22->setChecked(true);
    panel->TimerAvtoFile->start();

    panel->TimerAvtoFileTimer();

    QTest::qWait(100);
    QVERIFY(listener.datagrams().isEmpty());
    QCOMPARE(readBytes(world->shareFolder("KASSA1") + "velmo.ini"), ini);
    QVERIFY(panel->TimerAvtoFile->isActive());
    QVERIFY(panel->Label26->isHidden());
    QCOMPARE(panel->Link1->text(), kWorking);
}

void TestPanelMaintenance::goodsFileWithoutAnsweringWorkstation_data()
{
    QTest::addColumn<QStringList>("children");

    QTest::newRow("nobody answered") << QStringList{"KASSA1", "KASSA2"};
    QTest::newRow("root alone") << QStringList();
}

void TestPanelMaintenance::goodsFileWithoutAnsweringWorkstation()
{
    QFETCH(QStringList, children);
    station::CommandListener &listener = world->addStation("KASSA1", "KASSA1");
    world->addStation("KASSA2", "KASSA2");
    writeBytes(work + "/goods.txt", goodsFile({"1"}));
    makeTree(children, {0, 0});
    panel->Link1->setText(kWorking);

    panel->TimerAvtoFileTimer();

    QVERIFY(!QFile::exists(work + "/goods.txt"));
    QTest::qWait(100);
    QVERIFY(listener.datagrams().isEmpty());
    QVERIFY(station::goods(world->shareFolder("KASSA1")).isEmpty());
    QVERIFY(station::goods(world->shareFolder("KASSA2")).isEmpty());
}

void TestPanelMaintenance::distribution_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("clear");          // RadioButton1 chosen
    QTest::addColumn<bool>("refreshBlocks");  // a nested refresh shows "заблокирован" after each unblock
    QTest::addColumn<QStringList>("heard");   // computer-word, in order
    QTest::addColumn<bool>("flagsRestored");
    QTest::addColumn<QString>("captionAfter");

    const QStringList full{"KASSA1-Stop", "KASSA1-UpdateDB", "KASSA1-Start",
                           "KASSA3-Stop", "KASSA3-UpdateDB", "KASSA3-Start"};
    QTest::newRow("working: blocked, loaded, unblocked one by one")
        << kWorking << false << true << false << full << true << kWorking;
    QTest::newRow("manual list: the shares of the names") << kWorking << true << true << false << full << true << kWorking;
    QTest::newRow("blocked: reload only, the choice stays")
        << kBlocked << false << true << false << QStringList{"KASSA1-UpdateDB", "KASSA3-UpdateDB"} << false << kBlocked;
    QTest::newRow("blocked: adding goods, the choice stays")
        << kBlocked << false << false << false << QStringList{"KASSA1-UpdateDB", "KASSA3-UpdateDB"} << false << kBlocked;
    // The stop mark holds for the rest of the pass: the second workstation is
    // not blocked, as the caption no longer says "работает", but unblocked
    // and given its flag back all the same.
    QTest::newRow("stop mark holds for the whole pass")
        << kWorking << false << false << true
        << QStringList{"KASSA1-Stop", "KASSA1-UpdateDB", "KASSA1-Start", "KASSA3-UpdateDB", "KASSA3-Start"} << true
        << kBlocked;
}

void TestPanelMaintenance::distribution()
{
    QFETCH(QString, caption);
    QFETCH(bool, manual);
    QFETCH(bool, clear);
    QFETCH(bool, refreshBlocks);
    QFETCH(QStringList, heard);
    QFETCH(bool, flagsRestored);
    QFETCH(QString, captionAfter);

    // KASSA2 did not answer: it is passed over.
    station::CommandListener &listener = world->addStation("KASSA1", "KASSA1");
    world->addStation("KASSA2", "KASSA2");
    world->addStation("KASSA3", "KASSA3");
    IniFile(world->shareFolder("KASSA1") + "velmo.ini").writeBool(kParams, kFlag, false);
    IniFile(world->shareFolder("KASSA3") + "velmo.ini").writeBool(kParams, kFlag, true);
    for (const QString &host : {"KASSA1", "KASSA2", "KASSA3"})
        station::addGoods(world->shareFolder(host), {{"old", "", "Старый", 1, 0, 0}});
    writeBytes(work + "/goods.txt", goodsFile({"1", "2"}));
    makeTree({"KASSA1", "KASSA2", "KASSA3"}, {1, 0, 1}, manual);
    panel->Link1->setText(caption);
    (clear ? panel->RadioButton1 : panel->RadioButton2)->setChecked(true);
    panel->N22->setChecked(true);
    panel->TimerAvtoFile->start();

    // Stands for an automatic refresh that runs inside the pass's message
    // processing and reads the cashier as blocked once a workstation is
    // unblocked again (between workstations, with the notice hidden).
    QTimer refresh;
    refresh.setInterval(0);
    connect(&refresh, &QTimer::timeout, this, [&] {
        if (panel->Label26->isHidden() && panel->Link1->text() == kWorking)
            panel->Link1->setText(kBlocked);
    });
    if (refreshBlocks)
        refresh.start();

    // The timer is off and the notice shown while a workstation is blocked and
    // loaded, and back from its reload on.
    QStringList states;
    connect(&listener, &station::CommandListener::received, this, [&](const station::Command &c) {
        states << c.computer + '-' + c.word + (panel->TimerAvtoFile->isActive() ? " timer" : " off")
                + (panel->Label26->isHidden() ? "" : " notice");
    });

    panel->TimerAvtoFileTimer();
    QVERIFY(listener.waitForDatagrams(heard.size(), 2000));
    QTest::qWait(50);

    QStringList got;
    for (const station::Command &c : listener.commands())
        got << c.computer + '-' + c.word;
    QCOMPARE(got, heard);
    QCOMPARE(states.size(), heard.size());
    for (const QString &s : states) {
        const bool blocking = s.contains("-Stop");
        QVERIFY2(s.endsWith(blocking ? " off notice" : " timer"), qPrintable(s));
    }
    refresh.stop();
    QCOMPARE(flag("KASSA1"), flagsRestored ? false : clear);
    QCOMPARE(flag("KASSA3"), flagsRestored ? true : clear);
    QCOMPARE(flag("KASSA2"), false);
    for (const QString &host : {"KASSA1", "KASSA3"}) // a new catalogue replaces the old goods
        QCOMPARE(station::goods(world->shareFolder(host)).size(), clear ? 2 : 3);
    QCOMPARE(station::goods(world->shareFolder("KASSA2")).size(), 1);
    QVERIFY(!QFile::exists(work + "/goods.txt"));
    QCOMPARE(panel->Link1->text(), captionAfter);
    QVERIFY(panel->Label26->isHidden());
    QVERIFY(panel->TimerAvtoFile->isActive());
    QVERIFY(panel->cursor().shape() != Qt::WaitCursor);
    QVERIFY(world->env().messageBoxes().isEmpty());
}

void TestPanelMaintenance::switchFollowsTheMark()
{
    QVERIFY(!panel->N22->isChecked());
    panel->N22Click();
    QVERIFY(panel->N22->isChecked());
    QVERIFY(panel->TimerAvtoFile->isActive());
    QCOMPARE(panel->TimerAvtoFile->interval(), 1000);
    panel->N22Click();
    QVERIFY(!panel->N22->isChecked());
    QVERIFY(!panel->TimerAvtoFile->isActive());
}

QTEST_MAIN(TestPanelMaintenance)
#include "tst_panelmaintenance.moc"
