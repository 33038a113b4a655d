// The terminal server's form: creation, the start-up timer with its back-end
// connection, the tray menu, the monitor window, closing and the log file.

#include "CodePage.h"
#include "MonitorMemo.h"
#include "OneCStandin.h"
#include "QuentorWorld.h"
#include "TForm1.h"
#include "Tray.h"

#include "Automation.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

namespace {

// Tests TForm1 through a QuentorWorld fixture that is rebuilt before every test with a fixed
// clock, so every monitor line the form writes carries the same timestamp as kStart. Each test
// sets options with w->set, may seed the log file, builds the form with w->form() or w->started(),
// and then checks monitor lines, tray state, message boxes, dialogs and the log on disk. The
// back-end start-up is run synchronously by calling Timer1Timer, and the menu items are fired
// directly: N1 for settings, N2 to close and N3 for the monitor. The monitor lists the newest line
// first, so the form's own kStart always sits above anything loaded from the log. kNoOneC and
// kNoDatabase are the exact texts of the two start-up failure boxes.
const QString kStart = QStringLiteral("15.03.2024 09:05:07 start");
const QString kNoOneC = QStringLiteral("Ошибка подключения к 1С, измените настройки и перезапустите программу!");
const QString kNoDatabase = QStringLiteral(
    "Ошибка подключения к базе данных Velmo Dovlen, измените настройки и перезапустите программу!");

// Replaces any log file with the given lines in Windows-1251, with CR LF after every line
// including the last. A failed open makes QVERIFY return from this helper only, not from the
// calling test.
void writeLog(const QStringList &lines)
{
    QFile f(QuentorWorld::logFile());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(cp1251::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

QStringList numbered(int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

} // namespace

// Each private slot is a Qt Test case, and each _data slot supplies the rows for the slot of the
// same name without the suffix.
class TestQuentorShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void creation();
    void logLoadedAtCreation_data();
    void logLoadedAtCreation();
    void monitorTrimmedAtStartUp_data();
    void monitorTrimmedAtStartUp();
    void backEnd_data();
    void backEnd();
    void hintWhileConnecting_data();
    void hintWhileConnecting();
    void settingsDialog();
    void monitorWindow();
    void closing_data();
    void closing();
    void requestPortTaken();
    void logBesideProgramWhateverCurrentFolder();
    void logInAnyLetterCase_data();
    void refusedFolderInTheMonitor_data();
    void refusedFolderInTheMonitor();
    void logInAnyLetterCase();

private:
    // Created in init and destroyed in cleanup, so settings, log files, recorded boxes, dialogs
    // and sleeps never carry over from one test to the next.
    std::unique_ptr<QuentorWorld> w;
};

void TestQuentorShell::initTestCase()
{
    // Registration is repeated in init because the "missing" row of backEnd unregisters
    // V82.Application, and later tests need it registered again.
    requireIsolatedNetwork();
    onec::registerServers();
}

void TestQuentorShell::init()
{
    w = std::make_unique<QuentorWorld>();
    w->env.setNow(QDateTime(QDate(2024, 3, 15), QTime(9, 5, 7)));
    // Undoes setConnectRaises and setConnectReturnsEmpty from any earlier backEnd row.
    onec::resetBehaviour();
    onec::registerServers();
}

void TestQuentorShell::cleanup()
{
    w.reset();
}

// Builds the form directly, without the fixture helpers. With no log file the monitor holds only
// kStart, and the form starts hidden, is a tool window, listens for requests, and arms Timer1 at 1
// ms for the start-up work and Timer2 at 1000 ms. N1, the settings item, is the menu default.
void TestQuentorShell::creation()
{
    TForm1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Velmo Server Terminal"));
    QVERIFY(form.isHidden());
    QCOMPARE(form.size(), QSize(398, 282));
    QVERIFY(form.windowFlags() & Qt::Tool);
    QVERIFY(!(form.windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(form.listening());
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.Timer1->interval(), 1);
    QVERIFY(form.Timer2->isActive());
    QCOMPARE(form.Timer2->interval(), 1000);
    QCOMPARE(form.trayHint(), QStringLiteral("Velmo Server Terminal"));
    QCOMPARE(form.trayImage(), 0);
    QVERIFY(form.CoolTrayIcon1->iconVisible());
    QCOMPARE(form.CoolTrayIcon1->popupMenu(), form.PopupMenu1);
    QStringList items;
    for (QAction *a : form.PopupMenu1->actions())
        items << a->text();
    QCOMPARE(items, (QStringList{"Настройки...", "Мониторинг...", "Выход"}));
    QCOMPARE(form.PopupMenu1->defaultAction(), form.N1);
    QCOMPARE(form.monitorLines(), QStringList{kStart});
    QVERIFY(form.list.isEmpty());
    QVERIFY(form.LogOn);
    QVERIFY(form.V1C.isEmpty());
    QVERIFY(form.DbFolder.isEmpty());
}

// The expected monitor is kStart followed by the file's lines in file order. The "LF, CR" row
// shows that LF alone, CR alone and CR LF each end a line, and that a last line with no break
// still counts. The "log off" row shows the file is read even when logging is off.
void TestQuentorShell::logLoadedAtCreation_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no log file
    QTest::addColumn<bool>("logOn");
    QTest::addColumn<QStringList>("monitor");

    QTest::newRow("no log file") << QByteArray() << true << QStringList{kStart};
    QTest::newRow("CR LF lines, newest first")
        << cp1251::encode(QStringLiteral("14.03.2024 18:00:00 stop\r\n14.03.2024 08:00:00 start\r\n")) << true
        << QStringList{kStart, "14.03.2024 18:00:00 stop", "14.03.2024 08:00:00 start"};
    QTest::newRow("LF, CR and no final break") << QByteArray("c\nb\ra") << true << QStringList{kStart, "c", "b", "a"};
    QTest::newRow("Windows-1251 text") << cp1251::encode(QStringLiteral("заказ №5\r\n")) << true
                                       << QStringList{kStart, "заказ №5"};
    QTest::newRow("log off: still loaded") << QByteArray("old\r\n") << false << QStringList{kStart, "old"};
}

void TestQuentorShell::logLoadedAtCreation()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, logOn);
    QFETCH(QStringList, monitor);
    w->set(QStringLiteral("log"), logOn ? 1 : 0);
    // An empty byte array means no file is created at all, rather than an empty one.
    if (!file.isEmpty()) {
        QFile f(QuentorWorld::logFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    auto form = w->form();
    QCOMPARE(form->monitorLines(), monitor);
    QCOMPARE(form->LogOn, logOn);
}

// The monitor is capped at 100000 lines when start-up finishes. Traced: 99999 log lines plus
// kStart make 100000 and nothing goes; 100000 plus kStart make 100001, so one line is dropped;
// 100005 plus kStart make 100006, so six are dropped.
void TestQuentorShell::monitorTrimmedAtStartUp_data()
{
    QTest::addColumn<int>("logLines");
    QTest::addColumn<int>("afterStartUp");

    QTest::newRow("99999 + start: whole") << 99999 << 100000;
    QTest::newRow("100000 + start: one dropped") << 100000 << 100000;
    QTest::newRow("100005 + start: six dropped") << 100005 << 100000;
    QTest::newRow("small log") << 3 << 4;
}

void TestQuentorShell::monitorTrimmedAtStartUp()
{
    QFETCH(int, logLines);
    QFETCH(int, afterStartUp);
    // Back end 2 means start-up connects to nothing, so only the trimming is exercised.
    w->set(QStringLiteral("1С"), 2);
    writeLog(numbered(logLines));
    auto form = w->started();
    const QStringList monitor = form->monitorLines();
    QCOMPARE(monitor.size(), afterStartUp);
    QCOMPARE(monitor.first(), kStart);
    QCOMPARE(monitor.at(1), QStringLiteral("line 0"));
    QCOMPARE(monitor.last(), QStringLiteral("line %1").arg(afterStartUp - 2));

    // Later growth waits for the next start.
    form->AddMonitorLine(QStringLiteral("later"));
    QCOMPARE(form->monitorLines().size(), afterStartUp + 1);
}

// The row names show the meaning of backEnd: 0, 1 and 2. The expected DbFolder gets a trailing
// backslash when the folder has none and stays empty when the folder is empty. The
// "<root>/nothing" row shows the backslash is added even though velmo.mdb is absent. Every row
// that names a box expects the start-up to fail.
void TestQuentorShell::backEnd_data()
{
    QTest::addColumn<int>("backEnd");
    QTest::addColumn<QString>("folder"); // "Папка0": <station> is a folder with velmo.mdb
    QTest::addColumn<QString>("oneC");   // how 1C 8 behaves
    QTest::addColumn<QString>("box");    // empty: none
    QTest::addColumn<QString>("dbFolder");

    QTest::newRow("no back end") << 2 << "<station>" << "" << "" << "";
    QTest::newRow("database") << 1 << "<station>" << "" << "" << "<station>\\";
    QTest::newRow("database, folder ending in a backslash") << 1 << "<station>\\" << "" << "" << "<station>\\";
    QTest::newRow("database, no folder") << 1 << "" << "" << kNoDatabase << "";
    QTest::newRow("database, folder without velmo.mdb") << 1 << "<root>/nothing" << "" << kNoDatabase
                                                        << "<root>/nothing\\";
    QTest::newRow("1C 8") << 0 << "" << "connects" << "" << "";
    QTest::newRow("1C 8, Connect raises") << 0 << "" << "raises" << kNoOneC << "";
    QTest::newRow("1C 8, Connect returns nothing") << 0 << "" << "empty" << kNoOneC << "";
    QTest::newRow("1C 8, wrong password") << 0 << "" << "wrong password" << kNoOneC << "";
    QTest::newRow("1C 8 not registered") << 0 << "" << "missing" << kNoOneC << "";
}

void TestQuentorShell::backEnd()
{
    QFETCH(int, backEnd);
    QFETCH(QString, folder);
    QFETCH(QString, oneC);
    QFETCH(QString, box);
    QFETCH(QString, dbFolder);

    const QString station = w->station(QStringLiteral("st0"));
    // Replaces the placeholders in the data rows with this run's real paths. text is taken by
    // value, so replace changes only a copy.
    const auto place = [&](QString text) {
        return text.replace(QStringLiteral("<station>"), station).replace(QStringLiteral("<root>"), w->env.root());
    };
    w->set(QStringLiteral("1С"), backEnd);
    w->set(QStringLiteral("Папка0"), place(folder));
    // An infobase with one user is made for every row, even the database and no-back-end rows.
    // Only the password written to pas differs, and it is wrong only in the "wrong password" row.
    const QString infobase = w->env.makeFolder(QStringLiteral("ib"));
    auto ib = onec::Infobase::create(infobase, onec::Configuration::Trade8);
    ib.addUser(QStringLiteral("velmo"), QStringLiteral("secret"));
    w->set(QStringLiteral("1Cdb"), infobase);
    w->set(QStringLiteral("pas"), oneC == QLatin1String("wrong password") ? QStringLiteral("guess") : QStringLiteral("secret"));
    if (oneC == QLatin1String("raises"))
        onec::setConnectRaises(true);
    if (oneC == QLatin1String("empty"))
        onec::setConnectReturnsEmpty(true);
    if (oneC == QLatin1String("missing"))
        ole::unregisterServer(QStringLiteral("V82.Application"));
    // Cleared here so that the visible=False check below sees only calls made by this start-up.
    onec::clearCallLog();

    auto form = w->form();
    QSignalSpy closed(form.get(), &TForm1::closed);
    // Runs the start-up synchronously. Timer1 must be inactive afterwards whatever the outcome, so
    // the start-up runs only once.
    form->Timer1Timer();

    // A row fails exactly when it expects a box.
    const bool fails = !box.isEmpty();
    QVERIFY(!form->Timer1->isActive());
    QCOMPARE(w->boxTexts(), box.isEmpty() ? QStringList() : QStringList{box});
    if (fails) {
        QCOMPARE(w->env.messageBoxes().first().caption, QStringLiteral("Velmo"));
        QCOMPARE(w->env.messageBoxes().first().flags, mb::OK | mb::ICONINFORMATION);
        QCOMPARE(w->env.messageBoxes().first().owner, form.get());
    }
    QCOMPARE(w->dialogs.size(), fails ? 1 : 0);
    QCOMPARE(closed.size(), fails ? 1 : 0);
    // Box, settings dialog, close: the monitor tells the order.
    const QStringList expected = fails ? QStringList{"15.03.2024 09:05:07 stop", "15.03.2024 09:05:07 edit settings", kStart}
                                       : QStringList{kStart};
    QCOMPARE(form->monitorLines(), expected);
    // After a failed start-up the form no longer listens for requests.
    QCOMPARE(form->listening(), !fails);
    QCOMPARE(form->DbFolder, place(dbFolder));
    // Only the database back end uses Connection, and only a successful start-up leaves it
    // connected.
    QCOMPARE(form->Connection.connected(), backEnd == 1 && !fails);
    if (oneC == QLatin1String("connects")) {
        QVERIFY(form->V1C.isObject());
        QVERIFY(onec::callLog().contains(QStringLiteral("visible=False")));
    }
    if (oneC == QLatin1String("missing"))
        QVERIFY(form->V1C.isEmpty());
    // Whatever happened: the pause, then ready.
    QCOMPARE(w->env.sleeps(), QList<int>{1500});
    QCOMPARE(form->trayHint(), QStringLiteral("Velmo Server Terminal"));
    // Image 1 marks the finished start-up. The hint is back to the plain title in every row,
    // including failures.
    QCOMPARE(form->trayImage(), 1);
}

// While connecting, the hint is the title, a CR, and a text naming the back end. Back end 2 shows
// only the title.
void TestQuentorShell::hintWhileConnecting_data()
{
    QTest::addColumn<int>("backEnd");
    QTest::addColumn<QString>("hint");
    QTest::newRow("1C 8") << 0 << QStringLiteral("Velmo Server Terminal\rподключение к 1С...");
    QTest::newRow("database") << 1 << QStringLiteral("Velmo Server Terminal\rподключение к Velmo Dovlen...");
    QTest::newRow("none") << 2 << QStringLiteral("Velmo Server Terminal");
}

void TestQuentorShell::hintWhileConnecting()
{
    QFETCH(int, backEnd);
    QFETCH(QString, hint);
    w->set(QStringLiteral("1С"), backEnd);
    w->set(QStringLiteral("Папка0"), w->station(QStringLiteral("st0")));
    const QString infobase = w->env.makeFolder(QStringLiteral("ib"));
    onec::Infobase::create(infobase, onec::Configuration::Trade8);
    w->set(QStringLiteral("1Cdb"), infobase);
    auto form = w->form();
    QString duringPause;
    int imageDuringPause = -1;
    // The sleep hook fires during the 1500 ms pause, which is where the test can read the tray
    // state in the middle of the start-up.
    w->env.onSleep([&](int) {
        duringPause = form->trayHint();
        imageDuringPause = form->trayImage();
    });
    form->Timer1Timer();
    QCOMPARE(duringPause, hint);
    // The image stays 0 through the pause and changes to 1 only afterwards, as backEnd checks.
    QCOMPARE(imageDuringPause, 0);
    QCOMPARE(form->trayHint(), QStringLiteral("Velmo Server Terminal"));
}

void TestQuentorShell::settingsDialog()
{
    w->set(QStringLiteral("1С"), 2);
    auto form = w->started();
    bool enabledInside = true;
    // Runs while the settings dialog is open.
    w->insideDialog = [&] {
        // N1 is disabled while the dialog is open, which is why the double click below leaves
        // dialogs at 1.
        enabledInside = form->N1->isEnabled();
        // A double click on the icon while the dialog is open opens no second one.
        form->CoolTrayIcon1->doubleClick();
        // Switching logging off inside the dialog tests that LogOn is read again when the dialog
        // closes.
        w->set(QStringLiteral("log"), 0);
    };
    form->N1->trigger();
    QCOMPARE(w->dialogs.size(), 1);
    QVERIFY(!enabledInside);
    QVERIFY(form->N1->isEnabled());
    QVERIFY(!form->LogOn); // takes effect at once
    // Opening the dialog puts "edit settings" at the top of the newest-first monitor.
    QCOMPARE(form->monitorLines().first(), QStringLiteral("15.03.2024 09:05:07 edit settings"));

    // A double click runs the default item.
    w->insideDialog = {};
    form->CoolTrayIcon1->doubleClick();
    QCOMPARE(w->dialogs.size(), 2);
}

// N3 shows the form itself as the monitor window. Escape in Memo1 hides it, and other keys leave
// it shown.
void TestQuentorShell::monitorWindow()
{
    w->set(QStringLiteral("1С"), 2);
    auto form = w->started();
    form->N3->trigger();
    QVERIFY(form->isVisible());
    QTest::keyClick(form->Memo1, Qt::Key_A);
    QVERIFY(form->isVisible());
    QTest::keyClick(form->Memo1, Qt::Key_Escape);
    QVERIFY(form->isHidden());
    // Hiding changes nothing else.
    QVERIFY(form->listening());
    QCOMPARE(form->monitorLines(), QStringList{kStart});
}

void TestQuentorShell::closing_data()
{
    QTest::addColumn<bool>("logOn");
    QTest::newRow("log on: saved") << true;
    QTest::newRow("log off: never written") << false;
}

// With logging on, closing overwrites the log with the whole monitor, newest first, in
// Windows-1251 with CR LF after every line. That monitor already contains the old file's line,
// loaded at creation. With logging off the file stays byte for byte as it was, even though "stop"
// is still added to the monitor.
void TestQuentorShell::closing()
{
    QFETCH(bool, logOn);
    w->set(QStringLiteral("1С"), 2);
    w->set(QStringLiteral("log"), logOn ? 1 : 0);
    const QByteArray before = cp1251::encode(QStringLiteral("14.03.2024 18:00:00 заказ №5\r\n"));
    {
        QFile f(QuentorWorld::logFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    auto form = w->started();
    QSignalSpy closed(form.get(), &TForm1::closed);
    form->N2->trigger();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!form->listening());
    const QStringList monitor = form->monitorLines();
    QCOMPARE(monitor.first(), QStringLiteral("15.03.2024 09:05:07 stop"));

    QFile f(QuentorWorld::logFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    if (logOn)
        QCOMPARE(after, cp1251::encode(monitor.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    else
        QCOMPARE(after, before);
}

// Holding UDP port 1245 on all IPv4 addresses makes the TForm1 constructor throw Error carrying
// the socket's message. Once the block ends and other is destroyed, the port is free and a new
// form listens.
void TestQuentorShell::requestPortTaken()
{
    {
        QUdpSocket other;
        QVERIFY(other.bind(QHostAddress::AnyIPv4, 1245));
        try {
            TForm1 form;
            QFAIL("the form was created on a taken port");
        } catch (const Error &e) {
            QCOMPARE(e.message(), QStringLiteral("Could not bind socket. Address and port are already in use."));
        }
    }
    TForm1 form; // the port is free again
    QVERIFY(form.listening());
}

void TestQuentorShell::logBesideProgramWhateverCurrentFolder()
{
    w->set(QStringLiteral("1С"), 2);
    const QString previous = QDir::currentPath();
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    {
        auto form = w->started();
        // Closing with logging at its default saves the log, and the form is destroyed when the
        // block ends.
        form->N2Click();
    }
    // Restored before elsewhere is removed at the end of the function, so the process is not left
    // in a deleted folder.
    QDir::setCurrent(previous);
    // The log goes beside the executable under the test program's name, whatever the current
    // folder is.
    QVERIFY(QFile::exists(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tst_quentorshell.log"))));
    QVERIFY(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
    QCOMPARE(QuentorWorld::logLines().first(), QStringLiteral("15.03.2024 09:05:07 stop"));
}

void TestQuentorShell::logInAnyLetterCase_data()
{
    QTest::addColumn<bool>("upper"); // else the first letter only
    QTest::newRow("upper case") << true;
    QTest::newRow("capital first") << false;
}

// A log kept from Windows (QUENTOR.LOG) is the log: loaded at start, written
// back under its own name, and no second one made beside it.
void TestQuentorShell::logInAnyLetterCase()
{
    QFETCH(bool, upper);
    w->set(QStringLiteral("1С"), 2);
    const QString ours = QuentorWorld::logFile();
    const QFileInfo info(ours);
    // Either all upper case, or a capital first letter with the rest lower. Both differ from the
    // fixture's name only in letter case.
    const QString name = upper ? info.fileName().toUpper() : info.fileName().left(1).toUpper() + info.fileName().mid(1).toLower();
    QVERIFY(name != info.fileName());
    // theirs sits in the same folder as ours, so on a case-sensitive file system the two could
    // exist side by side.
    const QString theirs = info.path() + QLatin1Char('/') + name;
    writeBytes(theirs, cp1251::encode(QStringLiteral("14.03.2024 18:00:00 stop\r\n")));

    {
        auto form = w->started();
        QCOMPARE(form->monitorLines(), (QStringList{kStart, QStringLiteral("14.03.2024 18:00:00 stop")}));
        form->SaveLog();
    }
    // The form wrote back to theirs and never created a file under the fixture's own spelling.
    QVERIFY(!QFile::exists(ours));
    QVERIFY(cp1251::decode(readBytes(theirs)).startsWith(kStart + QStringLiteral("\r\n")));
    // A true result also proves that theirs still existed after the save.
    QVERIFY(QFile::remove(theirs));
}

// Two refused folder forms: a drive-letter path, and a share path whose velmo.mdb is a symbolic
// link pointing outside the share.
void TestQuentorShell::refusedFolderInTheMonitor_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("named");
    QTest::newRow("drive letter") << "C:\\kassa" << "Путь «C:\\kassa\\velmo.mdb» с буквой диска здесь не поддерживается.";
    QTest::newRow("database linked out of the share")
        << "\\\\kassa1\\velmo" << "Путь «\\\\kassa1\\velmo\\velmo.mdb» ведёт по ссылке за пределы общей папки.";
}

// The start-up's box is the system's; the monitor says which path was refused.
void TestQuentorShell::refusedFolderInTheMonitor()
{
    QFETCH(QString, folder);
    QFETCH(QString, named);
    // velmo.mdb in the unc/kassa1/velmo folder is a symbolic link to the outside station's
    // database, which is what the second row's refusal names.
    const QString outside = w->station(QStringLiteral("outside"));
    const QString share = w->env.makeFolder(QStringLiteral("unc/kassa1/velmo"));
    QVERIFY(QFile::link(outside + QStringLiteral("/velmo.mdb"), share + QStringLiteral("/velmo.mdb")));
    w->set(QStringLiteral("1С"), 1);
    w->set(QStringLiteral("Папка0"), folder);
    auto form = w->form();
    form->Timer1Timer();
    // The box shows only the general database failure text. The specific refused path appears only
    // in the monitor, after the timestamp.
    QCOMPARE(w->boxTexts(), QStringList{kNoDatabase});
    QVERIFY(form->monitorLines().contains(QStringLiteral("15.03.2024 09:05:07 ") + named));
}

// Builds the application object and runs every slot in declaration order, with init and cleanup
// around each one.
QTEST_MAIN(TestQuentorShell)
#include "tst_quentorshell.moc"
