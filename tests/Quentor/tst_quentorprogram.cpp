// The Quentor program as a person starts it: one instance, hidden, answering
// the terminal program velmo-terminal, its log beside the program file
// whatever the current folder, and a clean end on SIGTERM.

#include "CodePage.h"
#include "QuentorWorld.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestQuentorProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void runsAnswersAndStops();
    void terminalWithoutServer();
    void answersAndEndsWhileItsBoxIsOpen();

private:
    QProcessEnvironment environment() const;
    QString runTerminal(const QStringList &args, int *exitCode);

    std::unique_ptr<QuentorWorld> w;
    QTemporaryDir runtime;
    QString programDir;
    QString program;
    QString st0;
};

void TestQuentorProgram::initTestCase()
{
    requireIsolatedNetwork();
}

void TestQuentorProgram::init()
{
    w = std::make_unique<QuentorWorld>();
    st0 = w->station(QStringLiteral("st0"), {goods("1002", "Молоко, 3,2%", 10)});
    w->set(QStringLiteral("1С"), 1);
    w->set(QStringLiteral("Папка0"), st0);
    w->setTerminal(0, {QStringLiteral("T1"), QStringLiteral("W1"), st0, QStringLiteral("F1"), QStringLiteral("00002"),
                       QStringLiteral("Иванов")});
    // A copy of the program in a folder of its own, so its log file is the
    // test's alone.
    programDir = w->env.makeFolder(QStringLiteral("program files/velmo"));
    program = programDir + QStringLiteral("/Quentor");
    QVERIFY(QFile::copy(QStringLiteral(QUENTOR_PROGRAM), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
}

void TestQuentorProgram::cleanup()
{
    w.reset();
}

QProcessEnvironment TestQuentorProgram::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), w->env.configHome());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()); // the single instance's socket
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

QString TestQuentorProgram::runTerminal(const QStringList &args, int *exitCode)
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral(VELMO_TERMINAL), args);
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
    server.setWorkingDirectory(elsewhere.path());
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(program, {});
    QVERIFY(server.waitForStarted());

    // The first reply comes with the first dispatcher tick after start-up.
    int code = -1;
    QString reply;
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
    QCOMPARE(orders.first().value(QStringLiteral("Summa")).toString(), QStringLiteral("20"));

    ::kill(pid_t(server.processId()), SIGTERM);
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);

    // The log lies beside the program, not in the current folder.
    QVERIFY(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
    QFile log(programDir + QStringLiteral("/Quentor.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = cp1251::decode(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 6);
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

QTEST_MAIN(TestQuentorProgram)
#include "tst_quentorprogram.moc"
