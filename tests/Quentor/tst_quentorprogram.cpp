// The Quentor program as a person starts it: one instance, hidden, answering
// the terminal program velmo-terminal, its log beside the program file
// whatever the current folder, and a clean end on SIGTERM; an order stored
// whole or not at all whatever stops the program, and the database file
// that is at the path now.

#include "CodePage.h"
#include "QuentorWorld.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Runs a copy of the built program as a separate process with its own settings, runtime folder and
// offscreen platform, and talks to it only through the `velmo-terminal` program, signals and the
// files it leaves behind.
class TestQuentorProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runsAnswersAndStops();
    void terminalWithoutServer();
    void answersAndEndsWhileItsBoxIsOpen();
    void killedInsideAnOrder_data();
    void killedInsideAnOrder();
    void closedWhileAnOrderIsHandled_data();
    void closedWhileAnOrderIsHandled();
    void replacedDatabaseIsReopened();

private:
    QProcessEnvironment environment() const;
    QString runTerminal(const QStringList &args, int *exitCode);
    // The server started and answering; paused at the moment, when one is named.
    bool startServer(QProcess &server, const QString &pauseAt = {});
    QProcess *startTerminal(const QStringList &args);
    QString pauseFile() const;
    void checkOrdersWhole(int lines);

    // Rebuilt in `init` and destroyed in `cleanup`, so each test starts from fresh settings and
    // station data.
    std::unique_ptr<QuentorWorld> w;
    // One runtime folder for the whole test object, shared by every process a test starts, so a
    // second start of the program finds the first one.
    QTemporaryDir runtime;
    // A program started with `VELMO_PAUSE_AT` leaves a file here when it reaches the named moment
    // and waits; the tests wait for that file, then kill the program or delete the file to let it
    // go on.
    QTemporaryDir pauses;
    QString programDir;
    QString program;
    // The station folder that terminal T1's settings point at; orders are read back from its
    // tables.
    QString st0;
};

void TestQuentorProgram::initTestCase()
{
    requireIsolatedNetwork();
}

void TestQuentorProgram::init()
{
    w = std::make_unique<QuentorWorld>();
    // The only goods: code 1002 at price 10; the replies show the name's commas turned into
    // points.
    st0 = w->station(QStringLiteral("st0"), {goods("1002", "Молоко, 3,2%", 10)});
    // Setting "1С" to 1 makes the station database answer requests, the way
    // `backEndSwitchedToDatabase` switches to it.
    w->set(QStringLiteral("1С"), 1);
    w->set(QStringLiteral("Папка0"), st0);
    // Terminal slot 0: name T1, warehouse W1 and folder st0, followed by three more values.
    w->setTerminal(0, {QStringLiteral("T1"), QStringLiteral("W1"), st0, QStringLiteral("F1"), QStringLiteral("00002"),
                       QStringLiteral("Иванов")});
    // A copy of the program in a folder of its own, so its log file is the
    // test's alone.
    programDir = w->env.makeFolder(QStringLiteral("program files/velmo"));
    program = programDir + QStringLiteral("/Quentor");
    // The owner execute bit is set on the copy so `QProcess` can start it.
    QVERIFY(QFile::copy(QStringLiteral(QUENTOR_PROGRAM), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
}

void TestQuentorProgram::cleanup()
{
    // Dropping the world after each test lets the next `init` build a fresh one.
    w.reset();
}

QProcessEnvironment TestQuentorProgram::environment() const
{
    // Starts from the system environment so the usual variables still reach the program; only the
    // settings folder, the runtime folder and the Qt platform are redirected, and offscreen lets
    // the window be created without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), w->env.configHome());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()); // the single instance's socket
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Runs `velmo-terminal` to the end and returns its trimmed standard output as UTF-8, with the exit
// code through `exitCode`.
QString TestQuentorProgram::runTerminal(const QStringList &args, int *exitCode)
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral(VELMO_TERMINAL), args);
    // A terminal that has not ended within 15 s is killed, so a test never waits forever.
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
    }
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void TestQuentorProgram::runsAnswersAndStops()
{
    const QTemporaryDir elsewhere;
    QProcess server;
    server.setProcessEnvironment(environment());
    // The program starts in an empty folder that is later checked to still be empty, which shows
    // the log does not follow the current folder.
    server.setWorkingDirectory(elsewhere.path());
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(program, {});
    QVERIFY(server.waitForStarted());

    // The first reply comes with the first dispatcher tick after start-up.
    int code = -1;
    QString reply;
    // Each try waits at most 1.5 s for a reply, and there are at most ten tries; the loop ends at
    // the first exit code 0, and if none comes the QCOMPARE below fails.
    for (int attempt = 0; attempt < 10 && code != 0; ++attempt)
        reply = runTerminal({QStringLiteral("--timeout"), QStringLiteral("1500"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1002")},
                            &code);
    QCOMPARE(code, 0);
    QCOMPARE(reply, QStringLiteral("Молоко. 3.2%|10|0|"));

    // A second start only brings the first one forward.
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(program, {});
    // The second copy must end by itself with code 0 within 10 s, while the first one keeps
    // running.
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(server.state(), QProcess::Running);

    reply = runTerminal({QStringLiteral("--from"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("T1"), QStringLiteral("doc"), QStringLiteral("1002-2;")},
                        &code);
    QCOMPARE(code, 0);
    QVERIFY2(reply.startsWith(QStringLiteral("doc=создан документ в Velmo Dovlen №83")), qPrintable(reply));
    const auto orders = station::rows(st0, QStringLiteral("Rezerv"));
    QCOMPARE(orders.size(), 1);
    // "1002-2;" orders two of goods 1002 at price 10, so the stored sum is 2 × 10 = 20.
    QCOMPARE(orders.first().value(QStringLiteral("Summa")).toString(), QStringLiteral("20"));

    ::kill(pid_t(server.processId()), SIGTERM);
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);

    // The log lies beside the program, not in the current folder.
    QVERIFY(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
    QFile log(programDir + QStringLiteral("/Quentor.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log is Windows-1251 with CR LF breaks; `SkipEmptyParts` drops the empty piece after the
    // final break.
    const QStringList lines = cp1251::decode(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The start, the input and output lines of both answered requests, and the stop make six
    // lines; more are allowed.
    QVERIFY(lines.size() >= 6);
    // The log is newest first: "stop" on top, "start" at the bottom, and the doc reply sits just
    // under the stop with its request under it.
    QVERIFY(lines.first().endsWith(QStringLiteral(" stop")));
    QVERIFY(lines.last().endsWith(QStringLiteral(" start")));
    QVERIFY(lines.at(1).contains(QStringLiteral("output: 127.0.0.3:doc=создан документ в Velmo Dovlen №83")));
    QVERIFY(lines.at(2).contains(QStringLiteral("input: 127.0.0.3|1|T1|doc|1002-2;")));
}

void TestQuentorProgram::terminalWithoutServer()
{
    int code = -1;
    const QString out = runTerminal({QStringLiteral("--timeout"), QStringLiteral("200"), QStringLiteral("127.0.0.1"),
                                     QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1002")},
                                    &code);
    // With nothing listening, the terminal gives up after 200 ms with code 1 and prints nothing; a
    // call with only an address and a name gets code 2.
    QCOMPARE(code, 1);
    QVERIFY(out.isEmpty());
    runTerminal({QStringLiteral("127.0.0.1"), QStringLiteral("T1")}, &code);
    QCOMPARE(code, 2);
}

void TestQuentorProgram::answersAndEndsWhileItsBoxIsOpen()
{
    // A log file that cannot be written: the first answered request opens
    // the error box, and nobody answers it. The terminals are served all the
    // same, and SIGTERM still ends the program.
    QVERIFY(QDir().mkpath(programDir + QStringLiteral("/Quentor.log")));
    QProcess server;
    server.setProcessEnvironment(environment());
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(program, {});
    QVERIFY(server.waitForStarted());
    int code = -1;
    for (int attempt = 0; attempt < 10 && code != 0; ++attempt)
        runTerminal({QStringLiteral("--timeout"), QStringLiteral("1500"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1002")},
                    &code);
    QCOMPARE(code, 0);
    // Three more requests are each answered within 3 s while the error box stays open.
    for (int i = 0; i < 3; ++i) {
        const QString reply = runTerminal({QStringLiteral("--timeout"), QStringLiteral("3000"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1002")},
                                          &code);
        QCOMPARE(code, 0);
        QCOMPARE(reply, QStringLiteral("Молоко. 3.2%|10|0|"));
    }
    ::kill(pid_t(server.processId()), SIGTERM);
    QVERIFY(server.waitForFinished(5000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
}

bool TestQuentorProgram::startServer(QProcess &server, const QString &pauseAt)
{
    QProcessEnvironment env = environment();
    if (!pauseAt.isEmpty()) {
        // `VELMO_PAUSE_AT` names the moment to pause at, and `VELMO_PAUSE_DIR` the folder where
        // the pause file goes.
        env.insert(QStringLiteral("VELMO_PAUSE_AT"), pauseAt);
        env.insert(QStringLiteral("VELMO_PAUSE_DIR"), pauses.path());
    }
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(program, {});
    if (!server.waitForStarted())
        return false;
    int code = -1;
    for (int attempt = 0; attempt < 10 && code != 0; ++attempt)
        runTerminal({QStringLiteral("--timeout"), QStringLiteral("1500"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1002")},
                    &code);
    // True only once a request has been answered, so the caller knows the dispatcher is running;
    // at most ten 1.5 s tries.
    return code == 0;
}

QProcess *TestQuentorProgram::startTerminal(const QStringList &args)
{
    // Owned by the test object, so it lives until that object is destroyed and the caller can read
    // its exit code and output later.
    auto *p = new QProcess(this);
    p->setProcessEnvironment(environment());
    p->start(QStringLiteral(VELMO_TERMINAL), args);
    return p;
}

QString TestQuentorProgram::pauseFile() const
{
    const QStringList found = QDir(pauses.path()).entryList(QDir::Files);
    // An empty string means the program has not paused yet; otherwise the full path of the first
    // file in the folder is returned.
    return found.isEmpty() ? QString() : QDir(pauses.path()).filePath(found.first());
}

// No line without its header, and no order but whole.
void TestQuentorProgram::checkOrdersWhole(int lines)
{
    const auto headers = station::rows(st0, QStringLiteral("Rezerv"));
    const auto stored = station::rows(st0, QStringLiteral("RezData"));
    // With no lines there must be no header either, and the loop below then never calls
    // `headers.first()`; with lines, every stored line carries the one header's kod.
    QCOMPARE(headers.size(), lines > 0 ? 1 : 0);
    QCOMPARE(stored.size(), lines);
    for (const QVariantMap &line : stored)
        QCOMPARE(line.value(QStringLiteral("kod")), headers.first().value(QStringLiteral("kod")));
}

void TestQuentorProgram::killedInsideAnOrder_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<int>("lines"); // stored after the kill
    // Killed after the lines were written but before the header, nothing of the order may remain;
    // killed after the commit, the header and all three lines remain.
    QTest::newRow("lines written, no header yet") << "order-lines-written" << 0;
    QTest::newRow("committed, not yet answered") << "order-committed" << 3;
}

void TestQuentorProgram::killedInsideAnOrder()
{
    QFETCH(QString, moment);
    QFETCH(int, lines);
    QProcess server;
    QVERIFY(startServer(server, moment));
    QProcess *terminal = startTerminal({QStringLiteral("--timeout"), QStringLiteral("3000"), QStringLiteral("127.0.0.1"),
                                        QStringLiteral("T1"), QStringLiteral("doc"), QStringLiteral("1002-1;1002-2;1002-3;")});
    // Polls for up to 5 s until the program sits at the named moment.
    QTRY_VERIFY_WITH_TIMEOUT(!pauseFile().isEmpty(), 5000);
    ::kill(pid_t(server.processId()), SIGKILL);
    QVERIFY(server.waitForFinished(5000));
    QCOMPARE(server.exitStatus(), QProcess::CrashExit);
    QVERIFY(terminal->waitForFinished(10000));
    QCOMPARE(terminal->exitCode(), 1); // no reply
    checkOrdersWhole(lines);

    // The next start takes the order sent again as a new one, whole.
    QFile::remove(pauseFile());
    QProcess again;
    QVERIFY(startServer(again));
    int code = -1;
    const QString reply = runTerminal({QStringLiteral("127.0.0.1"), QStringLiteral("T1"), QStringLiteral("doc"),
                                       QStringLiteral("1002-1;1002-2;1002-3;")},
                                      &code);
    QCOMPARE(code, 0);
    QVERIFY2(reply.startsWith(QStringLiteral("doc=создан документ в Velmo Dovlen №83")), qPrintable(reply));
    // After "order-committed" the first order stays, so there are 2 headers and 3 + 3 = 6 lines;
    // after "order-lines-written" only the resent order is there: 1 header and 3 lines.
    QCOMPARE(station::rows(st0, QStringLiteral("Rezerv")).size(), lines > 0 ? 2 : 1);
    QCOMPARE(station::rows(st0, QStringLiteral("RezData")).size(), lines + 3);
    ::kill(pid_t(again.processId()), SIGTERM);
    QVERIFY(again.waitForFinished(10000));
}

void TestQuentorProgram::closedWhileAnOrderIsHandled_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("between the lines and the header") << "order-lines-written";
    QTest::newRow("after the commit") << "order-committed";
}

void TestQuentorProgram::closedWhileAnOrderIsHandled()
{
    // SIGTERM while the order is in hand: the order is stored, answered,
    // and then the program ends as "Выход" does.
    QFETCH(QString, moment);
    QProcess server;
    QVERIFY(startServer(server, moment));
    QProcess *terminal = startTerminal({QStringLiteral("--timeout"), QStringLiteral("5000"), QStringLiteral("127.0.0.1"),
                                        QStringLiteral("T1"), QStringLiteral("doc"), QStringLiteral("1002-1;1002-2;1002-3;")});
    QTRY_VERIFY_WITH_TIMEOUT(!pauseFile().isEmpty(), 5000);
    ::kill(pid_t(server.processId()), SIGTERM);
    // The signal arrives while the program is still paused; only then is the pause released, and
    // the order in hand must still be finished and answered before the program ends.
    QTest::qWait(100);
    // The pause file must still exist here, which shows the program had not gone past the moment
    // before the signal.
    QVERIFY(QFile::remove(pauseFile()));
    QVERIFY(terminal->waitForFinished(10000));
    QCOMPARE(terminal->exitCode(), 0);
    const QString reply = QString::fromUtf8(terminal->readAllStandardOutput()).trimmed();
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    checkOrdersWhole(3);
    // The number in the reply is the stored header's kod, so the answer names the order that was
    // actually stored.
    QCOMPARE(reply, QStringLiteral("doc=создан документ в Velmo Dovlen №")
                        + station::rows(st0, QStringLiteral("Rezerv")).first().value(QStringLiteral("kod")).toString()
                        + QLatin1Char(';'));

    QFile log(programDir + QStringLiteral("/Quentor.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = cp1251::decode(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QVERIFY(lines.at(0).endsWith(QStringLiteral(" stop")));
    // The reply was written to the log just under the final "stop", so it went out before the
    // program ended.
    QVERIFY(lines.at(1).contains(QStringLiteral("output: 127.0.0.1:") + reply));
}

void TestQuentorProgram::replacedDatabaseIsReopened()
{
    // A restore lands as another file renamed over velmo.mdb while the
    // server runs: prices and orders go to the file now at the path.
    QProcess server;
    QVERIFY(startServer(server));
    const QString restored = w->station(QStringLiteral("restored"), {goods("1002", "Молоко", 12)});
    const QString file = st0 + QStringLiteral("/velmo.mdb");
    // `::rename` puts the other file in place in one step, after the server has already answered
    // from the old one.
    QVERIFY(::rename(QFile::encodeName(restored + QStringLiteral("/velmo.mdb")).constData(),
                     QFile::encodeName(file).constData())
            == 0);
    int code = -1;
    QCOMPARE(runTerminal({QStringLiteral("127.0.0.1"), QStringLiteral("T1"), QStringLiteral("cod"), QStringLiteral("1002")},
                         &code),
             QStringLiteral("Молоко|12|0|"));
    const QString reply = runTerminal(
        {QStringLiteral("127.0.0.1"), QStringLiteral("T1"), QStringLiteral("doc"), QStringLiteral("1002-2;")}, &code);
    QVERIFY2(reply.startsWith(QStringLiteral("doc=создан документ в Velmo Dovlen №83")), qPrintable(reply));
    const auto orders = station::rows(st0, QStringLiteral("Rezerv"));
    QCOMPARE(orders.size(), 1);
    // Two of goods 1002 at the new price 12 give 24, and the order lands in st0's folder, where
    // the renamed file now lies.
    QCOMPARE(orders.first().value(QStringLiteral("Summa")).toString(), QStringLiteral("24"));
    ::kill(pid_t(server.processId()), SIGTERM);
    QVERIFY(server.waitForFinished(10000));
}

QTEST_MAIN(TestQuentorProgram)
#include "tst_quentorprogram.moc"
