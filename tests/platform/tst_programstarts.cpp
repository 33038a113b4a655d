// Several starts of one program at once, as a login script or an impatient
// double click makes them: exactly one runs, every other asks it forward
// and ends, also when the first is held between its claim and its listener.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class ProgramStartsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startsAtOnce_data();
    void startsAtOnce();
};

void ProgramStartsTest::initTestCase()
{
    requireIsolatedNetwork();
}

void ProgramStartsTest::startsAtOnce_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("held");
    for (const char *program : {"korvex", "Lumidar", "Quentor"}) {
        QTest::addRow("%s", program) << QString::fromLatin1(program) << false;
        QTest::addRow("%s, the first held after its claim", program) << QString::fromLatin1(program) << true;
    }
}

void ProgramStartsTest::startsAtOnce()
{
    QFETCH(QString, program);
    QFETCH(bool, held);
    constexpr int kStarts = 4;
    const QString built = QCoreApplication::applicationDirPath() + QLatin1Char('/') + program;
    QVERIFY2(QFile::exists(built), "the programs are built beside the tests");
    TestEnvironment env;
    // A copy in a folder of its own: the programs keep files beside them.
    const QString folder = env.makeFolder(QStringLiteral("program"));
    const QString copy = folder + QLatin1Char('/') + program;
    QVERIFY(QFile::copy(built, copy));
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    // The terminal server without a back end opens no box.
    writeBytes(env.settingsFile(), QByteArrayLiteral("[Quentor]\n1\xd0\xa1=2\n"));
    QTemporaryDir runtime;
    QTemporaryDir pauses;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), env.configHome());
    environment.insert(QStringLiteral("XDG_STATE_HOME"), env.makeFolder(QStringLiteral("state")));
    if (held) {
        environment.insert(QStringLiteral("VELMO_PAUSE_AT"), QStringLiteral("instance-claimed"));
        environment.insert(QStringLiteral("VELMO_PAUSE_DIR"), pauses.path());
    }

    QList<QProcess *> starts;
    for (int i = 0; i < kStarts; ++i) {
        auto *p = new QProcess(this);
        p->setProcessEnvironment(environment);
        p->setWorkingDirectory(folder);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(copy, {});
        starts << p;
    }
    const auto end = qScopeGuard([&] {
        for (QProcess *p : starts) {
            p->kill();
            p->waitForFinished(5000);
        }
    });
    if (held) {
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(pauses.path()).entryList(QDir::Files).isEmpty(), 10000);
        QTest::qWait(500);
        const QStringList paused = QDir(pauses.path()).entryList(QDir::Files);
        QCOMPARE(paused.size(), 1);
        QVERIFY(QFile::remove(QDir(pauses.path()).filePath(paused.first())));
    }
    // Every start but one ends of itself, at once; the one left runs on.
    QTRY_COMPARE_WITH_TIMEOUT(std::count_if(starts.begin(), starts.end(),
                                            [](QProcess *p) { return p->state() == QProcess::NotRunning; }),
                              qsizetype(kStarts - 1), 15000);
    QTest::qWait(1000);
    QProcess *running = nullptr;
    for (QProcess *p : starts) {
        if (p->state() != QProcess::NotRunning) {
            QVERIFY(!running);
            running = p;
            continue;
        }
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    QVERIFY(running);
    ::kill(pid_t(running->processId()), SIGTERM);
    QVERIFY(running->waitForFinished(15000));
}

QTEST_GUILESS_MAIN(ProgramStartsTest)

#include "tst_programstarts.moc"
