// An installed copy (cmake --install) in a prefix its user cannot write: the
// program finds its libraries there and keeps its log in the user's state
// folder instead of beside itself.

#include "CodePage.h"
#include "QuentorWorld.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestQuentorInstalled : public QObject {
    Q_OBJECT
private slots:
    // Runs once before both data rows and installs a single copy that both rows start from; it
    // skips the whole case when unshare is not available.
    void initTestCase();
    void logInTheStateFolder_data();
    void logInTheStateFolder();

private:
    // Holds the install prefix, the fake home folder and the state folders, so every path the rows
    // compare is built from this one folder.
    QTemporaryDir scratch;
    QString prefix;
};

void TestQuentorInstalled::initTestCase()
{
    requireIsolatedNetwork();
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("unshare is needed for a read-only mount");
    prefix = scratch.filePath(QStringLiteral("prefix"));
    const QString failed =
        installCopy(QStringLiteral(CMAKE_COMMAND), QStringLiteral(BUILD_DIR), prefix, QStringLiteral("bin/Quentor"));
    // installCopy returns error text, which is empty when the install worked.
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestQuentorInstalled::logInTheStateFolder_data()
{
    QTest::addColumn<bool>("stateHomeSet");
    QTest::addColumn<QString>("stateFolder"); // under the scratch folder
    // With XDG_STATE_HOME set to scratch/state, the log is expected in its Tarnel subfolder; when
    // it is unset, it is expected under HOME/.local/state, and HOME is scratch/home.
    QTest::newRow("XDG_STATE_HOME") << true << "state/Tarnel";
    QTest::newRow("XDG_STATE_HOME unset") << false << "home/.local/state/Tarnel";
}

void TestQuentorInstalled::logInTheStateFolder()
{
    QFETCH(bool, stateHomeSet);
    QFETCH(QString, stateFolder);
    // Sets up one station, st0, that stocks goods 1002, and binds terminal T1 to it, so the query
    // below asks T1 about code 1002.
    QuentorWorld w;
    const QString st0 = w.station(QStringLiteral("st0"), {goods("1002", "Молоко", 10)});
    w.set(QStringLiteral("1С"), 1);
    w.set(QStringLiteral("Папка0"), st0);
    w.setTerminal(0, {QStringLiteral("T1"), QStringLiteral("W1"), st0});
    const QTemporaryDir runtime;
    const QString home = scratch.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));

    // Starts from a copy of the real environment, so the overrides below reach only the child
    // processes.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), w.env.configHome());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    if (stateHomeSet)
        env.insert(QStringLiteral("XDG_STATE_HOME"), scratch.filePath(QStringLiteral("state")));
    else
        env.remove(QStringLiteral("XDG_STATE_HOME"));

    // The prefix mounted read-only for this process alone; root included.
    QProcess server;
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    startOnReadOnlyPrefix(server, prefix, QStringLiteral("bin/Quentor"));
    QVERIFY(server.waitForStarted());

    // A client that hangs past 15 s is killed; the second wait reaps it, and a crash is reported
    // as code -1.
    const auto ask = [&](int *code) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VELMO_TERMINAL), {QStringLiteral("--timeout"), QStringLiteral("1500"),
                                                 QStringLiteral("127.0.0.1"), QStringLiteral("T1"),
                                                 QStringLiteral("cod"), QStringLiteral("1002")});
        if (!p.waitForFinished(15000))
            p.kill();
        p.waitForFinished();
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    int code = -1;
    QString reply;
    // Retries up to ten times because the server may not be listening yet; the loop stops at the
    // first success or once the server has exited.
    for (int attempt = 0; attempt < 10 && code != 0 && server.state() == QProcess::Running; ++attempt)
        reply = ask(&code);
    QCOMPARE(code, 0);
    QCOMPARE(reply, QStringLiteral("Молоко|10|0|"));

    ::kill(pid_t(server.processId()), SIGTERM);
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);

    // The read-only prefix must not hold a log beside the binary.
    QVERIFY(!QFile::exists(prefix + QStringLiteral("/bin/Quentor.log")));
    QFile log(scratch.filePath(stateFolder + QStringLiteral("/Quentor.log")));
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    // The log is CP1251 text with CRLF line ends, and the newest entry comes first: stop, then the
    // reply, and start last.
    const QStringList lines = cp1251::decode(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QVERIFY(lines.first().endsWith(QStringLiteral(" stop")));
    QVERIFY(lines.at(1).contains(QStringLiteral("output: 127.0.0.1:Молоко|10|0|")));
    QVERIFY(lines.last().endsWith(QStringLiteral(" start")));
    QVERIFY(log.remove());
}

QTEST_MAIN(TestQuentorInstalled)
#include "tst_quentorinstalled.moc"
