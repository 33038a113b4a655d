// The three programs' windows as a window manager shows them under a real X
// display: every title is exactly the window's own caption, with nothing of
// the program's name appended.
#include "XSession.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

class ProgramTitlesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void titles_data();
    void titles();

private:
    std::unique_ptr<XInput> input;
};

void ProgramTitlesTest::initTestCase()
{
    requireIsolatedNetwork();
    input = std::make_unique<XInput>(qEnvironmentVariable("DISPLAY"));
    QVERIFY(input->isOpen());
}

void ProgramTitlesTest::titles_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("windows");
    // Nothing configured: the panel's window and, its reply port taken, its
    // warning box; the exchange server's splash and its settings dialog; the
    // terminal server's connection error box.
    QTest::newRow("Lumidar") << "Lumidar" << QStringList{QStringLiteral("Velmo Lumidar"), QStringLiteral("Lumidar")};
    QTest::newRow("korvex") << "korvex"
                            << QStringList{QStringLiteral("Velmo Server 1\u0421"), QStringLiteral("Velmo Server 1C: настройки")};
    QTest::newRow("Quentor") << "Quentor" << QStringList{QStringLiteral("Velmo")};
}

void ProgramTitlesTest::titles()
{
    QFETCH(QString, program);
    QFETCH(QStringList, windows);
    const QString built = QCoreApplication::applicationDirPath() + QLatin1Char('/') + program;
    QVERIFY2(QFile::exists(built), "the programs are built beside the tests");
    TestEnvironment env;
    // A copy in a folder of its own: the programs keep files beside them.
    const QString folder = env.makeFolder(QStringLiteral("program"));
    QVERIFY(QFile::copy(built, folder + QLatin1Char('/') + program));
    QFile::setPermissions(folder + QLatin1Char('/') + program,
                          QFile::permissions(folder + QLatin1Char('/') + program) | QFileDevice::ExeOwner);
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_STATE_HOME"), env.makeFolder(QStringLiteral("state")));

    QUdpSocket replyPort; // the panel's, 80080 + 1 on the wire
    QVERIFY(replyPort.bind(QHostAddress::AnyIPv4, 14545));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(folder + QLatin1Char('/') + program, {});
    QVERIFY(process.waitForStarted());
    const auto end = qScopeGuard([&process] {
        process.kill();
        process.waitForFinished(10000);
    });
    auto allShown = [&] {
        const QStringList shown = input->windowTitles();
        for (const QString &w : windows)
            if (!shown.contains(w))
                return false;
        return true;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(allShown(), qPrintable(input->windowTitles().join(QStringLiteral(" | "))), 30000);
    const QStringList shown = input->windowTitles();
    for (const QString &title : shown)
        QVERIFY2(!title.contains(QChar(0x2014)), qPrintable(title));
}

int main(int argc, char *argv[])
{
    return runOnOwnXServer<ProgramTitlesTest>(argc, argv);
}

#include "tst_programtitles.moc"
