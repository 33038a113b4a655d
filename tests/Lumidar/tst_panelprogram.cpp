// The Lumidar program as a person starts it: its manual list beside the
// program file, one instance per user, and a clean end on SIGTERM or SIGINT
// that saves the settings and the list.
#include "PanelWorld.h"

#include "CodePage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class PanelProgramTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void oneInstanceAndCleanEnd_data();
    void oneInstanceAndCleanEnd();
};

void PanelProgramTest::initTestCase()
{
    requireIsolatedNetwork();
}

void PanelProgramTest::oneInstanceAndCleanEnd_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("whileStarting"); // before the form exists
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM while starting") << int(SIGTERM) << true;
}

void PanelProgramTest::oneInstanceAndCleanEnd()
{
    QFETCH(int, signal);
    QFETCH(bool, whileStarting);
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/Lumidar");
    QVERIFY2(QFile::exists(built), "the Lumidar program is built beside the tests");
    PanelWorld world;
    world.writeSettings({{QStringLiteral("Port"), QStringLiteral("7000")}});
    // A copy of the program in a folder of its own: listip.ini lives there.
    const QString programDir = world.env().makeFolder(QStringLiteral("program files/velmo"));
    const QString program = programDir + QStringLiteral("/Lumidar");
    QVERIFY(QFile::copy(built, program));
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    writeBytes(programDir + QStringLiteral("/listip.ini"), cp1251::encode(QStringLiteral("10.0.0.5|Касса 1\n10.0.0.6|Касса 2")));

    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()); // the single instance's socket
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const QTemporaryDir pauses;
    if (whileStarting) {
        env.insert(QStringLiteral("VELMO_PAUSE_AT"), QStringLiteral("instance-claimed"));
        env.insert(QStringLiteral("VELMO_PAUSE_DIR"), pauses.path());
    }

    const QTemporaryDir elsewhere;
    QProcess first;
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(elsewhere.path());
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(program, {});
    QVERIFY(first.waitForStarted());
    if (whileStarting) {
        // Held after claiming the name, before its window exists.
        const QString held = pauses.filePath(QStringLiteral("instance-claimed.%1").arg(first.processId()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(held), 10000);
        ::kill(pid_t(first.processId()), signal);
        QFile::remove(held);
    } else {
        // Running once its single-instance socket is there.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(runtime.path()).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot).isEmpty(), 10000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program, {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        ::kill(pid_t(first.processId()), signal);
    }
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    // Closing saved the list (now with CR LF) and the settings as shown.
    QCOMPARE(readBytes(programDir + QStringLiteral("/listip.ini")),
             cp1251::encode(QStringLiteral("10.0.0.5|Касса 1\r\n10.0.0.6|Касса 2\r\n")));
    QCOMPARE(world.setting(QStringLiteral("Port")), QStringLiteral("7000"));
    QCOMPARE(world.setting(QStringLiteral("TimeOut")), QStringLiteral("10"));
    QCOMPARE(world.setting(QStringLiteral("windowState")), QStringLiteral("0"));
}

QTEST_MAIN(PanelProgramTest)
#include "tst_panelprogram.moc"
