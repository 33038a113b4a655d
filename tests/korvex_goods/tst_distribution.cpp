// Catalogue distribution and deletion over stand-in workstations that hear
// the command broadcasts, with the real goods import into their databases.

#include "CommandListener.h"
#include "GoodsLine.h"
#include "UploadWorld.h"

#include "CodePage.h"
#include "Error.h"
#include "IniFile.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>
#include <map>

#include <atomic>
#include <thread>

namespace {

// The words one served workstation hears, in order. Each served register therefore costs three
// datagrams, which is why settle is given 3 times the number of registers served.
const QStringList kImportWords{"Stop", "UpdateDB", "Start"};

// The price is given as text with a decimal comma and converted to a double, so "12,5" becomes
// 12.5. The name is used for both name columns.
QString goodsLine(const QString &code, const QString &name, const QString &price, int kind = 0)
{
    return goodsfile::GoodsLine(code, QString(), name, name, QString(price).replace(',', '.').toDouble(),
                                goodsfile::Kind(kind));
}

// The station's catalogue codes in the order station::goods returns them.
QStringList codes(const QString &folder)
{
    QStringList out;
    for (const station::Goods &g : station::goods(folder))
        out << g.cod;
    return out;
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

} // namespace

class TestDistribution : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { requireIsolatedNetwork(); }
    void cleanup();

    void targets_data();
    void targets();
    void idleStateAfterDistribution();
    void clearingFlagRestored_data();
    void clearingFlagRestored();
    void autoFile_data();
    void autoFile();
    void failingExportLeavesEverythingAsItWas();
    void unwritableIniStopsAfterStop();
    void failedImportIsLoggedAndTheNextServed();
    void noRegisters();
    void damagedFileLoadsWhatIsValid();
    void deletion_data();
    void deletion();
    void deletionOfABusyDatabaseSaysSo();
    void schedulerRunsWhileTheDeletionAsks_data();
    void schedulerRunsWhileTheDeletionAsks();
    void writerInPiecesIsMovedWhenDone_data();
    void writerInPiecesIsMovedWhenDone();
    void changedDuringDistributionIsKeptAndSentAgain();
    void unfinishedFileIsKeptAndLoggedOnce_data();
    void unfinishedFileIsKeptAndLoggedOnce();

private:
    void start(int configuration);
    // Register i: computer "KASSA" + i; kassa null leaves "Касса" + i unset;
    // withDatabase false leaves the folder without velmo.mdb.
    QString addRegister(int i, const QString &kassa, bool withDatabase = true);
    void writeGoods(const QString &name, const QStringList &lines);
    QStringList wordsOf(int i) const { return listener->words("KASSA" + QString::number(i)); }
    // Lets the datagrams in flight arrive; the scheduler is switched off
    // first so that no tick runs meanwhile.
    void settle(int expected);
    // The registers given had their catalogues changed, each only while its
    // cashier was blocked; no other register's catalogue changed; every
    // workstation blocked was unblocked afterwards.
    void importedWhileBlocked(const QList<int> &imported);

    std::unique_ptr<UploadWorld> world;
    std::unique_ptr<station::CommandListener> listener;
    // Register i's workstation, as computer "KASSA" + i on its folder.
    std::map<int, std::unique_ptr<station::CommandListener>> stations;
    QString goodsTmp;
};

void TestDistribution::start(int configuration)
{
    world = std::make_unique<UploadWorld>(configuration);
    listener = std::make_unique<station::CommandListener>("nobody");
    listener->listen(14544); // the default port 80080 on the wire
    goodsTmp = world->workDir + "goods.tmp";
}

// Workstations and listener are dropped before the world that owns their folders.
void TestDistribution::cleanup()
{
    stations.clear();
    listener.reset();
    world.reset();
    // A failed distribution can leave the busy cursor set (see
    // failingExportLeavesEverythingAsItWas), so every override is popped before the next case.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

QString TestDistribution::addRegister(int i, const QString &kassa, bool withDatabase)
{
    // "Имя" + i is set to the computer name that register i's workstation answers to.
    const QString folder = world->addStation(i, kassa);
    world->set("Имя" + QString::number(i), "KASSA" + QString::number(i));
    if (!withDatabase)
        QFile::remove(folder + "/velmo.mdb");
    // Each workstation listens on the same port as the listener and watches its folder. This
    // records the words addressed to it and every catalogue change, with whether its cashier was
    // blocked at the time.
    auto workstation = std::make_unique<station::CommandListener>("KASSA" + QString::number(i));
    workstation->listen(14544);
    workstation->watchFolder(folder);
    stations[i] = std::move(workstation);
    return folder;
}

// The file is written as goodsfile::FileBytes gives it, in the form the distribution reads.
void TestDistribution::writeGoods(const QString &name, const QStringList &lines)
{
    QFile f(world->workDir + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(goodsfile::FileBytes(lines));
}

void TestDistribution::settle(int expected)
{
    // Stopping Timer1 keeps any scheduled tick from sending more datagrams while waiting.
    world->form->Timer1->stop();
    // With zero expected, only the short wait runs; a check on the datagram list afterwards then
    // confirms that nothing was sent.
    if (expected > 0)
        QVERIFY(listener->waitForDatagrams(expected, 3000));
    QTest::qWait(50); // nothing more arrives
}

void TestDistribution::importedWhileBlocked(const QList<int> &imported)
{
    for (const auto &[i, workstation] : stations) {
        const QList<station::Change> changes = workstation->changes("pricelist");
        // A register changed exactly when it is listed: listed and unchanged fails, unlisted and
        // changed fails.
        QVERIFY2(changes.isEmpty() != imported.contains(i), qPrintable("register " + QString::number(i)));
        for (const station::Change &c : changes)
            QVERIFY2(c.blocked, qPrintable("register " + QString::number(i) + " imported while the cashier worked"));
        // A Stop without a following Start means the register was left blocked.
        QVERIFY2(workstation->everyStopStarted(), qPrintable("register " + QString::number(i) + " left blocked"));
    }
}

void TestDistribution::targets_data()
{
    QTest::addColumn<QString>("target"); // null: no goods.tmp at all
    QTest::addColumn<QList<int>>("imported");
    QTest::addColumn<QString>("deletionLog");

    const QString deleted = "Удалён файл обмена goods.tmp";
    // Register 2 has no velmo.mdb and is never served, so "every register" means 0, 1, 3 and 4.
    QTest::newRow("every register") << "##@@&&" << QList<int>{0, 1, 3, 4} << deleted;
    QTest::newRow("one register's value") << "00002" << QList<int>{1} << deleted;
    // Register 3 has no value set and is served for "00001", like register 0.
    QTest::newRow("unset value counts as 00001") << "00001" << QList<int>{0, 3} << deleted;
    QTest::newRow("no register matches") << "00009" << QList<int>{} << deleted;
    // A 10,000-character target matches no register; the file is still deleted.
    QTest::newRow("10,000-character target") << QString(10000, '0') << QList<int>{} << deleted;
    // Without goods.tmp the empty target matches only register 4, whose value is set but empty.
    // Deleting the absent file is logged as a failure.
    QTest::newRow("no goods.tmp: only the empty value matches")
        << QString() << QList<int>{4} << "Не удалось удалить файл обмена goods.tmp";
}

void TestDistribution::targets()
{
    QFETCH(QString, target);
    QFETCH(QList<int>, imported);
    QFETCH(QString, deletionLog);
    start(0);
    // The values for registers 0 to 4: null leaves register 3 unset, "" sets register 4 to empty.
    const QStringList kassa{"00001", "00002", "00002", QString(), ""};
    QStringList folders;
    // Register 2 is created without a database.
    for (int i = 0; i < kassa.size(); ++i)
        folders << addRegister(i, kassa.at(i), i != 2);
    // A pending sale: the upload runs first, whatever the target.
    world->addLines(0, {UploadWorld::line(QDate(2024, 3, 1), "7", 10, 1)});
    // A null target means no goods.tmp is written at all.
    if (!target.isNull())
        writeGoods("goods.tmp", {target, "#", goodsLine("42", "Чай", "12,5")});

    world->form->UpdSprKKMClick();
    // Three datagrams per served register.
    settle(3 * int(imported.size()));

    // The pending sale was uploaded and marked in every row.
    QCOMPARE(world->marked(0).size(), 1);
    QStringList logged;
    for (int i = 0; i < kassa.size(); ++i) {
        const bool isTarget = imported.contains(i);
        QCOMPARE(wordsOf(i), isTarget ? kImportWords : QStringList());
        // Register 2 has no database to read codes from.
        if (i != 2)
            QCOMPARE(codes(folders.at(i)), isTarget && !target.isNull() ? QStringList{"42"} : QStringList());
        // Without goods.tmp the import fails, and the log says so.
        if (isTarget && target.isNull())
            logged << "Не выполнено обновление справочника кассы : нет файла " + world->workDir + "goods.tmp";
        else if (isTarget)
            logged << "Выполнено обновление справочника кассы " + (kassa.at(i).isNull() ? "00001" : kassa.at(i));
    }
    // The listener saw only the datagrams of the served registers, three each.
    QCOMPARE(listener->datagrams().size(), 3 * imported.size());
    logged << deletionLog;
    const QStringList log = world->logMessages();
    // The log ends with one line per served register, in register order, then the deletion line.
    QCOMPARE(log.mid(log.size() - logged.size()), logged);
    // goods.tmp is gone in every row, whether it was deleted or never written.
    QVERIFY(!exists(goodsTmp));
    // Without goods.tmp the three words still reach register 4, but no catalogue changes.
    importedWhileBlocked(target.isNull() ? QList<int>{} : imported);
}

void TestDistribution::idleStateAfterDistribution()
{
    start(0);
    addRegister(0, "00001");
    writeGoods("goods.tmp", {"##@@&&", "#", goodsLine("1", "Хлеб", "30")});
    // The server is stopped before the distribution.
    world->form->N3Click(); // stopped: "Запустить"
    // A nonzero count, to see the distribution reset it to 0.
    world->form->UploadTicks = 9;
    // Records the form's state at each turn of the event loop during the distribution, for the
    // checks below.
    LoopRecorder loop(*world->form);

    world->form->UpdSprKKMClick();

    TForm1 &form = *world->form;
    QVERIFY(!form.isVisible());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(form.TrayData.tip(), TForm1::kIdleTip);
    QVERIFY(form.stopItemEnabled());
    QVERIFY(form.schedulerOn()); // on, although the server had been stopped
    QCOMPARE(form.stopItemCaption(), QString("Запустить"));
    QCOMPARE(form.UploadTicks, 0);
    QCOMPARE(world->settings.readString("АРМ", "ИмпортПуть", QString()), world->workDir);

    // While a workstation is served: the form on screen, the busy cursor, the
    // distribution tip, the scheduler off and the stop item disabled.
    bool served = false;
    // Only snapshots showing register KASSA0 being served are checked. At least one must exist, or
    // served stays false.
    for (const LoopSnapshot &s : loop.snapshots) {
        // The closing restore keeps the last status text; it is not serving.
        if (s.status != "Обновление справочника кассы: KASSA0..." || s.tip == TForm1::kIdleTip)
            continue;
        served = true;
        QVERIFY(!s.scheduler);
        QVERIFY(!s.stopEnabled);
        QCOMPARE(s.tip, TForm1::kDistributionTip);
    }
    QVERIFY(served);
    // The three datagrams of KASSA0 are collected only after the distribution.
    settle(3);
    importedWhileBlocked({0});
}

void TestDistribution::clearingFlagRestored_data()
{
    QTest::addColumn<QString>("before"); // null: no such key
    QTest::addColumn<QString>("after");

    QTest::newRow("true stays true") << "1" << "1";
    QTest::newRow("false stays false") << "0" << "0";
    QTest::newRow("missing key is created false") << QString() << "0";
}

void TestDistribution::clearingFlagRestored()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    start(0);
    const QString folder = addRegister(0, "00001");
    // Goods added before the run, and their changes cleared so that setup does not count as an
    // import.
    station::addGoods(folder, {{"7", "", "Соль", 15, 0, 0}});
    stations[0]->clearChanges();
    // A null "before" leaves the key out of velmo.ini.
    if (!before.isNull())
        IniFile(folder + "/velmo.ini").writeString("Параметры", "ОчисткаПередЗагрузкой", before);
    writeGoods("goods.tmp", {"##@@&&", "#", goodsLine("8", "Сахар", "60")});

    world->form->UpdSprKKMClick();
    settle(3);

    // The flag is back to its earlier value, or "0" when the key was missing.
    QCOMPARE(IniFile(folder + "/velmo.ini").readString("Параметры", "ОчисткаПередЗагрузкой", "<missing>"), after);
    // The import ran with the flag false: the old catalogue was kept.
    QCOMPARE(codes(folder), (QStringList{"7", "8"}));
    // Only register 0 exists, and it changed only while blocked.
    importedWhileBlocked({0});
}

void TestDistribution::autoFile_data()
{
    QTest::addColumn<int>("configuration");
    QTest::addColumn<bool>("furtherFile");

    QTest::newRow("catering, the export replaces the moved file") << 1 << false;
    QTest::newRow("catering, further *.1c: moved file as it is") << 1 << true;
    QTest::newRow("pharmacy, the export replaces the moved file") << 3 << false;
    QTest::newRow("pharmacy, further *.1c: moved file as it is") << 3 << true;
}

void TestDistribution::autoFile()
{
    QFETCH(int, configuration);
    QFETCH(bool, furtherFile);
    start(configuration);
    // "АвтоФайл" set to 1 makes the timer ticks take *.1c files from the work folder.
    world->set("АвтоФайл", 1);
    const QString first = addRegister(0, "00001");
    const QString second = addRegister(1, "00002");
    // Configuration 1 finds its price by the dish name. Configuration 3 builds a drug, a series
    // under it and a batch with the retail price.
    if (configuration == 1) {
        world->infobase.addElement("Справочник.Блюда", {{"Код", "500"}, {"Наименование", "Плов"}});
        world->infobase.addElement("Справочник.ПрайсЛист", {{"Наименование", "Плов"}, {"ЦенаПродажи", 150}});
    } else {
        const onec::Ref drug = world->infobase.addElement("Справочник.Товары", {{"Код", "500"}, {"Наименование", "Йод"}});
        const onec::Ref series = world->infobase.addElement("Справочник.Серии", {{"Наименование", "С1"}}, drug);
        world->infobase.addElement("Справочник.Партии", {{"ЦенаРозн", 20}, {"ШтрихКодВнут", "46"}}, series);
    }
    // A.1c is addressed to "00002", register 1 only.
    writeGoods("A.1c", {"00002", "#", goodsLine("900", "Из файла", "5")});
    // b.1c is written with A.1c; it stays in the work folder, so a further *.1c file is waiting
    // when A.1c is taken.
    if (furtherFile)
        writeGoods("b.1c", {"##@@&&", "#", goodsLine("901", "Потом", "6")});

    world->form->Timer1Timer(); // seen
    world->form->Timer1Timer(); // unchanged: taken
    // With b.1c waiting, only register 1 is served (3 datagrams). Otherwise the export replaces
    // the file and both registers are served (6 datagrams).
    settle(furtherFile ? 3 : 6);

    // A.1c is gone in both rows: it was moved to goods.tmp, distributed and deleted.
    QVERIFY(!exists(world->workDir + "A.1c"));
    QCOMPARE(exists(world->workDir + "b.1c"), furtherFile);
    QVERIFY(!exists(goodsTmp));
    if (furtherFile) {
        QCOMPARE(wordsOf(0), QStringList());
        QCOMPARE(wordsOf(1), kImportWords);
        QCOMPARE(codes(second), QStringList{"900"});
        QCOMPARE(codes(first), QStringList());
    } else {
        QCOMPARE(wordsOf(0), kImportWords);
        QCOMPARE(wordsOf(1), kImportWords);
        QCOMPARE(codes(first), QStringList{"500"});
        QCOMPARE(codes(second), QStringList{"500"});
    }
    importedWhileBlocked(furtherFile ? QList<int>{1} : QList<int>{0, 1});
    QCOMPARE(world->form->UploadTicks, 1); // reset by the distribution, counted by the tick
}

void TestDistribution::failingExportLeavesEverythingAsItWas()
{
    start(1);
    const QString folder = addRegister(0, "00001");
    world->infobase.addElement("Справочник.Блюда", {{"Код", "1"}, {"Наименование", "Уха"}});
    const QByteArray old = goodsfile::FileBytes({"##@@&&", "#", goodsLine("2", "Старое", "1")});
    writeGoods("goods.tmp", {"##@@&&", "#", goodsLine("2", "Старое", "1")});
    // Any use of "ЦенаПродажи" now throws, so the export fails partway.
    onec::failOn("ЦенаПродажи");

    // The failure propagates out of the click as ole::OleError.
    QVERIFY_THROWS_EXCEPTION(ole::OleError, world->form->UpdSprKKMClick());
    settle(0);

    TForm1 &form = *world->form;
    // No datagram was sent, and goods.tmp keeps its earlier bytes.
    QVERIFY(listener->datagrams().isEmpty());
    QFile f(goodsTmp);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    f.close();
    QVERIFY(form.isVisible());
    QVERIFY(!form.schedulerOn());
    QVERIFY(!form.stopItemEnabled());
    // A missing override cursor compares as the arrow and fails, so the busy cursor must still be
    // set.
    QCOMPARE(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor, Qt::BusyCursor);

    // The next distribution puts everything back, the cursor included, once.
    onec::resetBehaviour();
    world->infobase.addElement("Справочник.ПрайсЛист", {{"Наименование", "Уха"}, {"ЦенаПродажи", 90}});
    // A successful run restores the form: hidden, with no override cursor left even though the
    // failed run left one set.
    form.UpdSprKKMClick();
    settle(3);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!form.isVisible());
    QCOMPARE(codes(folder), QStringList{"1"});
    importedWhileBlocked({0});
}

void TestDistribution::unwritableIniStopsAfterStop()
{
    start(0);
    const QString folder = addRegister(0, "00001");
    addRegister(1, "00001");
    // A folder named velmo.ini takes the place of the file.
    QFile::remove(folder + "/velmo.ini");
    QVERIFY(QDir().mkpath(folder + "/velmo.ini")); // cannot be written as a file
    writeGoods("goods.tmp", {"##@@&&", "#", goodsLine("1", "Хлеб", "30")});

    // The failure to write the flag into velmo.ini throws Error out of the click, after the first
    // workstation was sent Stop.
    QVERIFY_THROWS_EXCEPTION(Error, world->form->UpdSprKKMClick());
    // Only that one Stop was sent.
    settle(1);

    // The first workstation stays blocked; nothing reached the second.
    QCOMPARE(wordsOf(0), QStringList{"Stop"});
    QVERIFY(!stations[0]->everyStopStarted());
    QCOMPARE(wordsOf(1), QStringList());
    // goods.tmp stays, and the form stays in its serving state: the distribution tip, visible, the
    // stop item disabled.
    QVERIFY(exists(goodsTmp));
    QVERIFY(codes(folder).isEmpty());
    QCOMPARE(world->form->TrayData.tip(), TForm1::kDistributionTip);
    QVERIFY(world->form->isVisible());
    QVERIFY(!world->form->stopItemEnabled());
}

void TestDistribution::failedImportIsLoggedAndTheNextServed()
{
    start(2); // no sales upload, which would meet the lock first
    // Turns on the log whose last lines are checked below.
    world->set("log", 1);
    const QString locked = addRegister(0, "00001");
    const QString free = addRegister(1, "00001");
    // The locked register's flag is true, to see it restored after the failed import.
    IniFile(locked + "/velmo.ini").writeBool("Параметры", "ОчисткаПередЗагрузкой", true);
    writeGoods("goods.tmp", {"##@@&&", "#", goodsLine("1", "Хлеб", "30")});
    // A separate SQLite connection named "holder" opens the locked register's database.
    QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
    holder.setDatabaseName(locked + "/velmo.mdb");
    QVERIFY(holder.open());
    QVERIFY(QSqlQuery(holder).exec("BEGIN EXCLUSIVE")); // the cashier program writing
    world->env.hurryLockWaits(); // held until the end: the wait only runs out

    world->form->UpdSprKKMClick();
    settle(6);
    // The lock is released only after settle, so the wait for it runs out during the distribution.
    holder.rollback();
    holder.close();
    // The handle is emptied before removeDatabase so that the connection is no longer in use when
    // it is removed.
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase("holder");

    // The locked register is unblocked and gets its flag back; the next one
    // is served as usual.
    QCOMPARE(wordsOf(0), kImportWords);
    QCOMPARE(wordsOf(1), kImportWords);
    // The flag is true again, as before the run.
    QVERIFY(IniFile(locked + "/velmo.ini").readBool("Параметры", "ОчисткаПередЗагрузкой", false));
    QVERIFY(codes(locked).isEmpty());
    QCOMPARE(codes(free), QStringList{"1"});
    QStringList log = world->logMessages();
    // The last three lines: the failure on register 0, the success on register 1, then the
    // deletion of goods.tmp.
    log = log.mid(log.size() - 3); // after the start-up line
    QVERIFY2(log.at(0).startsWith("Не выполнено обновление справочника кассы 00001: база данных кассы занята"),
             qPrintable(log.at(0)));
    QCOMPARE(log.at(1), QString("Выполнено обновление справочника кассы 00001"));
    QCOMPARE(log.at(2), QString("Удалён файл обмена goods.tmp"));
    importedWhileBlocked({1});
}

void TestDistribution::noRegisters()
{
    start(1);
    world->infobase.addElement("Справочник.Блюда", {{"Код", "1"}, {"Наименование", "Уха"}});
    world->infobase.addElement("Справочник.ПрайсЛист", {{"Наименование", "Уха"}, {"ЦенаПродажи", 90}});

    // With no registers the export still runs once and goods.tmp is deleted afterwards.
    world->form->UpdSprKKMClick();
    QVERIFY(world->form->schedulerOn());
    QCOMPARE(onec::callNames().count("ЦенаПродажи"), 1); // the export ran
    QVERIFY(!exists(goodsTmp));
    QCOMPARE(world->logMessages().last(), QString("Удалён файл обмена goods.tmp"));

    world->form->Timer1->stop();
    // The deletion prompt is answered Yes.
    world->env.answerMessageBoxes({mb::IDYES});
    world->form->N6Click();
    QVERIFY(world->form->schedulerOn());
    // With no registers the deletion makes no pauses and sends nothing, and the scheduler is back
    // on.
    QVERIFY(world->env.sleeps().isEmpty());
    settle(0);
    QVERIFY(listener->datagrams().isEmpty());
}

void TestDistribution::damagedFileLoadsWhatIsValid()
{
    start(0);
    const QString folder = addRegister(0, "00001");
    QByteArray bytes = goodsfile::FileBytes({"##@@&&", "#", goodsLine("1", "Хлеб", "30"), "2;;Соль;Соль;15"});
    bytes += cp1251::encode("3;;Сыр\x07;Сыр;300;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;") + "\r\n";
    bytes += cp1251::encode("4;;Мёд;Мёд;дорого;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;") + "\r\n";
    QFile f(goodsTmp);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // Entries at the environment root before the run, to check that the import leaves no stray
    // files there.
    const QStringList before = QDir(world->env.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    world->form->UpdSprKKMClick();
    settle(3);

    QCOMPARE(wordsOf(0), kImportWords);
    QCOMPARE(codes(folder), QStringList{"1"});
    QFile report(folder + "/goods-import.log");
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QStringList lines = cp1251::decode(report.readAll()).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.at(0).contains("загружено 1, пропущено 3"));
    QVERIFY(lines.at(1).startsWith("строка 4: "));
    QVERIFY(lines.at(2).startsWith("строка 5: "));
    QVERIFY(lines.at(3).startsWith("строка 6: "));
    QCOMPARE(QDir(world->env.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    importedWhileBlocked({0});
}

void TestDistribution::deletion_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("answered No") << mb::IDNO;
    QTest::newRow("answered Yes") << mb::IDYES;
}

void TestDistribution::deletion()
{
    QFETCH(int, answer);
    start(0);
    QStringList folders;
    // Register 1 has no database. Registers 0 and 2 each get two goods for the deletion to clear.
    for (int i = 0; i < 3; ++i) {
        // Register 1 has no database; the register values play no part.
        folders << addRegister(i, "0000" + QString::number(i + 5), i != 1);
        if (i != 1)
            station::addGoods(folders.last(), {{"1", "", "Чай", 5, 0, 0}, {"2", "", "Кофе", 6, 0, 0}});
    }
    // The timer is stopped, so the scheduler's state afterwards shows only what the deletion did.
    world->form->Timer1->stop();
    // The ini bytes are kept to show that the deletion never touches velmo.ini.
    QFile ini(folders.at(0) + "/velmo.ini");
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray iniBytes = ini.readAll();
    ini.close();
    world->env.answerMessageBoxes({answer});

    world->form->N6Click();

    const bool yes = answer == mb::IDYES;
    QCOMPARE(world->env.messageBoxes().size(), 1);
    const seams::MessageBoxCall box = world->env.messageBoxes().at(0);
    QCOMPARE(box.owner, static_cast<QWidget *>(world->form.get()));
    QCOMPARE(box.text, QString("Удалить содержимое справочников ККМ?"));
    QCOMPARE(box.caption, QString("АРМ Кассир"));
    // One Yes/No question box, owned by the form.
    QCOMPARE(box.flags, mb::YESNO | mb::ICONQUESTION);

    // A No leaves the scheduler off as it was before the click; a Yes turns it on.
    QCOMPARE(world->form->schedulerOn(), yes);
    QVERIFY(world->form->stopItemEnabled());
    QVERIFY(!QApplication::overrideCursor());
    // A Yes pauses twice for 333 ms here; two registers have a database, and each of them gets one
    // UpdateDB.
    QCOMPARE(world->env.sleeps(), (yes ? QList<int>{333, 333} : QList<int>{}));
    settle(yes ? 2 : 0);
    QCOMPARE(wordsOf(0), yes ? QStringList{"UpdateDB"} : QStringList());
    QCOMPARE(wordsOf(1), QStringList());
    QCOMPARE(wordsOf(2), yes ? QStringList{"UpdateDB"} : QStringList());
    // A Yes empties both catalogues, a No leaves codes 1 and 2.
    const QStringList left = yes ? QStringList() : QStringList{"1", "2"};
    QCOMPARE(codes(folders.at(0)), left);
    QCOMPARE(codes(folders.at(2)), left);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), iniBytes);
    // The form's connection is closed afterwards.
    QVERIFY(world->form->Connection.connected() == false);
}

void TestDistribution::deletionOfABusyDatabaseSaysSo()
{
    start(0);
    const QString folder = addRegister(0, "00001");
    station::addGoods(folder, {{"1", "", "Чай", 5, 0, 0}});
    world->form->Timer1->stop();
    world->env.answerMessageBoxes({mb::IDYES});
    QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
    holder.setDatabaseName(folder + "/velmo.mdb");
    QVERIFY(holder.open());
    // An exclusive transaction on the register's database stands for the cashier program holding
    // it.
    QVERIFY(QSqlQuery(holder).exec("BEGIN EXCLUSIVE")); // the cashier program writing
    world->env.hurryLockWaits(); // held until the end: the wait only runs out

    // What reaches the default error box.
    QString text;
    // The message of the Error thrown out of the click is what the default error box would show.
    try {
        world->form->N6Click();
    } catch (const Error &e) {
        text = e.message();
    }
    holder.rollback();
    holder.close();
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase("holder");

    // The text reports the database as busy, not the raw "Unrecognized database format".
    QVERIFY2(text.contains("занята другой программой, повторите позже.") && !text.contains("Unrecognized database format"),
             qPrintable(text));
    // The catalogue is untouched.
    QCOMPARE(codes(folder), QStringList{"1"});
}

void TestDistribution::schedulerRunsWhileTheDeletionAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("answered No") << mb::IDNO;
    QTest::newRow("answered Yes") << mb::IDYES;
}

void TestDistribution::schedulerRunsWhileTheDeletionAsks()
{
    QFETCH(int, answer);
    start(0);
    addRegister(0, "00001");
    world->form->Timer1->start();
    // The count starts at 5, so a tick during the box makes it 6.
    world->form->UploadTicks = 5;
    world->env.answerMessageBoxes({answer});

    // Until the answer is Yes nothing of the deletion has begun: a tick that
    // comes while the box is open counts, and the stop item still works.
    int ticksDuringBox = -1;
    QString captionDuringBox;
    // Runs while the question box is open: one tick, then the stop item triggered twice, reading
    // its caption in between.
    world->env.onMessageBox([&](const seams::MessageBoxCall &) {
        world->form->Timer1Timer();
        ticksDuringBox = world->form->UploadTicks;
        // The caption "Запустить" after the first trigger shows the scheduler was running and the
        // stop item enabled while the box was open. The second trigger starts it again.
        world->form->N3->trigger();
        captionDuringBox = world->form->stopItemCaption();
        world->form->N3->trigger();
    });

    world->form->N6Click();

    // The tick counted while the box was open.
    QCOMPARE(ticksDuringBox, 6);
    QCOMPARE(captionDuringBox, QString("Запустить"));
    QCOMPARE(world->form->stopItemCaption(), QString("Остановить"));
    QVERIFY(world->form->schedulerOn());
    settle(answer == mb::IDYES ? 1 : 0);
    QCOMPARE(wordsOf(0), answer == mb::IDYES ? QStringList{"UpdateDB"} : QStringList());
}

void TestDistribution::writerInPiecesIsMovedWhenDone_data()
{
    QTest::addColumn<bool>("heldOpen"); // else opened for each piece
    QTest::addColumn<bool>("pausesAtLineEnds");

    QTest::newRow("held open, pausing at line ends") << true << true;
    QTest::newRow("held open, pausing inside lines") << true << false;
    QTest::newRow("reopened per piece, pausing inside lines") << false << false;
}

void TestDistribution::writerInPiecesIsMovedWhenDone()
{
    QFETCH(bool, heldOpen);
    QFETCH(bool, pausesAtLineEnds);
    start(0);
    world->set("АвтоФайл", 1);
    world->set("log", 1);
    const QString first = addRegister(0, "00001");
    const QString second = addRegister(1, "00002");
    QStringList lines{"##@@&&", "#"};
    // 400 goods records make the file long enough to write in eight pieces.
    for (int i = 0; i < 400; ++i)
        lines << goodsLine(QString::number(i), "Товар " + QString::number(i), "5");
    const QByteArray whole = goodsfile::FileBytes(lines);

    // 1C writes the file in place, in 8 pieces over several ticks.
    std::atomic<bool> written{false};
    // The writer thread writes the file in eight pieces, 350 ms apart, while the main thread runs
    // timer ticks.
    std::thread writer([&] {
        QFile out(world->workDir + "A.1c");
        out.open(QIODevice::WriteOnly);
        // Each piece aims at a multiple of one eighth of the file's size.
        const qsizetype step = whole.size() / 8;
        qsizetype begin = 0;
        for (int piece = 0; piece < 8; ++piece) {
            qsizetype end = piece == 7 ? whole.size() : (piece + 1) * step;
            if (piece < 7) {
                // Each of the first seven pieces ends just after the next CR LF. Moving it 9 bytes
                // back cuts the piece inside a line: with a step of 1000 and a CR LF at 1020, the
                // piece ends at 1022, or at 1013.
                end = whole.indexOf("\r\n", end) + 2;
                if (!pausesAtLineEnds)
                    end -= 9;
            }
            // Without heldOpen each piece after the first reopens the file to append and closes it
            // again.
            if (!heldOpen && piece > 0)
                out.open(QIODevice::Append);
            out.write(whole.mid(begin, end - begin));
            out.flush();
            begin = end;
            if (!heldOpen)
                out.close();
            QThread::msleep(350);
        }
        out.close();
        written = true;
    });
    QElapsedTimer clock;
    clock.start();
    // Ticks every 100 ms until the writer has finished and neither A.1c nor goods.tmp remains, for
    // at most 20 seconds.
    while ((!written || exists(world->workDir + "A.1c") || exists(goodsTmp)) && clock.elapsed() < 20000) {
        world->form->Timer1Timer();
        QTest::qWait(100);
    }
    writer.join();
    // Two registers, three datagrams each.
    settle(6);

    QVERIFY(written);
    QCOMPARE(codes(first).size(), 400);
    QCOMPARE(codes(second).size(), 400);
    QCOMPARE(wordsOf(0), kImportWords);
    QCOMPARE(wordsOf(1), kImportWords);
    const QStringList log = world->logMessages();
    // No partial read was taken: no failure was logged and goods.tmp was deleted exactly once.
    QVERIFY2(!log.join('|').contains("Не выполнено") && log.count("Удалён файл обмена goods.tmp") == 1,
             qPrintable(log.join('|')));
}

void TestDistribution::changedDuringDistributionIsKeptAndSentAgain()
{
    start(0);
    world->set("АвтоФайл", 1);
    world->set("log", 1);
    const QString first = addRegister(0, "00001");
    const QString second = addRegister(1, "00001");
    // Both registers have the value "00001" and are served from this file.
    writeGoods("goods.tmp", {"00001", "#", goodsLine("1", "Хлеб", "30")});
    // 1C goes on writing the moved file while the first register is served.
    bool appended = false;
    // When the listener hears the Stop for KASSA1, one record is appended to goods.tmp; appended
    // makes this happen only once.
    connect(listener.get(), &station::CommandListener::received, this, [&](const station::Command &c) {
        if (c.computer != "KASSA1" || c.word != "Stop" || appended)
            return;
        appended = true;
        QFile f(goodsTmp);
        QVERIFY(f.open(QIODevice::Append));
        f.write(goodsfile::FileBytes({goodsLine("2", "Соль", "15")}));
    });

    // Within this click the file changes after it was read, so it is kept and logged instead of
    // deleted.
    world->form->UpdSprKKMClick();
    QVERIFY(appended);
    QVERIFY(exists(goodsTmp));
    QCOMPARE(world->logMessages().last(),
             QString("Файл обмена goods.tmp оставлен: он изменился во время рассылки; его разошлют снова, когда он будет "
                     "полон и перестанет меняться."));

    // A *.1c file waits meanwhile; the kept file goes out again first.
    writeGoods("B.1c", {"00001", "#", goodsLine("3", "Сыр", "300")});
    // While the kept goods.tmp is pending, B.1c is left waiting and the wait is logged.
    world->form->Timer1Timer();
    QVERIFY(world->logMessages().contains("Файл B.1c ждёт: прежний файл обмена goods.tmp ещё не разослан."));
    // This tick distributes the kept goods.tmp again, now with both records, and deletes it.
    world->form->Timer1Timer();
    QCOMPARE(codes(first), (QStringList{"1", "2"}));
    QCOMPARE(codes(second), (QStringList{"1", "2"}));
    QVERIFY(!exists(goodsTmp));
    // Two further ticks for B.1c: one sees it, the next finds it unchanged and distributes it.
    world->form->Timer1Timer();
    world->form->Timer1Timer(); // B.1c, unchanged: moved and distributed
    settle(12);
    QVERIFY(!exists(world->workDir + "B.1c"));
    // Code 3 is added to codes 1 and 2 already there.
    QCOMPARE(codes(first), (QStringList{"1", "2", "3"}));
}

void TestDistribution::unfinishedFileIsKeptAndLoggedOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("lfOnly"); // else cut inside its last line
    QTest::addColumn<QString>("logged");

    QTest::newRow("a cut *.1c file") << "A.1c" << false
                                     << "Файл A.1c не взят: файл не полон: последняя строка оборвана, файл ещё пишется "
                                        "или оборван; его возьмут, когда он изменится.";
    QTest::newRow("a *.1c file with LF-only ends")
        << "A.1c" << true
        << "Файл A.1c не взят: строки кончаются переводом строки без возврата каретки (LF без CR), а нужно CR LF; его "
           "возьмут, когда он изменится.";
    QTest::newRow("a cut goods.tmp") << "goods.tmp" << false
                                     << "Файл обмена goods.tmp оставлен: файл не полон: последняя строка оборвана, файл "
                                        "ещё пишется или оборван; его разошлют снова, когда он будет полон и перестанет "
                                        "меняться.";
}

void TestDistribution::unfinishedFileIsKeptAndLoggedOnce()
{
    QFETCH(QString, name);
    QFETCH(bool, lfOnly);
    QFETCH(QString, logged);
    start(0);
    world->set("АвтоФайл", 1);
    world->set("log", 1);
    const QString folder = addRegister(0, "00001");
    QByteArray bytes = goodsfile::FileBytes({"##@@&&", "#", goodsLine("1", "Хлеб", "30"), goodsLine("2", "Соль", "15")});
    // LF-only line ends, or the last 7 bytes cut off so that the last line ends partway with no CR
    // LF.
    if (lfOnly)
        bytes.replace("\r\n", "\n");
    else
        bytes.chop(7);
    writeBytes(world->workDir + name, bytes);

    // A kept goods.tmp is first met by a distribution; a *.1c file is met only by the ticks.
    if (name == "goods.tmp")
        world->form->UpdSprKKMClick();
    // Four ticks, so that a message repeated on each tick would show in the count below.
    for (int i = 0; i < 4; ++i)
        world->form->Timer1Timer();
    // In the goods.tmp row the click still sends the three words to the register; a *.1c file
    // sends nothing.
    settle(name == "goods.tmp" ? 3 : 0);

    QVERIFY(exists(world->workDir + name));
    // The reason is logged once, not once per tick.
    QCOMPARE(world->logMessages().count(logged), 1);
    if (name != "goods.tmp")
        QVERIFY(listener->datagrams().isEmpty());
    // Finished, it goes out.
    writeBytes(world->workDir + name, goodsfile::FileBytes({"##@@&&", "#", goodsLine("1", "Хлеб", "30")}));
    // Two ticks: one sees the complete file, the next finds it unchanged and takes it.
    world->form->Timer1Timer();
    world->form->Timer1Timer();
    // Both the source file and goods.tmp are gone, and the register holds code 1.
    QVERIFY(!exists(world->workDir + name));
    QVERIFY(!exists(goodsTmp));
    QCOMPARE(codes(folder), QStringList{"1"});
}

QTEST_MAIN(TestDistribution)
#include "tst_distribution.moc"
