#include "OneCStandin.h"
#include "RegIni.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The program itself: one instance per user, and an end by SIGTERM that
// goes the way of "Выход".
class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void secondStartAndTerminate();

private:
    QTemporaryDir m_runtime;
};

void ProgramTest::initTestCase()
{
    requireIsolatedNetwork();
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    qputenv("VELMO_REPORT", "1");
}

void ProgramTest::secondStartAndTerminate()
{
    TestEnvironment env;
    const QString base = env.makeFolder(QStringLiteral("base"));
    const QString work = env.makeFolder(QStringLiteral("work")) + QLatin1Char('/');
    onec::Infobase::create(base, onec::Configuration::Trade).addUser(QStringLiteral("kassir"), QStringLiteral("123"));
    onec::writeAutomationFile(onec::libraryPath());
    RegIni reg;
    const QString server = QStringLiteral("Server");
    reg.writeString(server, QStringLiteral("1Cdb"), base);
    reg.writeString(server, QStringLiteral("login"), QStringLiteral("kassir"));
    reg.writeString(server, QStringLiteral("pas"), QStringLiteral("123"));
    reg.writeString(server, QStringLiteral("Mesto"), work);
    reg.writeString(server, QStringLiteral("log"), QStringLiteral("1"));

    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/korvex");
    QVERIFY(QFile::exists(program));
    QProcess first;
    first.start(program, {});
    QVERIFY(first.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains("== in the tray"), 15000);
    QVERIFY(out.contains("tray: icon ZICON"));

    // The second start finds the first, asks it forward and ends at once,
    // without a form of its own.
    QProcess second;
    second.start(program, {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(!second.readAllStandardOutput().contains("status:"));
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    out += first.readAllStandardOutput();
    const QByteArray closing = out.mid(out.indexOf("== closed"));
    QVERIFY(closing.contains("tray: none"));

    QFile log(work + QStringLiteral("dravenso.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the end after the last CR LF
    QVERIFY(lines.at(1).endsWith(QByteArray("\r")));
}

QTEST_GUILESS_MAIN(ProgramTest)

#include "tst_program.moc"
