#include "SingleInstance.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void secondStartFindsFirst_data();
    void secondStartFindsFirst();
    void nobodyRunning();
    void leftoverOfACrashedInstance();
    void nextStartAfterTheFirstEnded();
    void simultaneousStarts_data();
    void simultaneousStarts();
    void holderKilledBeforeItListened();
    void noRuntimeFolder();

private:
    QProcess *startClaimer(const QString &title, int holdMs, const QString &pauseAt = {});
    QString pauseFile(const QString &moment);

    QTemporaryDir m_runtime;
    QTemporaryDir m_pauses;
};

void SingleInstanceTest::initTestCase()
{
    requireIsolatedNetwork();
    QVERIFY(m_runtime.isValid());
    // The sockets of this test live in a folder of its own.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void SingleInstanceTest::secondStartFindsFirst_data()
{
    QTest::addColumn<QString>("secondClass");
    QTest::addColumn<QString>("secondTitle");
    QTest::addColumn<bool>("found");
    // The terminal server's window has the same class and another title: the
    // title decides.
    QTest::newRow("same class and title") << QStringLiteral("TForm1") << QStringLiteral("Velmo Server 1С") << true;
    QTest::newRow("other title") << QStringLiteral("TForm1") << QStringLiteral("Velmo Server Terminal") << false;
    QTest::newRow("Latin C in the title") << QStringLiteral("TForm1") << QStringLiteral("Velmo Server 1C") << false;
    QTest::newRow("other class") << QStringLiteral("TWork") << QStringLiteral("Velmo Server 1С") << false;
}

void SingleInstanceTest::secondStartFindsFirst()
{
    QFETCH(QString, secondClass);
    QFETCH(QString, secondTitle);
    QFETCH(bool, found);
    SingleInstance first(QStringLiteral("TForm1"), QStringLiteral("Velmo Server 1С"));
    QVERIFY(first.claim());
    QSignalSpy asked(&first, &SingleInstance::activateRequested);

    SingleInstance second(secondClass, secondTitle);
    QCOMPARE(second.claim(), !found);
    if (found)
        QVERIFY(asked.wait(2000));
    else
        QVERIFY(!asked.wait(200));
}

void SingleInstanceTest::nobodyRunning()
{
    SingleInstance lone(QStringLiteral("TForm1"), QStringLiteral("nobody here"));
    QVERIFY(lone.claim());
}

void SingleInstanceTest::leftoverOfACrashedInstance()
{
    // A crashed instance leaves its socket file behind, and nobody answers
    // on it: the next start takes the name over.
    SingleInstance next(QStringLiteral("TForm1"), QStringLiteral("crashed"));
    QVERIFY(next.serverName().startsWith(m_runtime.path()));
    QFile stale(next.serverName());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    QVERIFY(next.claim());
    QSignalSpy asked(&next, &SingleInstance::activateRequested);
    SingleInstance second(QStringLiteral("TForm1"), QStringLiteral("crashed"));
    QVERIFY(!second.claim());
    QVERIFY(asked.wait(2000));
}

void SingleInstanceTest::nextStartAfterTheFirstEnded()
{
    {
        SingleInstance first(QStringLiteral("TForm1"), QStringLiteral("ended"));
        QVERIFY(first.claim());
    }
    SingleInstance next(QStringLiteral("TForm1"), QStringLiteral("ended"));
    QVERIFY(next.claim());
}

QString SingleInstanceTest::pauseFile(const QString &moment)
{
    const QStringList found = QDir(m_pauses.path()).entryList({moment + QStringLiteral(".*")}, QDir::Files);
    return found.isEmpty() ? QString() : QDir(m_pauses.path()).filePath(found.first());
}

// This test program itself, started as one more process that claims the name.
QProcess *SingleInstanceTest::startClaimer(const QString &title, int holdMs, const QString &pauseAt)
{
    auto *p = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!pauseAt.isEmpty()) {
        env.insert(QStringLiteral("VELMO_PAUSE_AT"), pauseAt);
        env.insert(QStringLiteral("VELMO_PAUSE_DIR"), m_pauses.path());
    }
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--claim"), title, QString::number(holdMs)});
    return p;
}

void SingleInstanceTest::simultaneousStarts_data()
{
    QTest::addColumn<bool>("pauseAfterTheClaim");
    // The old check and claim were two steps; a pause between them let every
    // start through.
    QTest::newRow("all at once") << false;
    QTest::newRow("the holder held before it listens") << true;
}

void SingleInstanceTest::simultaneousStarts()
{
    QFETCH(bool, pauseAfterTheClaim);
    constexpr int kStarts = 6;
    const QString title = QStringLiteral("at once %1").arg(pauseAfterTheClaim);
    QList<QProcess *> starts;
    for (int i = 0; i < kStarts; ++i)
        starts << startClaimer(title, 4000, pauseAfterTheClaim ? QStringLiteral("instance-claimed") : QString());
    if (pauseAfterTheClaim) {
        QTRY_VERIFY_WITH_TIMEOUT(!pauseFile(QStringLiteral("instance-claimed")).isEmpty(), 5000);
        QTest::qWait(500); // the others find the name held and nobody listening yet
        QCOMPARE(QDir(m_pauses.path()).entryList(QDir::Files).size(), 1);
        QVERIFY(QFile::remove(pauseFile(QStringLiteral("instance-claimed"))));
    }
    QStringList outcomes;
    for (QProcess *p : starts) {
        QVERIFY(p->waitForFinished(15000));
        QCOMPARE(p->exitCode(), 0);
        outcomes << QString::fromUtf8(p->readAllStandardOutput()).trimmed();
    }
    // Exactly one ran, and every other start asked it to come forward.
    QCOMPARE(outcomes.filter(QStringLiteral("first")).size(), 1);
    QCOMPARE(outcomes.filter(QStringLiteral("second")).size(), kStarts - 1);
    QCOMPARE(outcomes.filter(QStringLiteral("first")).first(),
             QStringLiteral("first, asked to come forward %1 times").arg(kStarts - 1));
}

void SingleInstanceTest::holderKilledBeforeItListened()
{
    // Killed between the claim and the listen, the holder leaves the name
    // free: the lock goes with the process.
    const QString title = QStringLiteral("killed holder");
    QProcess *holder = startClaimer(title, 4000, QStringLiteral("instance-claimed"));
    QTRY_VERIFY_WITH_TIMEOUT(!pauseFile(QStringLiteral("instance-claimed")).isEmpty(), 5000);
    QProcess *waiting = startClaimer(title, 300);
    QTest::qWait(300);
    ::kill(pid_t(holder->processId()), SIGKILL);
    QVERIFY(holder->waitForFinished(5000));
    QFile::remove(pauseFile(QStringLiteral("instance-claimed")));
    QVERIFY(waiting->waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(waiting->readAllStandardOutput()).trimmed(),
             QStringLiteral("first, asked to come forward 0 times"));
}

void SingleInstanceTest::noRuntimeFolder()
{
    // Without $XDG_RUNTIME_DIR the name lives in a folder of the user's own.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime); });
    SingleInstance first(QStringLiteral("TForm1"), QStringLiteral("no runtime folder"));
    QVERIFY(first.claim());
    const QFileInfo folder(QFileInfo(first.lockFileName()).path());
    QCOMPARE(folder.fileName(), QStringLiteral("velmo-%1").arg(::getuid()));
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
    SingleInstance second(QStringLiteral("TForm1"), QStringLiteral("no runtime folder"));
    QVERIFY(!second.claim());
}

// "--claim TITLE MS": claims the name, says "first" or "second", and, when
// first, stays for MS milliseconds counting the starts that asked it forward.
static int claimer(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SingleInstance instance(QStringLiteral("TForm1"), QString::fromUtf8(argv[2]));
    int asked = 0;
    QObject::connect(&instance, &SingleInstance::activateRequested, [&] { ++asked; });
    if (!instance.claim()) {
        std::printf("second\n");
        return 0;
    }
    QTimer::singleShot(QByteArray(argv[3]).toInt(), &app, &QCoreApplication::quit);
    app.exec();
    std::printf("first, asked to come forward %d times\n", asked);
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--claim") == 0)
        return claimer(argc, argv);
    QCoreApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
