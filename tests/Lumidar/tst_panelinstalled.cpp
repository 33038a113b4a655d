// An installed panel (cmake --install) in a prefix its user cannot write: with
// default settings it keeps its files in the user's state folder, loads the
// goods.txt dropped there, and says once when it has nowhere to keep them.

#include "PanelWorld.h"

#include "CodePage.h"
#include "KeptFiles.h"
#include "StationFolder.h"
#include "Seams.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>

namespace {

// Builds a goods file: a fixed two-line header, then for each code one CRLF-ended,
// semicolon-separated line with the code, an empty field, "Товар <code>" twice, 10, 1.000 and
// zeros, encoded with code page 1251; {"1","2"} gives the header and two such lines.
QByteArray goodsFile(const QStringList &codes)
{
    QByteArray out = "00001\r\n#\r\n";
    for (const QString &c : codes)
        out += cp1251::encode(c + ";;Товар " + c + ";Товар " + c + ";10;1.000;0;0;0;0;0;0;0;0;0;0;0;0;0;;;\r\n");
    return out;
}

// The folder read-only for this process from now on; root included.
bool mountReadOnly(const QString &folder)
{
    // The folder is bind-mounted onto itself and that bind is then remounted read-only, since
    // Linux applies the read-only flag to a bind mount only on a remount; false if either step
    // fails, e.g. without the right to mount.
    const QByteArray f = QFile::encodeName(folder);
    return ::mount(f.constData(), f.constData(), nullptr, MS_BIND, nullptr) == 0
        && ::mount(nullptr, f.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

} // namespace

class TestPanelInstalled : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void distributesWithDefaultSettings();
    void nowhereToKeepFiles_data();
    void nowhereToKeepFiles();

private:
    // Holds the installed prefix for the whole test case and is removed with the object.
    QTemporaryDir scratch;
    QString prefix;
};

void TestPanelInstalled::initTestCase()
{
    requireIsolatedNetwork();
    // A skip in initTestCase skips every test of this case.
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("unshare is needed for a read-only mount");
    prefix = scratch.filePath(QStringLiteral("prefix"));
    QProcess install;
    // Merged channels make a failing install's whole output the message of the check below.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"), prefix});
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    QVERIFY(QFile::exists(prefix + QStringLiteral("/bin/Lumidar")));
}

// The watched folder and the goods library's import folder are one: the
// goods.txt dropped into the state folder reaches the answering workstation.
void TestPanelInstalled::distributesWithDefaultSettings()
{
    PanelWorld world;
    world.writeSettings({{QStringLiteral("АвтоПоискКомп"), QStringLiteral("0")},
                         {QStringLiteral("Workgroup"), QStringLiteral("WG")},
                         {QStringLiteral("AvtoFile"), QStringLiteral("1")},
                         // The scan's wait counts passes: the longest, so a loaded machine still hears the answer.
                         {QStringLiteral("TimeOut"), QStringLiteral("100")}});
    station::CommandListener &listener = world.addStation(QStringLiteral("KASSA1"), QStringLiteral("KASSA1"));
    const QString share = world.shareFolder(QStringLiteral("KASSA1"));
    // With XDG_STATE_HOME set to root/state below, the panel's state folder is state/Tarnel;
    // listip.ini naming KASSA1 is put there before the start.
    const QString state = world.env().makeFolder(QStringLiteral("state/Tarnel"));
    writeBytes(state + QStringLiteral("/listip.ini"), "KASSA1\r\n");
    const QString home = world.env().makeFolder(QStringLiteral("home"));
    const QTemporaryDir runtime;

    // XDG_RUNTIME_DIR points at a folder of this test alone, and the offscreen platform needs no
    // display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_STATE_HOME"), world.env().root() + QStringLiteral("/state"));
    QProcess panel;
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::ForwardedChannels);
    // In a mount namespace of its own, the shell gets the prefix as $1 ("sh" fills $0), makes it
    // read-only, checks that bin takes no new file, and only then execs the panel, replacing the
    // shell; any failed step ends the chain without starting the panel.
    panel.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" && "
                                "! touch \"$1/bin/x\" 2>/dev/null && exec \"$1/bin/Lumidar\""),
                 QStringLiteral("sh"), prefix});
    QVERIFY(panel.waitForStarted());
    // Answered the start-up scan, then the file is dropped.
    QTRY_VERIFY_WITH_TIMEOUT(listener.words(QStringLiteral("KASSA1")).contains(QStringLiteral("Info")), 15000);
    QTest::qWait(500);
    writeBytes(state + QStringLiteral("/goods.txt"), goodsFile({QStringLiteral("1"), QStringLiteral("2")}));

    // Once loaded, goods.txt disappears from the state folder, both goods reach the share and
    // KASSA1 hears UpdateDB.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(state + QStringLiteral("/goods.txt")), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(station::goods(share).size(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(listener.words(QStringLiteral("KASSA1")).contains(QStringLiteral("UpdateDB")), 5000);

    ::kill(pid_t(panel.processId()), SIGTERM);
    // After SIGTERM a normal exit with code 0 is expected.
    QVERIFY(panel.waitForFinished(10000));
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    // Nothing was written beside the read-only binary, and listip.ini in the state folder is as it
    // was put.
    QVERIFY(!QFile::exists(prefix + QStringLiteral("/bin/listip.ini")));
    QCOMPARE(readBytes(state + QStringLiteral("/listip.ini")), QByteArray("KASSA1\r\n"));
}

void TestPanelInstalled::nowhereToKeepFiles_data()
{
    QTest::addColumn<bool>("stateWritable");
    QTest::newRow("state folder writable") << true;
    // This row makes the state folder read-only as well.
    QTest::newRow("neither writable") << false;
}

// Told at start, once; never when the state folder takes the files.
void TestPanelInstalled::nowhereToKeepFiles()
{
    QFETCH(bool, stateWritable);
    // The static runs on the first row only, so the namespace is entered once per process; / made
    // private recursively keeps the read-only mounts below inside it.
    static const bool ownMounts = ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!ownMounts)
        QSKIP("no mount namespace of its own");
    PanelWorld world;
    const QString state = world.env().makeFolder(QStringLiteral("state"));
    // The old value is kept and put back at the end; a null value means it was unset.
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    QDir().mkpath(state + QStringLiteral("/Tarnel"));
    // The program folder is read-only in both rows; only the row decides the state folder.
    QVERIFY(mountReadOnly(world.programDir()));
    if (!stateWritable)
        QVERIFY(mountReadOnly(state));

    auto panel = world.makePanel();
    world.openChannel(panel.get());
    panel->UpdatAuty->stop();
    QStringList told;
    // Only boxes starting with this text are counted, so other start-up boxes leave the count
    // alone.
    for (const seams::MessageBoxCall &box : world.env().messageBoxes())
        if (box.text.startsWith(QStringLiteral("Панели негде хранить свои файлы")))
            told << box.text;
    if (stateWritable) {
        QVERIFY(told.isEmpty());
    } else {
        QCOMPARE(told.size(), 1);
        // The one box names both places the files could have gone: the program folder and
        // state/Tarnel.
        QVERIFY(told.first().contains(world.programDir()) && told.first().contains(state + QStringLiteral("/Tarnel")));
    }
    // The panel goes before the mounts; MNT_DETACH detaches them even while in use, so the next
    // row starts from writable folders.
    panel.reset();
    ::umount2(QFile::encodeName(state).constData(), MNT_DETACH);
    ::umount2(QFile::encodeName(world.programDir()).constData(), MNT_DETACH);
    if (oldState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", oldState);
}

QTEST_MAIN(TestPanelInstalled)
#include "tst_panelinstalled.moc"
