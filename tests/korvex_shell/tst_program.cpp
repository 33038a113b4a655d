#include "CodePage.h"
#include "OneCStandin.h"
#include "RegIni.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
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
    void terminateDuringStartUp_data();
    void terminateDuringStartUp();

private:
    // The one runtime folder given to every process the tests start; it lasts until the test
    // object is destroyed.
    QTemporaryDir m_runtime;
};

void ProgramTest::initTestCase()
{
    requireIsolatedNetwork();
    QVERIFY(m_runtime.isValid());
    // Owner-only permissions, as Qt expects of a runtime directory.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    // The program's steps, on its standard error.
    qputenv("QT_LOGGING_RULES", "velmo.korvex.report=true");
}

void ProgramTest::secondStartAndTerminate()
{
    TestEnvironment env;
    const QString base = env.makeFolder(QStringLiteral("base"));
    // The work path ends with a slash because the log path is built by plain concatenation.
    const QString work = env.makeFolder(QStringLiteral("work")) + QLatin1Char('/');
    // The user and password match login and pas below, so the connection succeeds and start-up
    // reaches the tray.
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
    // Standard error is added to on each poll, since readAllStandardError returns only what
    // arrived since the last call; the wait for the tray marker lasts up to 15 s.
    QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardError()).contains("== in the tray"), 15000);
    QVERIFY(out.contains("tray: icon ZICON"));

    // The second start finds the first, asks it forward and ends at once,
    // without a form of its own.
    QProcess second;
    second.start(program, {});
    // The second process must end by itself; a zero exit code and no status line show it never ran
    // the start-up steps.
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(!second.readAllStandardError().contains("status:"));
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    out += first.readAllStandardError();
    // Only output from the closing marker on is checked, so the tray line printed at start-up does
    // not count.
    const QByteArray closing = out.mid(out.indexOf("== closed"));
    QVERIFY(closing.contains("tray: none"));

    QFile log(work + QStringLiteral("dravenso.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the end after the last CR LF
    // Splitting on LF leaves the CR at the end of each line.
    QVERIFY(lines.at(1).endsWith(QByteArray("\r")));
}

void ProgramTest::terminateDuringStartUp_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("signalAfter"); // the status text at which SIGTERM comes
    // "/start=04" makes start-up wait four one-second steps, so SIGTERM lands after the first of
    // them; the unconfigured row is stopped at its first settings attempt instead.
    QTest::newRow("waiting for 1C") << true << QStringList{QStringLiteral("/start=04")}
                                    << QByteArray("status: Ожидание связи с 1С...  1");
    QTest::newRow("unconfigured") << false << QStringList{}
                                  << QByteArray("status: Сервер не с конфигурирован...      (запуск настроек 1)");
}

void ProgramTest::terminateDuringStartUp()
{
    // The close ends start-up at its next step: no connection, no dialog,
    // no upload, no tray icon, and the closing line is the log's last.
    QFETCH(bool, configured);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, signalAfter);
    TestEnvironment env;
    const QString base = env.makeFolder(QStringLiteral("base"));
    const QString work = env.makeFolder(QStringLiteral("work")) + QLatin1Char('/');
    // No user is added, since the run is ended before any connection.
    onec::Infobase::create(base, onec::Configuration::Trade);
    onec::writeAutomationFile(onec::libraryPath());
    RegIni reg;
    const QString server = QStringLiteral("Server");
    // Without 1Cdb the settings read as unconfigured, the path of the second row.
    if (configured)
        reg.writeString(server, QStringLiteral("1Cdb"), base);
    reg.writeString(server, QStringLiteral("Mesto"), work);
    reg.writeString(server, QStringLiteral("log"), QStringLiteral("1"));

    QProcess korvex;
    korvex.start(QCoreApplication::applicationDirPath() + QStringLiteral("/korvex"), arguments);
    QVERIFY(korvex.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += korvex.readAllStandardError()).contains(signalAfter), 15000);
    // Both rows still have at least three one-second waits ahead, so a shutdown that let start-up
    // run on would exceed the 2.5 s limit measured from the signal.
    QElapsedTimer clock;
    clock.start();
    korvex.terminate();
    QVERIFY(korvex.waitForFinished(10000));
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(korvex.exitStatus(), QProcess::NormalExit);
    QCOMPARE(korvex.exitCode(), 0);
    out += korvex.readAllStandardError();
    const QByteArray after = out.mid(out.indexOf("== closed"));
    QVERIFY2(!after.isEmpty(), out.constData());
    // A status line after the closing marker would mean start-up took another step after the
    // signal.
    QVERIFY2(!after.contains("status:"), out.constData());
    QVERIFY(!out.contains("== first upload"));
    QVERIFY(!out.contains("== in the tray"));

    QFile log(work + QStringLiteral("dravenso.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QCOMPARE(lines.size(), 3);
    // Compared as CP1251 bytes, the encoding the log is written in.
    QVERIFY(lines.at(1).endsWith(cp1251::encode(QStringLiteral("Завершение работы сервера 1С\r"))));
}

QTEST_GUILESS_MAIN(ProgramTest)

#include "tst_program.moc"
