// The built exchange server stopped at the worst moments of an upload: a
// SIGKILL while it waits for the cashier's lock or just before its 1C write,
// a SIGTERM during that wait, a full disk under the workstation database, the
// database replaced by a copy between the 1C write and the marks, two
// programs writing into one infobase at once. After each case every sale
// line is in 1C at most once, every marked line is in 1C, and once the
// program ran undisturbed every line is in 1C exactly once and marked.

#include "CodePage.h"
#include "OneCStandin.h"
#include "RegIni.h"
#include "StationFolder.h"
#include "TestSupport.h"
#include "UploadWorld.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QDate kDay(2010, 3, 15);
const QString kServer = QStringLiteral("Server");
const QString kTradeDoc = QStringLiteral("Документ.ОтчетККМ");

// A small tmpfs at the folder, unmounted again when it goes.
class SmallDisk {
public:
    explicit SmallDisk(const QString &folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    // Writes a file until the disk holds no more.
    void fill() const
    {
        QFile filler(m_folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    void free() const { QFile::remove(m_folder + QStringLiteral("/filler")); }

private:
    QString m_folder;
    bool m_mounted = false;
};

// One run of the built program.
class Program {
public:
    Program(const QString &path, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(path, {});
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }
    bool waitFor(const QByteArray &text, int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!(m_out += m_process.readAll()).contains(text)) {
            if (clock.elapsed() > ms || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
        }
        return true;
    }
    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
    }
    // SIGTERM; the milliseconds until the program ended.
    qint64 terminate()
    {
        QElapsedTimer clock;
        clock.start();
        m_process.terminate();
        m_process.waitForFinished(40000);
        return clock.elapsed();
    }
    QByteArray output() { return m_out += m_process.readAll(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_out;
};

// The program's world: an infobase, workstations, the settings, and a copy of
// the program in a folder of its own, whose kept files are its own too.
class StopWorld {
public:
    explicit StopWorld(int configuration)
        : m_configuration(configuration)
        , infobaseDir(env.makeFolder(QStringLiteral("base")))
        , infobase(onec::Infobase::create(infobaseDir, onec::configurationForSetting(configuration)))
    {
        infobase.addUser(QStringLiteral("velmo"), QStringLiteral("secret"));
        onec::writeAutomationFile(onec::libraryPath());
        workDir = env.makeFolder(QStringLiteral("work")) + QLatin1Char('/');
        programDir = env.makeFolder(QStringLiteral("program"));
        runtimeDir = env.makeFolder(QStringLiteral("runtime"));
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program = programDir + QStringLiteral("/korvex");
        QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/korvex"), program);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        RegIni reg;
        reg.writeInteger(kServer, QStringLiteral("1С"), configuration);
        reg.writeString(kServer, QStringLiteral("1Cdb"), infobaseDir);
        reg.writeString(kServer, QStringLiteral("login"), QStringLiteral("velmo"));
        reg.writeString(kServer, QStringLiteral("pas"), QStringLiteral("secret"));
        reg.writeString(kServer, QStringLiteral("Mesto"), workDir);
        reg.writeString(kServer, QStringLiteral("log"), QStringLiteral("1"));
        reg.writeInteger(kServer, QStringLiteral("Приоритет"), 2); // an upload every 4 s
        reg.writeInteger(kServer, QStringLiteral("KKMcount"), 0);
    }

    // Station i at the folder with `count` lines of the day, line j selling
    // first + j pieces, so each line is known again in 1C by its count.
    void addStation(int i, const QString &folder, int first, int count)
    {
        station::createFolder(folder);
        QList<station::SaleLine> lines;
        for (int j = 1; j <= count; ++j)
            lines << UploadWorld::line(kDay, QString::number(first + j), 1, first + j);
        station::addSales(folder, lines);
        RegIni reg;
        reg.writeString(kServer, QStringLiteral("Адрес") + QString::number(i), folder);
        reg.writeInteger(kServer, QStringLiteral("KKMcount"), i + 1);
        m_stations << folder;
    }

    QProcessEnvironment environment(const QString &hold = {}) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        e.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmo.korvex.report=true"));
        if (!hold.isEmpty())
            e.insert(QStringLiteral("VELMO_TEST_HOLD"), hold);
        return e;
    }
    std::unique_ptr<Program> start(const QString &hold = {}) const
    {
        return std::make_unique<Program>(program, environment(hold));
    }
    // Starts the program, lets its first upload run and ends it.
    void runUndisturbed() const
    {
        auto p = start();
        QVERIFY2(p->waitFor("== in the tray"), p->output().constData());
        p->terminate();
    }

    // How often each count is in 1C.
    QMap<double, int> inOneC() const
    {
        QMap<double, int> seen;
        if (m_configuration == 4) {
            for (const QVariantList &line : infobase.savedLines())
                ++seen[line.value(6).toDouble()];
        } else {
            for (const auto &doc : infobase.documents(kTradeDoc))
                for (const QVariantMap &row : doc.rows)
                    ++seen[row.value(QStringLiteral("Количество")).toDouble()];
        }
        return seen;
    }

    // No line twice, no line marked that is not in 1C; with `complete` every
    // line once and marked.
    void checkInvariant(bool complete) const
    {
        const QMap<double, int> seen = inOneC();
        for (const QString &folder : m_stations) {
            for (const station::SaleLine &l : station::sales(folder)) {
                const int times = seen.value(l.counts);
                QVERIFY2(times <= 1, qPrintable(QStringLiteral("line %1 is in 1C %2 times").arg(l.counts).arg(times)));
                if (l.vygruzhen)
                    QVERIFY2(times == 1, qPrintable(QStringLiteral("line %1 is marked but not in 1C").arg(l.counts)));
                if (complete) {
                    QVERIFY2(times == 1, qPrintable(QStringLiteral("line %1 is not in 1C").arg(l.counts)));
                    QVERIFY2(l.vygruzhen, qPrintable(QStringLiteral("line %1 is not marked").arg(l.counts)));
                }
            }
        }
    }

    int marked(const QString &folder) const
    {
        int n = 0;
        for (const station::SaleLine &l : station::sales(folder))
            n += l.vygruzhen ? 1 : 0;
        return n;
    }

    QStringList logLines() const
    {
        QFile file(workDir + QStringLiteral("dravenso.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return cp1251::decode(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    bool waitForFile(const QString &path, int ms = 20000) const
    {
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(path)) {
            if (clock.elapsed() > ms)
                return false;
            QTest::qWait(10);
        }
        return true;
    }

    TestEnvironment env;
    int m_configuration;
    QString infobaseDir;
    onec::Infobase infobase;
    QString workDir;
    QString programDir;
    QString runtimeDir;
    QString program;
    QStringList m_stations;
};

} // namespace

class TestUploadStops : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedAtTheWrite_data();
    void killedAtTheWrite();
    void closeEndsTheLockWait_data();
    void closeEndsTheLockWait();
    void fullDiskUnderTheMarks_data();
    void fullDiskUnderTheMarks();
    void replacedBetweenWriteAndMarks_data();
    void replacedBetweenWriteAndMarks();
    void infobaseOnAFullDisk();
    void twoProgramsIntoOneInfobase();
};

void TestUploadStops::initTestCase()
{
    requireIsolatedNetwork();
    QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/korvex")));
}

void TestUploadStops::killedAtTheWrite_data()
{
    QTest::addColumn<int>("configuration");
    QTest::addColumn<QString>("moment"); // "lock wait": the cashier holds the lock; "write": held before the 1C write
    QTest::newRow("7.7, 1.5 s into the lock wait") << 0 << "lock wait";
    QTest::newRow("1C 8, 1.5 s into the lock wait") << 4 << "lock wait";
    QTest::newRow("7.7, lock had, before the write") << 0 << "write";
    QTest::newRow("1C 8, lock had, before the write") << 4 << "write";
}

void TestUploadStops::killedAtTheWrite()
{
    QFETCH(int, configuration);
    QFETCH(QString, moment);
    StopWorld w(configuration);
    const QString folder = w.env.makeFolder(QStringLiteral("station0"));
    w.addStation(0, folder, 0, 6);

    const QString marker = w.env.root() + QStringLiteral("/held");
    std::unique_ptr<DatabaseLock> lock;
    if (moment == QLatin1String("lock wait"))
        lock = std::make_unique<DatabaseLock>(folder, QStringLiteral("BEGIN IMMEDIATE"));
    {
        auto p = w.start(moment == QLatin1String("write") ? QStringLiteral("write:") + marker : QString());
        if (lock) {
            QVERIFY(p->waitFor(configuration == 4 ? "status: Загрузка продаж из" : "status: Сохранение документа в 1С..."));
            QTest::qWait(1500);
        } else {
            QVERIFY(w.waitForFile(marker));
        }
        p->kill();
    }
    lock.reset();
    QFile::remove(marker);
    w.checkInvariant(false);
    QCOMPARE(w.marked(folder), 0);

    w.runUndisturbed();
    w.checkInvariant(true);
}

void TestUploadStops::closeEndsTheLockWait_data()
{
    QTest::addColumn<int>("configuration");
    QTest::newRow("7.7") << 0;
    QTest::newRow("1C 8") << 4;
}

void TestUploadStops::closeEndsTheLockWait()
{
    QFETCH(int, configuration);
    StopWorld w(configuration);
    const QString folder = w.env.makeFolder(QStringLiteral("station0"));
    w.addStation(0, folder, 0, 3);
    auto lock = std::make_unique<DatabaseLock>(folder, QStringLiteral("BEGIN IMMEDIATE"));
    {
        auto p = w.start();
        QVERIFY(p->waitFor(configuration == 4 ? "status: Загрузка продаж из" : "status: Сохранение документа в 1С..."));
        QTest::qWait(500);
        const qint64 took = p->terminate();
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QCOMPARE(p->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->process().exitCode(), 0);
    }
    lock.reset();
    QCOMPARE(w.inOneC().size(), 0);
    QCOMPARE(w.marked(folder), 0);
    const QStringList log = w.logLines();
    QVERIFY(!log.isEmpty());
    QVERIFY2(log.last().endsWith(QStringLiteral("Завершение работы сервера 1С")), qPrintable(log.join(QLatin1Char('\n'))));

    w.runUndisturbed();
    w.checkInvariant(true);
}

void TestUploadStops::fullDiskUnderTheMarks_data()
{
    QTest::addColumn<int>("configuration");
    QTest::newRow("7.7") << 0;
    QTest::newRow("1C 8") << 4;
}

void TestUploadStops::fullDiskUnderTheMarks()
{
    // The marks of the first upload fail on the full disk, after the write;
    // the timed uploads that follow, a kill and a restart never send those
    // lines again, while a second workstation's new line still goes through.
    QFETCH(int, configuration);
    StopWorld w(configuration);
    const QString full = w.env.root() + QStringLiteral("/small");
    SmallDisk disk(full);
    QVERIFY(disk.mounted());
    w.addStation(0, full, 0, 15);
    const QString other = w.env.makeFolder(QStringLiteral("station1"));
    w.addStation(1, other, 100, 0);
    disk.fill();

    if (configuration == 4) {
        // A mark that fails ends the 1C 8 upload (its error box stays up):
        // each run takes one more line to 1C, none twice.
        for (int run = 1; run <= 2; ++run) {
            auto p = w.start();
            QTRY_VERIFY_WITH_TIMEOUT(w.inOneC().size() == run, 15000);
            QTest::qWait(500);
            w.checkInvariant(false);
            p->kill();
        }
    } else {
        auto p = w.start();
        QVERIFY2(p->waitFor("== in the tray"), p->output().constData());
        QCOMPARE(w.inOneC().size(), 15);
        QCOMPARE(w.logLines().filter(QStringLiteral("Ошибка сохранение продажи в 1С00001")).size(), 1);
        // Timed uploads go on: a new line of the other workstation arrives.
        station::addSales(other, {UploadWorld::line(kDay, QStringLiteral("101"), 1, 101)});
        QTRY_VERIFY_WITH_TIMEOUT(w.marked(other) == 1, 15000);
        QTest::qWait(4500); // one more upload
        w.checkInvariant(false);
        p->kill();
    }
    QCOMPARE(w.marked(full), 0);
    // The record outlives the program.
    QVERIFY(QFile::exists(w.programDir + QStringLiteral("/korvex-unmarked.json")));
    {
        auto p = w.start();
        if (configuration == 4)
            QTRY_VERIFY_WITH_TIMEOUT(w.inOneC().size() == 3, 15000);
        else
            QVERIFY(p->waitFor("== in the tray"));
        QTest::qWait(300);
        p->kill();
    }
    w.checkInvariant(false);
    QCOMPARE(w.marked(full), 0);

    disk.free();
    w.runUndisturbed();
    w.checkInvariant(true);
    QVERIFY(!QFile::exists(w.programDir + QStringLiteral("/korvex-unmarked.json")));
}

void TestUploadStops::replacedBetweenWriteAndMarks_data()
{
    QTest::addColumn<int>("configuration");
    QTest::addColumn<QString>("moment"); // where the copy is renamed over the database
    QTest::newRow("7.7, after the write") << 0 << "marks";
    QTest::newRow("1C 8, after the write") << 4 << "marks";
    QTest::newRow("7.7, before the write") << 0 << "write";
    QTest::newRow("1C 8, before the write") << 4 << "write";
}

void TestUploadStops::replacedBetweenWriteAndMarks()
{
    QFETCH(int, configuration);
    QFETCH(QString, moment);
    StopWorld w(configuration);
    const QString folder = w.env.makeFolder(QStringLiteral("station0"));
    w.addStation(0, folder, 0, 5);
    const QString copy = w.env.root() + QStringLiteral("/copy.mdb");
    QVERIFY(QFile::copy(folder + QStringLiteral("/velmo.mdb"), copy)); // nobody has it open yet

    const QString marker = w.env.root() + QStringLiteral("/held");
    auto p = w.start(moment + QLatin1Char(':') + marker);
    QVERIFY(w.waitForFile(marker));
    QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(folder + QStringLiteral("/velmo.mdb")).constData()) == 0);
    QFile::remove(marker);
    if (configuration == 4 && moment == QLatin1String("marks")) {
        // The mark into the file that went fails: in 1C 8 that ends the
        // upload with its error box; the next run marks the copy's line.
        QTRY_VERIFY_WITH_TIMEOUT(w.logLines().size() >= 2, 15000);
        QTest::qWait(300);
        w.checkInvariant(false);
        p->kill();
        w.runUndisturbed();
        w.checkInvariant(true);
        return;
    }
    QVERIFY2(p->waitFor("== in the tray"), p->output().constData());
    w.checkInvariant(false);

    // The copy's lines get their marks at a later upload, none sent again.
    QTRY_VERIFY_WITH_TIMEOUT(w.marked(folder) == 5, 15000);
    w.checkInvariant(true);
    p->terminate();
}

void TestUploadStops::infobaseOnAFullDisk()
{
    // The 1C write fails while the infobase's disk is full; the uploads that
    // follow in the same program find no trace of it, and once there is room
    // the day's document holds each line once.
    StopWorld w(0);
    const QString disk = w.env.root() + QStringLiteral("/base-disk");
    SmallDisk small(disk);
    QVERIFY(small.mounted());
    w.infobase = onec::Infobase::create(disk, onec::Configuration::Trade);
    w.infobase.addUser(QStringLiteral("velmo"), QStringLiteral("secret"));
    {
        RegIni reg;
        reg.writeString(kServer, QStringLiteral("1Cdb"), disk);
    }
    const QString folder = w.env.makeFolder(QStringLiteral("station0"));
    w.addStation(0, folder, 0, 8);
    small.fill();

    auto p = w.start();
    QVERIFY2(p->waitFor("== in the tray"), p->output().constData());
    QCOMPARE(w.logLines().filter(QStringLiteral("Ошибка сохранение продажи в 1С00001")).size(), 1);
    QCOMPARE(w.marked(folder), 0);
    // The next timed upload fails the same way.
    QTRY_VERIFY_WITH_TIMEOUT(w.logLines().filter(QStringLiteral("Ошибка сохранение продажи в 1С00001")).size() == 2, 15000);
    small.free();
    QTRY_VERIFY_WITH_TIMEOUT(w.marked(folder) == 8, 15000);
    p->terminate();
    QCOMPARE(w.infobase.documents(kTradeDoc).size(), 1);
    w.checkInvariant(true);
}

void TestUploadStops::twoProgramsIntoOneInfobase()
{
    // Two programs of two users, each with its workstation, write new
    // documents of one day into one infobase at the same moment.
    StopWorld w(0);
    const QString first = w.env.makeFolder(QStringLiteral("station0"));
    w.addStation(0, first, 0, 4);

    StopWorld second(0);
    const QString secondFolder = w.env.makeFolder(QStringLiteral("station1"));
    station::createFolder(secondFolder);
    QList<station::SaleLine> lines;
    for (int j = 1; j <= 4; ++j)
        lines << UploadWorld::line(kDay, QString::number(100 + j), 1, 100 + j);
    station::addSales(secondFolder, lines);
    QProcessEnvironment env2 = second.environment(QStringLiteral("write:") + w.env.root() + QStringLiteral("/held2"));
    {
        // The second program's settings name the first one's infobase.
        RegIni reg;
        reg.writeString(kServer, QStringLiteral("1Cdb"), w.infobaseDir);
        reg.writeString(kServer, QStringLiteral("Адрес0"), secondFolder);
        reg.writeInteger(kServer, QStringLiteral("KKMcount"), 1);
    }
    // StopWorld's environment set XDG_CONFIG_HOME to the second world last:
    // the first program gets the first world's settings back.
    QProcessEnvironment env1 = w.environment(QStringLiteral("write:") + w.env.root() + QStringLiteral("/held1"));
    env1.insert(QStringLiteral("XDG_CONFIG_HOME"), w.env.configHome());
    env2.insert(QStringLiteral("XDG_CONFIG_HOME"), second.env.configHome());

    Program one(w.program, env1);
    Program two(second.program, env2);
    QVERIFY(w.waitForFile(w.env.root() + QStringLiteral("/held1")));
    QVERIFY(w.waitForFile(w.env.root() + QStringLiteral("/held2")));
    QFile::remove(w.env.root() + QStringLiteral("/held1"));
    QFile::remove(w.env.root() + QStringLiteral("/held2"));
    QVERIFY2(one.waitFor("== in the tray"), one.output().constData());
    QVERIFY2(two.waitFor("== in the tray"), two.output().constData());
    one.terminate();
    two.terminate();

    const auto documents = w.infobase.documents(kTradeDoc);
    QCOMPARE(documents.size(), 2);
    QVERIFY(documents.at(0).id != documents.at(1).id);
    w.m_stations << secondFolder;
    w.checkInvariant(true);
}

QTEST_GUILESS_MAIN(TestUploadStops)

#include "tst_upload_stops.moc"
