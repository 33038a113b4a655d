// Maintenance on the workstations' shares: the settings copy, the database
// backup into a zip archive and the automatic distribution of goods.txt.

#include "PanelWorld.h"

#include "CodePage.h"
#include "ErrorBox.h"
#include "Error.h"
#include "IniFile.h"
#include "LinkLabel.h"
#include "RegIni.h"
#include "Regional.h"
#include "ScreenCursor.h"
#include "ShellDialogs.h"
#include "StationFolder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUuid>

#include <atomic>
#include <clocale>
#include <sched.h>
#include <sys/mount.h>
#include <thread>
#include <zip.h>

namespace {

// Link1 captions that the tests set and compare: kWorking while the cashier works, kBlocked once
// blocked; kParams and kFlag are the section and key of the clear-before-load flag in a station's
// velmo.ini, read by flag().
const QString kWorking = QStringLiteral("работает");
const QString kBlocked = QStringLiteral("заблокирован");
const QString kParams = QStringLiteral("Параметры");
const QString kFlag = QStringLiteral("ОчисткаПередЗагрузкой");

// Same goods file as the panel expects: a fixed two-line header, then one CRLF-ended line per
// code, encoded with code page 1251, e.g. {"1"} adds "1;;Товар 1;Товар 1;10;1.000;0;…".
QByteArray goodsFile(const QStringList &codes)
{
    QByteArray out = "00001\r\n#\r\n";
    for (const QString &c : codes)
        out += cp1251::encode(c + ";;Товар " + c + ";Товар " + c + ";10;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;\r\n");
    return out;
}

// The entries of an archive as its central directory lists them:
// "name method deflate-option crc size".
QStringList zipEntries(const QString &path)
{
    const QByteArray b = readBytes(path);
    // The end-of-central-directory record is looked for from the back; without it one placeholder
    // entry is returned, so isBackupEntry fails and the message shows why.
    const qsizetype end = b.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0)
        return {"<no archive>"};
    auto u16 = [&](qsizetype at) { return littleEndian16(b, at); };
    auto u32 = [&](qsizetype at) { return littleEndian32(b, at); };
    QStringList out;
    // In that record, offset 16 holds where the central directory starts and offset 10 how many
    // entries it lists; the loop walks that many headers.
    qsizetype at = u32(end + 16);
    for (int i = 0; i < u16(end + 10); ++i) {
        // Central-directory header fields read: 8 general-purpose flags (masked by 6 for the
        // deflate option), 10 method, 16 CRC-32, 24 uncompressed size, 28 name length, 46 the name
        // itself.
        const int nameLen = u16(at + 28);
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(QString::fromLatin1(b.mid(at + 46, nameLen)))
                   .arg(u16(at + 10))
                   .arg(u16(at + 8) & 6)
                   .arg(u32(at + 16), 8, 16, QLatin1Char('0'))
                   .arg(u32(at + 24));
        // The next header follows the name, the extra field (length at 30) and the comment (length
        // at 32).
        at += 46 + nameLen + u16(at + 30) + u16(at + 32);
    }
    return out;
}

// The one entry a backup archive holds: velmo.mdb, deflated (8) with the
// maximum-compression option (2).
bool isBackupEntry(const QStringList &entries)
{
    // Only the name, method and option are fixed; the CRC and size after the prefix may be
    // anything.
    return entries.size() == 1 && entries.at(0).startsWith(QStringLiteral("velmo.mdb 8 2 "));
}

// The archive's velmo.mdb, unpacked into folder.
QString unpackDatabase(const QString &archive, const QString &folder)
{
    // Returns an empty path, writing nothing, when the archive won't open; a missing velmo.mdb
    // entry leaves bytes empty, so an empty file is written.
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/velmo.mdb");
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
    if (!z)
        return {};
    QByteArray bytes;
    if (zip_file_t *f = zip_fopen(z, "velmo.mdb", 0)) {
        char buffer[65536];
        zip_int64_t n;
        // Reads in 64 KiB pieces until zip_fread gives 0 at the end or a negative value on error.
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, qsizetype(n));
        zip_fclose(f);
    }
    // zip_discard closes the read-only archive without writing anything back.
    zip_discard(z);
    writeBytes(target, bytes);
    return target;
}

// A connection of its own, closed and removed when it goes.
class Sqlite {
public:
    // A fresh UUID names each connection, so several Sqlite objects, one of them on the writer's
    // thread, never share a connection name; a failed open() shows up later as an "error: …"
    // answer from one().
    explicit Sqlite(const QString &file, const QString &options = {})
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_name);
        db.setDatabaseName(file);
        db.setConnectOptions(options);
        db.open();
    }
    ~Sqlite()
    {
        // database(m_name, false) fetches the connection without reopening it; it is closed before
        // being removed.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    QString one(const QString &sql) const
    {
        QSqlQuery q(db());
        if (!q.exec(sql))
            return "error: " + q.lastError().text();
        // The first column of the first row, an empty string when there is no row, or "error: "
        // plus the driver's text when the statement fails.
        return q.next() ? q.value(0).toString() : QString();
    }

private:
    QString m_name;
};

// What SQLite says of a database file, "ok" when it is sound.
QString integrity(const QString &file)
{
    // The temporary Sqlite lives until the statement ends, so its connection is closed when
    // integrity() returns; "ok" is SQLite's answer for a sound file.
    return Sqlite(file).one("PRAGMA integrity_check");
}

// The cashier program at work: small commits that rewrite rows all over a
// database of a few megabytes, one after the other, until stopped.
class CommittingWriter {
public:
    // Fills the station's pricelist table with 20000 rows of 200-character names (about 4 MB of
    // names) in one transaction, through a connection closed before the writing thread starts.
    explicit CommittingWriter(const QString &file)
    {
        {
            Sqlite setup(file);
            QSqlQuery q(setup.db());
            q.exec("BEGIN");
            q.prepare("INSERT INTO pricelist (cod, bar, name, price) VALUES (?, '', ?, 1)");
            for (int i = 0; i < 20000; ++i) {
                q.bindValue(0, QString::number(i));
                q.bindValue(1, QString(200, QChar('a' + i % 26)));
                q.exec();
            }
            setup.db().commit();
        }
        // Each round is one transaction: about a two-hundredth of the rows renamed (round 3 writes
        // 153 'D's where rowid % 200 == 3), 50 rows deleted and 50 copied back; only a successful
        // commit counts. The 20 s busy timeout makes the writer wait out other locks rather than
        // fail.
        m_thread = std::thread([this, file] {
            Sqlite writer(file, "QSQLITE_BUSY_TIMEOUT=20000");
            QSqlQuery q(writer.db());
            for (int round = 0; !m_stop; ++round) {
                writer.db().transaction();
                // Prepared again each round because the two exec(sql) calls below replace the
                // prepared statement.
                q.prepare("UPDATE pricelist SET name = ?, price = price + 1 WHERE rowid % 200 = ?");
                q.bindValue(0, QString(150 + round % 100, QChar('A' + round % 26)));
                q.bindValue(1, round % 200);
                q.exec();
                q.exec("DELETE FROM pricelist WHERE rowid IN (SELECT rowid FROM pricelist LIMIT 50)");
                q.exec("INSERT INTO pricelist (cod, bar, name, price) SELECT cod, bar, name, price FROM pricelist LIMIT 50");
                if (writer.db().commit())
                    ++commits;
                // The 5 ms pause between commits leaves room for other connections to take the
                // lock.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~CommittingWriter()
    {
        // The thread finishes its current round, then sees m_stop and ends; join waits for that.
        m_stop = true;
        m_thread.join();
    }
    // Read by the test thread while the writer counts, hence atomic.
    std::atomic<int> commits{0};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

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
    void backupWhileTheCashierCommits();
    void backupUnderTheSystemLocale();
    void backupWithAFullTemporaryFolder();
    void backupOfADatabaseThatCannotBeRead_data();
    void backupOfADatabaseThatCannotBeRead();
    void distributionWithoutGoodsFileDoesNothing();
    void goodsFileWithoutAnsweringWorkstation_data();
    void goodsFileWithoutAnsweringWorkstation();
    void distribution_data();
    void distribution();
    void distributionFindsTheShareInAnyCase();
    void switchFollowsTheMark();
    void fileStillBeingWrittenWaits_data();
    void fileStillBeingWrittenWaits();
    void failedImportStopsTheDistribution();
    void noPassWhileAScanRuns();
    void goodsFileInAnyLetterCase_data();
    void goodsFileInAnyLetterCase();

private:
    // Root and children, the answering ones at picture 1; the manual list
    // gives every computer an address without a share.
    void makeTree(const QStringList &names, const QList<int> &pictures, bool manual = false);
    // Makes the root's child at that index the current item, the computer that actions such as
    // backup and the settings copy work on.
    void select(int child) { panel->TreeView1->setCurrentItem(panel->Root()->child(child)); }
    // A goods file is taken at the tick that finds it as the tick before did.
    void twoTicks()
    {
        panel->TimerAvtoFileTimer();
        panel->TimerAvtoFileTimer();
    }
    // The station's clear-before-load flag as its velmo.ini holds it, false when the key is
    // absent.
    bool flag(const QString &host) const
    {
        return IniFile(world->shareFolder(host) + "velmo.ini").readBool(kParams, kFlag, false);
    }

    std::unique_ptr<PanelWorld> world;
    std::unique_ptr<TWork> panel;
    QString work; // the watched folder
    // What the save and folder dialogs were asked, and the answers they give; an empty answer
    // stands for a cancelled dialog.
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
    // A fixed "now" makes every archive name begin with 14.12.2024 under the Russian short date.
    world->env().setNow(QDateTime(QDate(2024, 12, 14), QTime(10, 20, 30)));
    work = world->env().makeFolder("work");
    // The import path is written before makePanel, so it is in place from the panel's start, with
    // work as the watched folder.
    RegIni().writeString("АРМ", "ИмпортПуть", work + '/');
    panel = world->makePanel();
    world->openChannel(panel.get());
    panel->UpdatAuty->stop();
    saveCalls.clear();
    browseTitles.clear();
    saveAnswer.clear();
    browseAnswer.clear();
    // Both handlers capture this; cleanup() clears them before the fixture is torn down.
    shell::setSaveHandler([this](const shell::SaveCall &call) {
        saveCalls << call;
        return saveAnswer;
    });
    shell::setBrowseHandler([this](const shell::BrowseCall &call) {
        browseTitles << call.title;
        return browseAnswer;
    });
    // Records and boxes left by the panel's start are dropped, so each test counts only what it
    // causes.
    world->env().clearRecords();
    errorbox::clearShown();
}

void TestPanelMaintenance::cleanup()
{
    shell::setSaveHandler({});
    shell::setBrowseHandler({});
    // The panel is released before the world that made it.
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
        // pictures.value(i) gives 0 for missing entries, so a shorter list leaves the remaining
        // children at picture 0, not answering.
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
    // An existing target keeps "mine" even with an answer given and no overwrite prompt; a cancel
    // writes nothing; otherwise the station's velmo.ini is copied byte for byte.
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
    // Slashes and backslashes of a computer name become "_": "../..\\x" turns into ".._.._x", so
    // the archive stays in the folder.
    QTest::newRow("a name never leaves the folder") << "/srv/b" << "../..\\x" << ru << "/srv/b/14.12.2024-.._.._x-velmo.zip";
    QTest::newRow("date as the regional format writes it") << "/srv/b" << "K" << "yyyy-MM-dd" << "/srv/b/2024-12-14-K-velmo.zip";
    // Characters of a date that no file name holds become "-".
    QTest::newRow("slashes of a date") << "/srv/b" << "K" << "MM/dd/yy" << "/srv/b/12-14-24-K-velmo.zip";
    // "dd:MM|yy*" writes "14:12|24*"; each of ":", "|" and "*" becomes "-", and the separator "-"
    // before the computer name gives the double dash.
    QTest::newRow("any other") << "/srv/b" << "K" << "dd:MM|yy*" << "/srv/b/14-12-24--K-velmo.zip";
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
    // The Russian settings are put back for the tests that follow.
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
    station::addGoods(world->shareFolder("KASSA1"), {{"7", "", "Хлеб", 3, 0, 0}});
    makeTree({"KASSA1"}, {1}, manual);
    select(0);
    const QString folder = world->env().makeFolder("Backup");
    browseAnswer = folder;

    panel->ReservBDClick();

    QCOMPARE(browseTitles, QStringList{"Резервирование базы данных:"});
    // The chosen folder holds the archive and nothing else.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"14.12.2024-KASSA1-velmo.zip"});
    const QString archive = folder + "/14.12.2024-KASSA1-velmo.zip";
    QVERIFY2(isBackupEntry(zipEntries(archive)), qPrintable(zipEntries(archive).join('|')));
    // The archived database is unpacked and its goods read, to show the archive holds a working
    // copy of the station's data.
    unpackDatabase(archive, world->env().root() + "/copy");
    const QList<station::Goods> goods = station::goods(world->env().root() + "/copy");
    QCOMPARE(goods.size(), 1);
    QCOMPARE(goods.at(0).name, QString("Хлеб"));
    QCOMPARE(screen::cursor(), Qt::ArrowCursor);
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
    // The first backup is taken before the new goods, so its database differs from the second's;
    // the same date gives the same name, and the one archive left holds the newer database with
    // its one goods row.
    const QByteArray first = readBytes(share + "velmo.mdb");
    station::addGoods(share, {{"1", "", "Чай", 5, 0, 0}});
    const QByteArray second = readBytes(share + "velmo.mdb");
    QVERIFY(first != second);
    panel->ReservBDClick();

    QCOMPARE(QDir(browseAnswer).entryList(QDir::Files), QStringList{"14.12.2024-KASSA1-velmo.zip"});
    unpackDatabase(browseAnswer + "/14.12.2024-KASSA1-velmo.zip", world->env().root() + "/copy");
    QCOMPARE(station::goods(world->env().root() + "/copy").size(), 1);
}

void TestPanelMaintenance::backupIntoAFolderThatCannotBeWritten()
{
    world->addStation("KASSA1", "KASSA1");
    makeTree({"KASSA1"}, {1});
    select(0);
    // A folder that does not exist: the backup is expected to throw Error, put the cursor back and
    // not make the folder.
    browseAnswer = world->env().root() + "/no such folder";

    QVERIFY_THROWS_EXCEPTION(Error, panel->ReservBDClick());
    QCOMPARE(screen::cursor(), Qt::ArrowCursor);
    QVERIFY(!QDir(browseAnswer).exists());
}

void TestPanelMaintenance::backupWhileTheCashierCommits()
{
    world->addStation("KASSA1", "KASSA1");
    makeTree({"KASSA1"}, {1});
    select(0);
    browseAnswer = world->env().makeFolder("Backup");
    const QString archive = browseAnswer + "/14.12.2024-KASSA1-velmo.zip";
    CommittingWriter writer(world->shareFolder("KASSA1") + "velmo.mdb");
    // Starts only once the writer has committed at least once, so the backups meet a database in
    // use.
    QTRY_VERIFY(writer.commits > 0);
    // The pauses between tries for the lock as long as they really are.
    world->env().onSleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });

    // Four backups in a row; each must show no error box, let the writer commit at least twice
    // more, and leave an archive whose database passes SQLite's integrity check and still holds
    // rows.
    for (int run = 0; run < 4; ++run) {
        const int before = writer.commits;
        panel->ReservBD->trigger();
        QVERIFY2(errorbox::shown().isEmpty(), qPrintable(errorbox::shown().join('|')));
        QTRY_VERIFY(writer.commits > before + 1); // the writer went on around the copy
        const QString copy = unpackDatabase(archive, world->env().root() + QStringLiteral("/copy%1").arg(run));
        QCOMPARE(integrity(copy), QString("ok"));
        QVERIFY(Sqlite(copy).one("SELECT count(*) FROM pricelist").toInt() > 0);
    }
}

void TestPanelMaintenance::backupUnderTheSystemLocale()
{
    // Linux's default locale writes the short date as 12/14/24.
    QVERIFY(std::setlocale(LC_ALL, "C.UTF-8"));
    regional::reset();
    auto restore = qScopeGuard([] {
        std::setlocale(LC_ALL, "C");
        regional::set(RegionalSettings::russian());
    });
    QCOMPARE(regional::formatDate(QDate(2024, 12, 14)), QString("12/14/24"));
    world->addStation("KASSA1", "KASSA1");
    makeTree({"KASSA1"}, {1});
    select(0);
    browseAnswer = world->env().makeFolder("Backup");

    panel->ReservBD->trigger();

    QVERIFY2(errorbox::shown().isEmpty(), qPrintable(errorbox::shown().join('|')));
    // The slashes of 12/14/24 become "-", and nothing but the archive is left in the folder.
    QCOMPARE(QDir(browseAnswer).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"12-14-24-KASSA1-velmo.zip"});
    QVERIFY(isBackupEntry(zipEntries(browseAnswer + "/12-14-24-KASSA1-velmo.zip")));
}

void TestPanelMaintenance::backupWithAFullTemporaryFolder()
{
    world->addStation("KASSA1", "KASSA1");
    QList<station::Goods> goods;
    // 3000 goods with long names make the database too big for the 64 KiB temporary folder.
    for (int i = 0; i < 3000; ++i)
        goods.append({QString::number(i), "4600000000000", "Товар с длинным наименованием " + QString::number(i), 5, 0, 0});
    station::addGoods(world->shareFolder("KASSA1"), goods);
    makeTree({"KASSA1"}, {1});
    select(0);
    browseAnswer = world->env().makeFolder("Backup");
    // A temporary folder of 64 KiB, on a file system mounted for this test
    // alone (a mount namespace of its own).
    const QString temp = world->env().makeFolder("tmp");
    // A mount namespace of this process's own, with / private recursively, keeps the tmpfs out of
    // sight of the rest of the system.
    QVERIFY(unshare(CLONE_NEWNS) == 0);
    QVERIFY(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
    QVERIFY(mount("tmpfs", QFile::encodeName(temp).constData(), "tmpfs", 0, "size=64k") == 0);
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    // The guard puts TMPDIR back (unset when it was unset) and detaches the tmpfs lazily.
    auto restore = qScopeGuard([&] {
        if (oldTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTemp);
        umount2(QFile::encodeName(temp).constData(), MNT_DETACH);
    });

    panel->ReservBD->trigger();

    QCOMPARE(errorbox::shown().size(), 1);
    const QString box = errorbox::shown().at(0);
    // The expected text names the database by its Windows path, \\KASSA1\velmo\velmo.mdb, and the
    // full temporary folder.
    QVERIFY2(box == QString("Не удалось скопировать базу данных \\\\KASSA1\\velmo\\velmo.mdb: нет места на диске в папке %1.").arg(temp),
             qPrintable(box));
    // The failed copy leaves no file behind in the temporary folder, hidden ones included, and no
    // archive.
    QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(QDir(browseAnswer).isEmpty());
    QCOMPARE(screen::cursor(), Qt::ArrowCursor);
}

void TestPanelMaintenance::backupOfADatabaseThatCannotBeRead_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("box"); // part of the error box, empty: none

    // state: "locked" keeps an exclusive lock for the whole wait, "released" lets it go during the
    // retries, "garbage" overwrites the file with non-database bytes, "missing" removes it.
    QTest::newRow("locked throughout") << "locked" << "занята другой программой; копия не сделана, повторите позже.";
    QTest::newRow("locked for a moment") << "released" << "";
    QTest::newRow("no database") << "garbage" << "файл не является базой данных.";
    QTest::newRow("no file") << "missing" << "Не найден файл базы данных";
}

void TestPanelMaintenance::backupOfADatabaseThatCannotBeRead()
{
    QFETCH(QString, state);
    QFETCH(QString, box);

    world->addStation("KASSA1", "KASSA1");
    const QString database = world->shareFolder("KASSA1") + "velmo.mdb";
    makeTree({"KASSA1"}, {1});
    select(0);
    browseAnswer = world->env().makeFolder("Backup");
    // The copy's temporary file is made where the test can see it.
    const QString temp = world->env().makeFolder("tmp");
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    auto restoreTemp = qScopeGuard([&] {
        if (oldTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTemp);
    });

    std::unique_ptr<Sqlite> holder;
    if (state == "locked" || state == "released") {
        // BEGIN EXCLUSIVE plus a write keeps the database locked by another connection until
        // rollback or commit.
        holder = std::make_unique<Sqlite>(database);
        QSqlQuery(holder->db()).exec("BEGIN EXCLUSIVE");
        QVERIFY(QSqlQuery(holder->db()).exec("DELETE FROM pricelist"));
    }
    if (state == "locked")
        world->env().hurryLockWaits(); // never let go: the wait only runs out
    if (state == "released")
        world->env().onSleep([&](int) {
            if (world->env().sleeps().size() == 3)
                holder->db().rollback();
        });
    if (state == "garbage")
        writeBytes(database, QByteArray(4096, 'x'));
    if (state == "missing")
        QVERIFY(QFile::remove(database));

    panel->ReservBD->trigger();
    // The hook captures holder and world by reference; it is removed before they go.
    world->env().onSleep({});

    const QStringList archives = QDir(browseAnswer).entryList(QDir::Files);
    // An empty box means success: one archive, no box, and a sound database inside.
    if (box.isEmpty()) {
        QVERIFY(errorbox::shown().isEmpty());
        QCOMPARE(archives, QStringList{"14.12.2024-KASSA1-velmo.zip"});
        QCOMPARE(integrity(unpackDatabase(browseAnswer + '/' + archives.at(0), world->env().root() + "/copy")),
                 QString("ok"));
    } else {
        QCOMPARE(errorbox::shown().size(), 1);
        QVERIFY2(errorbox::shown().at(0).contains(box), qPrintable(errorbox::shown().at(0)));
        QVERIFY(archives.isEmpty());
        // A wait with an end: the lock was tried again a few seconds' worth.
        if (state == "locked")
            QVERIFY(!world->env().sleeps().isEmpty());
    }
    // In every row the copy's temporary file is gone afterwards.
    QCOMPARE(QDir(temp).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(screen::cursor(), Qt::ArrowCursor);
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
    // Everything is set for distribution except goods.txt; a tick then sends nothing, leaves
    // velmo.ini as it was, keeps the timer running and the notice hidden.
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
    // Both rows give no child picture 1, so nobody answers; goods.txt is still taken away, yet no
    // station hears a command or gets goods.
    makeTree(children, {0, 0});
    panel->Link1->setText(kWorking);

    twoTicks();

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
    QTest::addColumn<QStringList>("workingImports"); // loaded while their cashier worked

    // Each answering workstation is blocked, loaded and unblocked in turn; KASSA2, at picture 0,
    // is skipped.
    const QStringList full{"KASSA1-Stop", "KASSA1-UpdateDB", "KASSA1-Start",
                           "KASSA3-Stop", "KASSA3-UpdateDB", "KASSA3-Start"};
    QTest::newRow("working: blocked, loaded, unblocked one by one")
        << kWorking << false << true << false << full << true << kWorking << QStringList{};
    QTest::newRow("manual list: the shares of the names")
        << kWorking << true << true << false << full << true << kWorking << QStringList{};
    QTest::newRow("blocked: reload only, the choice stays")
        << kBlocked << false << true << false << QStringList{"KASSA1-UpdateDB", "KASSA3-UpdateDB"} << false << kBlocked
        << QStringList{};
    QTest::newRow("blocked: adding goods, the choice stays")
        << kBlocked << false << false << false << QStringList{"KASSA1-UpdateDB", "KASSA3-UpdateDB"} << false << kBlocked
        << QStringList{};
    // The stop mark holds for the rest of the pass: the second workstation is
    // not blocked, as the caption no longer says "работает", but unblocked
    // and given its flag back all the same.
    QTest::newRow("stop mark holds for the whole pass")
        << kWorking << false << false << true
        << QStringList{"KASSA1-Stop", "KASSA1-UpdateDB", "KASSA1-Start", "KASSA3-UpdateDB", "KASSA3-Start"} << true
        << kBlocked << QStringList{"KASSA3"};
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
    QFETCH(QStringList, workingImports);

    // KASSA2 did not answer: it is passed over.
    station::CommandListener &listener = world->addStation("KASSA1", "KASSA1");
    world->addStation("KASSA2", "KASSA2");
    world->addStation("KASSA3", "KASSA3");
    // The flags start different, false on KASSA1 and true on KASSA3, so a restored flag shows its
    // old value and an unrestored one equals the clear choice.
    IniFile(world->shareFolder("KASSA1") + "velmo.ini").writeBool(kParams, kFlag, false);
    IniFile(world->shareFolder("KASSA3") + "velmo.ini").writeBool(kParams, kFlag, true);
    for (const char *host : {"KASSA1", "KASSA2", "KASSA3"})
        station::addGoods(world->shareFolder(host), {{"old", "", "Старый", 1, 0, 0}});
    // The workstations are as the selected one shows.
    for (const char *host : {"KASSA1", "KASSA2", "KASSA3"}) {
        station::Status status = world->station(host)->status();
        status.blocked = caption == kBlocked;
        world->station(host)->setStatus(status);
        // Changes recorded so far are cleared, so only the pass's writes are checked below.
        world->station(host)->clearChanges();
    }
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
    // A zero interval fires whenever events are processed, that is within the pass's own event
    // processing.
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
        // Records, at each command a station receives, whether the timer runs and whether the
        // notice is shown.
        states << c.computer + '-' + c.word + (panel->TimerAvtoFile->isActive() ? " timer" : " off")
                + (panel->Label26->isHidden() ? "" : " notice");
    });

    twoTicks();
    QVERIFY(listener.waitForDatagrams(heard.size(), 2000));
    QTest::qWait(50);

    QStringList got;
    for (const station::Command &c : listener.commands())
        got << c.computer + '-' + c.word;
    QCOMPARE(got, heard);
    QCOMPARE(states.size(), heard.size());
    for (const QString &s : states) {
        // Stop commands arrive with the timer off and the notice shown; UpdateDB and Start with
        // the timer back on and the notice hidden.
        const bool blocking = s.contains("-Stop");
        QVERIFY2(s.endsWith(blocking ? " off notice" : " timer"), qPrintable(s));
    }
    refresh.stop();
    // E.g. the blocked row with clear false leaves both flags false, so KASSA3's true was
    // overwritten and not put back.
    QCOMPARE(flag("KASSA1"), flagsRestored ? false : clear);
    QCOMPARE(flag("KASSA3"), flagsRestored ? true : clear);
    QCOMPARE(flag("KASSA2"), false);
    for (const char *host : {"KASSA1", "KASSA3"}) // a new catalogue replaces the old goods
        QCOMPARE(station::goods(world->shareFolder(host)).size(), clear ? 2 : 3);
    QCOMPARE(station::goods(world->shareFolder("KASSA2")).size(), 1);
    for (const char *host : {"KASSA1", "KASSA3"}) {
        const QList<station::Change> changes = world->station(host)->changes("pricelist");
        QVERIFY(!changes.isEmpty());
        for (const station::Change &c : changes)
            QVERIFY2(c.blocked != workingImports.contains(host), qPrintable(host));
        QVERIFY(world->station(host)->everyStopStarted());
    }
    QVERIFY(world->station("KASSA2")->changes("pricelist").isEmpty());
    QVERIFY(!QFile::exists(work + "/goods.txt"));
    QCOMPARE(panel->Link1->text(), captionAfter);
    QVERIFY(panel->Label26->isHidden());
    QVERIFY(panel->TimerAvtoFile->isActive());
    QVERIFY(panel->cursor().shape() != Qt::WaitCursor);
    QVERIFY(world->env().messageBoxes().isEmpty());
}

// The tree names the computer as Windows does; its share is mounted in
// lower case.
void TestPanelMaintenance::distributionFindsTheShareInAnyCase()
{
    station::CommandListener &listener = world->addStation("kassa11", "KASSA11");
    const QString share = world->uncRoot() + "/kassa11/velmo";
    // The station's share exists under the lower-case name only.
    QVERIFY(QFileInfo(share + "/velmo.mdb").isFile());
    writeBytes(work + "/goods.txt", goodsFile({"1", "2"}));
    makeTree({"KASSA11"}, {1}, false);
    panel->RadioButton1->setChecked(true);
    panel->N22->setChecked(true);
    panel->TimerAvtoFile->start();

    twoTicks();
    QVERIFY(listener.waitForDatagrams(3, 2000));
    QCOMPARE(station::goods(share).size(), 2);
    QVERIFY(!QFile::exists(work + "/goods.txt"));
    // The upper-case tree name makes no second share folder.
    QCOMPARE(QDir(world->uncRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"kassa11"});
    QVERIFY(world->env().messageBoxes().isEmpty());
}

void TestPanelMaintenance::switchFollowsTheMark()
{
    QVERIFY(!panel->N22->isChecked());
    // Each click flips the mark and starts or stops the timer with it, at 1000 ms.
    panel->N22Click();
    QVERIFY(panel->N22->isChecked());
    QVERIFY(panel->TimerAvtoFile->isActive());
    QCOMPARE(panel->TimerAvtoFile->interval(), 1000);
    panel->N22Click();
    QVERIFY(!panel->N22->isChecked());
    QVERIFY(!panel->TimerAvtoFile->isActive());
}

void TestPanelMaintenance::fileStillBeingWrittenWaits_data()
{
    QTest::addColumn<int>("cut"); // bytes of the whole file written at first

    // cut is a byte count of the first write; the rest is written after the pause.
    const int whole = int(goodsFile(QStringList(300, "1")).size());
    QTest::newRow("cut inside a line") << whole / 10 + 7;
    QTest::newRow("cut after a whole line") << int(goodsFile(QStringList(30, "1")).size());
    QTest::newRow("cut between CR and LF") << whole - 1;
}

void TestPanelMaintenance::fileStillBeingWrittenWaits()
{
    QFETCH(int, cut);
    station::CommandListener &listener = world->addStation("KASSA1", "KASSA1");
    makeTree({"KASSA1"}, {1});
    panel->Link1->setText(kBlocked);
    QStringList codes;
    for (int i = 0; i < 300; ++i)
        codes << QString::number(i);
    // 300 lines with codes 0 to 299, written in two parts through one open file.
    const QByteArray whole = goodsFile(codes);
    // The writer keeps the file open through its pause.
    QFile file(work + "/goods.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(whole.left(cut));
    file.flush();

    twoTicks(); // the writer pauses: nothing complete, or unchanged, yet
    // A third tick still takes nothing while the file stays open and unfinished.
    panel->TimerAvtoFileTimer();
    file.write(whole.mid(cut));
    file.close();
    // The size changed since the tick before, so the file waits once more.
    panel->TimerAvtoFileTimer(); // changed since the last tick
    QTest::qWait(50);
    QVERIFY(listener.datagrams().isEmpty());
    QVERIFY(station::goods(world->shareFolder("KASSA1")).isEmpty());
    QVERIFY(QFile::exists(work + "/goods.txt"));

    // Unchanged since the last tick and complete: all 300 goods load, the file is removed, and
    // with the caption blocked only one command goes out.
    panel->TimerAvtoFileTimer(); // unchanged and complete: taken whole
    QCOMPARE(station::goods(world->shareFolder("KASSA1")).size(), 300);
    QVERIFY(!QFile::exists(work + "/goods.txt"));
    QVERIFY(listener.waitForDatagrams(1, 2000));
}

void TestPanelMaintenance::failedImportStopsTheDistribution()
{
    station::CommandListener &listener = world->addStation("KASSA1", "KASSA1");
    world->addStation("KASSA2", "KASSA2");
    const QString locked = world->shareFolder("KASSA1");
    IniFile(locked + "velmo.ini").writeBool(kParams, kFlag, false);
    writeBytes(work + "/goods.txt", goodsFile({"1"}));
    makeTree({"KASSA1", "KASSA2"}, {1, 1});
    panel->Link1->setText(kWorking);
    panel->RadioButton1->setChecked(true);
    panel->N22->setChecked(true);
    panel->TimerAvtoFile->start();
    // CashierWrite holds a write on KASSA1's database so its import cannot go through; holds()
    // confirms it before the pass.
    CashierWrite holder(locked + "velmo.mdb");
    QVERIFY(holder.holds());

    // As the timer's connection runs the pass: what it raises reaches the box.
    panel->TimerAvtoFileTimer();
    QVERIFY(!errorbox::guard([this] { panel->TimerAvtoFileTimer(); }));
    holder.release();

    QCOMPARE(errorbox::shown().size(), 1);
    const QString box = errorbox::shown().at(0);
    QVERIFY2(box.startsWith("Товары не загружены на кассу KASSA1: база данных кассы занята") && box.endsWith("оставлен на месте; автоматическая загрузка файлов остановлена до следующего запуска программы."), qPrintable(box));
    // Unblocked as after a load, the flag back; KASSA2 not reached.
    QVERIFY(listener.waitForDatagrams(2, 2000));
    QTest::qWait(50);
    // KASSA1 hears Stop and Start with no UpdateDB between them, and KASSA2 hears nothing.
    QCOMPARE(listener.words("KASSA1"), (QStringList{"Stop", "Start"}));
    QCOMPARE(listener.words("KASSA2"), QStringList());
    QCOMPARE(flag("KASSA1"), false);
    QCOMPARE(panel->Link1->text(), kWorking);
    QVERIFY(panel->Label26->isHidden());
    QVERIFY(panel->cursor().shape() != Qt::WaitCursor);
    // goods.txt waits; the distribution is off until the next start, the
    // switch still set so that the next start takes it up again.
    QVERIFY(QFile::exists(work + "/goods.txt"));
    QVERIFY(!panel->TimerAvtoFile->isActive());
    QVERIFY(panel->N22->isChecked());
    QVERIFY(station::goods(world->shareFolder("KASSA2")).isEmpty());
}

void TestPanelMaintenance::noPassWhileAScanRuns()
{
    world->addStation("KASSA1", "KASSA1");
    world->addStation("KASSA2", "KASSA2");
    makeTree({"KASSA1", "KASSA2"}, {1, 1}, true);
    // A scan over workgroup "WG" with a value of 1 in SpinEdit1, on the manual list.
    panel->Edit2->setText("WG");
    panel->SpinEdit1->setValue(1);
    panel->Link1->setText(kBlocked);
    writeBytes(work + "/goods.txt", goodsFile({"1"}));
    panel->TimerAvtoFileTimer(); // seen, complete: the next tick would take it

    // A tick inside the scan, while KASSA2 waits for its reply.
    PassCounter counter;
    QStringList duringScan;
    // The hook runs a tick in the middle of the scan and records KASSA1's goods count and whether
    // goods.txt still exists: "0", "1" means nothing was taken.
    counter.at = 1002;
    counter.hook = [&] {
        panel->TimerAvtoFileTimer();
        duringScan << QString::number(station::goods(world->shareFolder("KASSA1")).size())
                   << QString::number(QFile::exists(work + "/goods.txt"));
    };
    panel->UpdKClick();
    QCOMPARE(duringScan, (QStringList{"0", "1"}));

    panel->TimerAvtoFileTimer(); // the first tick after the scan
    QCOMPARE(station::goods(world->shareFolder("KASSA1")).size(), 1);
    // Both answering stations get the one goods row on the first tick after the scan.
    QCOMPARE(station::goods(world->shareFolder("KASSA2")).size(), 1);
    QVERIFY(!QFile::exists(work + "/goods.txt"));
}

void TestPanelMaintenance::goodsFileInAnyLetterCase_data()
{
    QTest::addColumn<QStringList>("files"); // written in this order, goods codes 1, 2, ...
    QTest::addColumn<QStringList>("loaded"); // codes after one pass
    QTest::addColumn<QStringList>("left");

    QTest::newRow("GOODS.TXT") << QStringList{"GOODS.TXT"} << QStringList{"1"} << QStringList();
    QTest::newRow("Goods.Txt") << QStringList{"Goods.Txt"} << QStringList{"1"} << QStringList();
    // Two spellings in one folder: goods.txt, with code 2, is loaded and removed, and GOODS.TXT
    // stays in place.
    QTest::newRow("two spellings: one is loaded and deleted")
        << QStringList{"GOODS.TXT", "goods.txt"} << QStringList{"2"} << QStringList{"GOODS.TXT"};
}

void TestPanelMaintenance::goodsFileInAnyLetterCase()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, left);
    world->addStation("KASSA1", "KASSA1");
    makeTree({"KASSA1"}, {1});
    panel->Link1->setText(kBlocked);
    // File i holds the single code i + 1, so the loaded codes show which file was taken.
    for (int i = 0; i < files.size(); ++i)
        writeBytes(work + '/' + files.at(i), goodsFile({QString::number(i + 1)}));

    twoTicks();

    QStringList codes;
    for (const station::Goods &g : station::goods(world->shareFolder("KASSA1")))
        codes << g.cod;
    QCOMPARE(codes, loaded);
    QCOMPARE(QDir(work).entryList(QDir::Files), left);
}

QTEST_MAIN(TestPanelMaintenance)
#include "tst_panelmaintenance.moc"
