/*
 * Starts the form straight into the tray with formInTray, then drives it by calling Timer1Timer,
 * menu actions and trayCallback directly. The checks cover the upload schedule, the pick-up of
 * *.1c files, the settings dialog, the busy rule, the tray icon and tip, and dravenso.log. The
 * schedule is read through UploadTicks: after a timed upload or a distribution it stands at 1,
 * while start-up and the restart reset it to 0 outside a tick, and uploadTicks relies on that
 * difference. While an OperationScope lives, the form counts as running an operation, which the
 * busy tests use.
 */
#include "ShellWorld.h"

#include "CodePage.h"
#include "ErrorBox.h"
#include "Seams.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Runs ticks and gives the ticks (from 1) that ran a timed upload: those
// after which the count stood at 1 again.
QList<int> uploadTicks(TForm1 &form, int ticks, int from = 1)
{
    // The before != 0 test skips the first tick after a reset, where the count goes from 0 to 1
    // with no upload. At priority 2 the count runs 1 to 4 over ticks 1 to 4 and tick 5 brings it
    // back to 1, so 5 is recorded.
    QList<int> uploads;
    // from only numbers the ticks, so a second call can go on where the first one stopped.
    for (int t = from; t < from + ticks; ++t) {
        const int before = form.UploadTicks;
        form.Timer1Timer();
        if (form.UploadTicks == 1 && before != 0)
            uploads << t;
    }
    return uploads;
}

void touch(const QString &path)
{
    // Creates or overwrites the file with one short line; the content itself is never checked.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("Все\r\n");
}

} // namespace

class TrayShellTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void schedule_data();
    void schedule();
    void priorityChangedMidCount_data();
    void priorityChangedMidCount();
    void stopAndStart();
    void autoFile_data();
    void autoFile();
    void autoFileWhenGoodsTmpWaits();

    void settingsItem_data();
    void settingsItem();
    void settingsItemFollowsTheConfiguration();
    void settingsItemInsideAnOperation();
    void oneSettingsDialogAtATime();
    void busyRule();

    void trayCallback_data();
    void trayCallback();
    void trayHelpersBeforeAndAfterTheIcon();

    void exitRemovesTheIconBeforeTheLastLine();
    void log_data();
    void log();
    void logThatCannotBeWritten();
    void closeWhenTheLogCannotBeWritten();
};

void TrayShellTest::initTestCase()
{
    requireIsolatedNetwork();
}

void TrayShellTest::cleanup()
{
    errorbox::clearShown();
}

void TrayShellTest::schedule_data()
{
    QTest::addColumn<QString>("priority"); // empty: not set
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QList<int>>("uploads");
    // Start-up resets the count outside a tick, so the first timed upload
    // comes on the (period + 1)-th tick, then one every period.
    QTest::newRow("default 1: every 16") << QString() << 50 << QList<int>{17, 33, 49};
    // Priority 0 waits 32 ticks, so within 70 ticks uploads come on ticks 33 and 65.
    QTest::newRow("0: every 32") << QStringLiteral("0") << 70 << QList<int>{33, 65};
    QTest::newRow("1") << QStringLiteral("1") << 34 << QList<int>{17, 33};
    QTest::newRow("2: every 4") << QStringLiteral("2") << 14 << QList<int>{5, 9, 13};
    QTest::newRow("3: none") << QStringLiteral("3") << 40 << QList<int>{};
    QTest::newRow("-1: none") << QStringLiteral("-1") << 40 << QList<int>{};
    // Text that is no number reads as 1, giving the first upload on tick 17 of 20.
    QTest::newRow("no number: as 1") << QStringLiteral("часто") << 20 << QList<int>{17};
}

void TrayShellTest::schedule()
{
    QFETCH(QString, priority);
    QFETCH(int, ticks);
    QFETCH(QList<int>, uploads);
    ShellWorld w;
    w.configure(0);
    if (!priority.isEmpty())
        w.set(QStringLiteral("Приоритет"), priority);
    auto form = w.formInTray();
    QCOMPARE(uploadTicks(*form, ticks), uploads);
    if (uploads.isEmpty())
        QCOMPARE(form->UploadTicks, ticks); // the count keeps growing
    QVERIFY(form->schedulerOn());
}

void TrayShellTest::priorityChangedMidCount_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("ticksBefore");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("ticksAfter");
    QTest::addColumn<QList<int>>("uploads");
    // 0 -> 2 at count 20: the count is past 4 and never equals it again.
    QTest::newRow("0 to 2 at 20") << 0 << 20 << 2 << 60 << QList<int>{};
    // 2 -> 0 at count 3: the upload comes when the count reaches 32.
    QTest::newRow("2 to 0 at 3") << 2 << 3 << 0 << 40 << QList<int>{33};
    // Ticks 3 and 4 bring the count to 4, tick 5 uploads, and tick 9 uploads again.
    QTest::newRow("1 to 2 at 2") << 1 << 2 << 2 << 8 << QList<int>{5, 9};
}

void TrayShellTest::priorityChangedMidCount()
{
    QFETCH(int, before);
    QFETCH(int, ticksBefore);
    QFETCH(int, after);
    QFETCH(int, ticksAfter);
    QFETCH(QList<int>, uploads);
    ShellWorld w;
    w.configure(0);
    w.set(QStringLiteral("Приоритет"), before);
    auto form = w.formInTray();
    // In every row the count is still below its first period when the priority changes, so no
    // upload comes before the change.
    QCOMPARE(uploadTicks(*form, ticksBefore), QList<int>{});
    w.set(QStringLiteral("Приоритет"), after);
    // The second run numbers its ticks from ticksBefore + 1, so the expected uploads are counted
    // from the start.
    QCOMPARE(uploadTicks(*form, ticksAfter, ticksBefore + 1), uploads);
}

void TrayShellTest::stopAndStart()
{
    ShellWorld w;
    w.configure(0);
    auto form = w.formInTray();
    uploadTicks(*form, 10);
    QCOMPARE(form->UploadTicks, 10);

    form->N3->trigger();
    QCOMPARE(form->stopItemCaption(), QStringLiteral("Запустить"));
    QVERIFY(!form->schedulerOn());
    QCOMPARE(form->UploadTicks, 0);
    QCOMPARE(trayState(form.get()).icon, QStringLiteral("ZICON2") + form->IconSuffix);

    form->N3->trigger();
    QCOMPARE(form->stopItemCaption(), QStringLiteral("Остановить"));
    QVERIFY(form->schedulerOn());
    QCOMPARE(form->UploadTicks, 0);
    QCOMPARE(trayState(form.get()).icon, QStringLiteral("ZICON") + form->IconSuffix);
    // Restarted outside a tick: the next upload is on the 17th tick.
    QCOMPARE(uploadTicks(*form, 17), QList<int>{17});
}

void TrayShellTest::autoFile_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("left"); // after one tick, goods.tmp aside
    QTest::addColumn<bool>("distributed");
    // The first *.1c file in case-insensitive name order is taken, "A.1c" before "b.1c".
    QTest::newRow("first by name, ignoring case") << true << QStringList{QStringLiteral("b.1c"), QStringLiteral("A.1c")}
                                                  << QStringList{QStringLiteral("b.1c")} << true;
    QTest::newRow("upper-case extension") << true << QStringList{QStringLiteral("B.1C"), QStringLiteral("c.1c")}
                                          << QStringList{QStringLiteral("c.1c")} << true;
    QTest::newRow("no *.1c file") << true << QStringList{QStringLiteral("goods.txt")} << QStringList{QStringLiteral("goods.txt")}
                                  << false;
    // The listing below includes hidden files, so this row can see .x.1c left in place.
    QTest::newRow("hidden file ignored") << true << QStringList{QStringLiteral(".x.1c")} << QStringList{QStringLiteral(".x.1c")}
                                         << false;
    QTest::newRow("off: untouched") << false << QStringList{QStringLiteral("b.1c"), QStringLiteral("A.1c")}
                                    << QStringList{QStringLiteral("A.1c"), QStringLiteral("b.1c")} << false;
}

void TrayShellTest::autoFile()
{
    QFETCH(bool, on);
    QFETCH(QStringList, files);
    QFETCH(QStringList, left);
    QFETCH(bool, distributed);
    ShellWorld w;
    w.configure(0);
    w.set(QStringLiteral("АвтоФайл"), on ? 1 : 0);
    w.set(QStringLiteral("log"), 1);
    auto form = w.formInTray();
    // Five ticks first; with the default period of 16 no timed upload can come in the two ticks
    // below, so the count ends at 5 + 2 = 7 when nothing is distributed.
    uploadTicks(*form, 5);
    for (const QString &f : files)
        touch(w.work + f);

    form->Timer1Timer(); // seen: a file is taken at the tick that finds it unchanged
    form->Timer1Timer();
    // Listed by name ignoring case, the same order as the expected lists; the log is dropped since
    // logging is on.
    QStringList now = QDir(w.work).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    now.removeAll(QStringLiteral("dravenso.log"));
    QCOMPARE(now, left); // the moved file was distributed and goods.tmp deleted
    // A distribution restarts the count inside the tick: it stands at 1.
    QCOMPARE(form->UploadTicks, distributed ? 1 : 7);
    // The log names goods.tmp only when a distribution ran.
    QCOMPARE(w.logText().contains(QStringLiteral("goods.tmp")), distributed);
}

void TrayShellTest::autoFileWhenGoodsTmpWaits()
{
    // The move does not replace a waiting goods.tmp; the distribution runs
    // with what goods.tmp holds, and the *.1c file waits for a later tick.
    ShellWorld w;
    w.configure(0);
    auto form = w.formInTray();
    uploadTicks(*form, 3);
    w.set(QStringLiteral("АвтоФайл"), 1);
    touch(w.work + QStringLiteral("a.1c"));
    touch(w.work + QStringLiteral("goods.tmp"));
    form->Timer1Timer();
    form->Timer1Timer();
    // A count of 1 shows a distribution ran with the waiting goods.tmp, and a.1c is still there
    // for a later tick.
    QCOMPARE(form->UploadTicks, 1);
    QVERIFY(QFile::exists(w.work + QStringLiteral("a.1c")));
    QVERIFY(!QFile::exists(w.work + QStringLiteral("goods.tmp")));
}

void TrayShellTest::settingsItem_data()
{
    QTest::addColumn<bool>("stoppedFirst");
    QTest::newRow("running stays running") << false;
    QTest::newRow("stopped stays stopped") << true;
}

void TrayShellTest::settingsItem()
{
    QFETCH(bool, stoppedFirst);
    ShellWorld w;
    w.configure(0);
    auto form = w.formInTray();
    if (stoppedFirst)
        form->N3Click();
    // Both start true, so the checks fail if the callback never runs.
    bool timerDuring = true, stopItemDuring = true;
    // Records the scheduler and the stop item's state while the dialog is open.
    w.dialog = [&](QDialog &) {
        timerDuring = form->schedulerOn();
        stopItemDuring = form->stopItemEnabled();
        return true;
    };
    form->N1->trigger();
    QCOMPARE(w.dialogsShown, 1);
    QVERIFY(!timerDuring);
    QVERIFY(!stopItemDuring);
    // After the dialog the stop item is enabled again in both rows, and the scheduler is back to
    // what it was before.
    QVERIFY(form->stopItemEnabled());
    QCOMPARE(form->schedulerOn(), !stoppedFirst);
    QCOMPARE(form->stopItemCaption(), stoppedFirst ? QStringLiteral("Запустить") : QStringLiteral("Остановить"));
}

void TrayShellTest::settingsItemFollowsTheConfiguration()
{
    ShellWorld w;
    w.configure(0);
    auto form = w.formInTray();
    w.dialog = [](QDialog &d) {
        auto *choice = d.findChild<QComboBox *>(QStringLiteral("1С"));
        // findData(3) picks the entry whose data is setting value 3; after acceptance the captions
        // change at once and the value is stored.
        choice->setCurrentIndex(choice->findData(3));
        return true;
    };
    form->N1Click();
    QCOMPARE(form->Label3->text(), QStringLiteral("1С-Аналит: Аптека"));
    QCOMPARE(w.reg.readInteger(QStringLiteral("Server"), QStringLiteral("1С"), 0), 3);
}

void TrayShellTest::settingsItemInsideAnOperation()
{
    // An operation switched the scheduler off and the stop item off and is
    // processing messages when the settings item runs.
    ShellWorld w;
    w.configure(0);
    auto form = w.formInTray();
    // Held to the end of the test, so the operation is still running when the settings item runs.
    OperationScope operation(*form);
    form->Timer1->stop();
    form->N3->setEnabled(false);
    // Accepted, yet the scheduler and the stop item stay as the operation left them.
    w.dialog = [](QDialog &) { return true; };
    form->N1Click();
    QCOMPARE(w.dialogsShown, 1);
    QVERIFY(!form->schedulerOn());
    QVERIFY(!form->stopItemEnabled());
}

void TrayShellTest::oneSettingsDialogAtATime()
{
    ShellWorld w;
    w.configure(0);
    auto form = w.formInTray();
    bool timerAfterNested = true;
    // The nested double click queues a dialog request that processEvents runs while this dialog is
    // open; dialogsShown staying at 1 shows no second dialog opened.
    w.dialog = [&](QDialog &) {
        // A double click on the icon while the dialog is open; its loop runs.
        form->trayCallback(WM_USER, WM_LBUTTONDBLCLK);
        QCoreApplication::processEvents();
        timerAfterNested = form->schedulerOn();
        return false;
    };
    form->N1Click();
    QCOMPARE(w.dialogsShown, 1);
    QVERIFY(!timerAfterNested);
    QVERIFY(form->schedulerOn());
}

void TrayShellTest::busyRule()
{
    // While an operation runs, neither a tick nor "Обновить" nor "Удалить"
    // nor the stop switch starts anything.
    ShellWorld w;
    w.configure(0);
    w.set(QStringLiteral("АвтоФайл"), 1);
    auto form = w.formInTray();
    // Four ticks, so the count is 4 before the busy part and must still be 4 inside it.
    uploadTicks(*form, 4);
    touch(w.work + QStringLiteral("a.1c"));
    {
        OperationScope operation(*form);
        form->Timer1Timer();
        form->UpdSprKKM->trigger();
        form->N6->trigger();
        form->N3->trigger();
        QCOMPARE(form->UploadTicks, 4);
        QVERIFY(QFile::exists(w.work + QStringLiteral("a.1c")));
        QVERIFY(!form->isVisible());
        QVERIFY(w.env.messageBoxes().isEmpty()); // the deletion's question
        QCOMPARE(form->stopItemCaption(), QStringLiteral("Остановить"));
    }
    // Once the scope ends, the same trigger asks its question, so the earlier trigger was held
    // back only by the operation.
    form->N6->trigger();
    QCOMPARE(w.env.messageBoxes().size(), 1);
    QCOMPARE(w.env.messageBoxes().first().text, QStringLiteral("Удалить содержимое справочников ККМ?"));
}

void TrayShellTest::trayCallback_data()
{
    // message is the tray callback message and mouse the mouse event code.
    QTest::addColumn<quint32>("message");
    QTest::addColumn<quint32>("mouse");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<bool>("menu");
    QTest::newRow("double click: settings") << WM_USER << WM_LBUTTONDBLCLK << 1 << false;
    QTest::newRow("right button: menu") << WM_USER << WM_RBUTTONDOWN << 0 << true;
    QTest::newRow("mouse move: nothing") << WM_USER << quint32(512) << 0 << false;
    QTest::newRow("left button up: nothing") << WM_USER << quint32(514) << 0 << false;
    // A message other than WM_USER is ignored even with a double click.
    QTest::newRow("another message") << WM_USER + 1 << WM_LBUTTONDBLCLK << 0 << false;
}

void TrayShellTest::trayCallback()
{
    QFETCH(quint32, message);
    QFETCH(quint32, mouse);
    QFETCH(int, dialogs);
    QFETCH(bool, menu);
    ShellWorld w;
    w.configure(0);
    auto form = w.formInTray();
    form->trayCallback(message, mouse);
    // The dialog opens after the tray's event, never inside it.
    QCOMPARE(w.dialogsShown, 0);
    if (dialogs)
        QTRY_COMPARE(w.dialogsShown, dialogs);
    else
        QVERIFY(!QTest::qWaitFor([&] { return w.dialogsShown > 0; }, 50));
    if (menu)
        QTRY_VERIFY(form->PopupMenu1->isVisible());
    else
        QVERIFY(!form->PopupMenu1->isVisible());
    form->PopupMenu1->close();
    // The menu's default action is N1 in every row.
    QCOMPARE(form->PopupMenu1->defaultAction(), form->N1);
}

void TrayShellTest::trayHelpersBeforeAndAfterTheIcon()
{
    ShellWorld w;
    w.configure(0);
    auto form = w.makeForm();
    // Before start-up adds the icon the record only remembers.
    form->SetTrayTip(TForm1::kDistributionTip);
    QVERIFY(!trayState(form.get()).present);
    // The tip is the fixed caption, a space, a CR and the bracketed text.
    QCOMPARE(form->TrayData.tip(), QStringLiteral("Velmo Server 1C \r[загрузка в ККМ...]"));
    form->StartTimer();
    form->SetTrayIcon(QStringLiteral("ZICON1"));
    form->SetTrayTip(TForm1::kExchangeTip);
    QCOMPARE(trayState(form.get()).icon, QStringLiteral("ZICON1") + form->IconSuffix);
    QCOMPARE(trayState(form.get()).tip, QStringLiteral("Velmo Server 1C \r[обмен с ККМ...]"));
    // "Velmo Server 1C \r" fills the first 17 bytes. Of the next 47, the bracketed text takes one
    // CP1251 byte per character (16 here) and the other 31 must be zero, so nothing of the longer
    // tip set before start-up remains.
    QCOMPARE(QByteArray(form->TrayData.szTip + 17, 47).count('\0'), 47 - cp1251::encode(QStringLiteral("[обмен с ККМ...]")).size());
}

void TrayShellTest::exitRemovesTheIconBeforeTheLastLine()
{
    ShellWorld w;
    w.configure(0);
    w.set(QStringLiteral("log"), 1);
    auto form = w.formInTray();
    QList<bool> iconAtLogLine;
    TForm1 *f = form.get();
    // The hook runs each time a timestamp is taken and records whether the icon was there; a
    // single false entry means exit took one timestamp, after the icon was gone.
    seams::setClock([&iconAtLogLine, f] {
        iconAtLogLine << trayState(f).present;
        return QDateTime(QDate(2024, 3, 5), QTime(18, 0));
    });
    QSignalSpy closed(form.get(), &TForm1::formClosed);
    form->N4->trigger();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(iconAtLogLine, QList<bool>{false});
    QVERIFY(!form->schedulerOn());
    QVERIFY(w.logText().endsWith(QStringLiteral("05.03.2024 18:00:00  Завершение работы сервера 1С\r\n")));
}

void TrayShellTest::log_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("written");
    // A missing log setting means off.
    QTest::newRow("missing: off") << QString() << false;
    QTest::newRow("0: off") << QStringLiteral("0") << false;
    QTest::newRow("1: on") << QStringLiteral("1") << true;
    QTest::newRow("any non-zero: on") << QStringLiteral("7") << true;
}

void TrayShellTest::log()
{
    QFETCH(QString, log);
    QFETCH(bool, written);
    ShellWorld w;
    w.configure(0);
    if (!log.isEmpty())
        w.set(QStringLiteral("log"), log);
    // A fixed time, so the exact bytes can be compared.
    w.env.setNow(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)));
    {
        // The form lives only inside this block and is gone before the file is read.
        auto form = w.formInTray();
        form->Logs(QStringLiteral("Ошибка сохранение продажи в 1С00001"));
        form->N4Click();
    }
    const QString path = w.work + QStringLiteral("dravenso.log");
    QCOMPARE(QFile::exists(path), written);
    if (!written) {
        // When off, the work folder stays empty: the file is never created.
        QVERIFY(QDir(w.work).isEmpty()); // nothing touched
        return;
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // CP1251 bytes with CR LF; the start-up and closing lines frame the line written by Logs.
    const QByteArray expected = cp1251::encode(QStringLiteral("31.12.2024 23:59:58  Загрузка сервера 1С\r\n"
                                                              "31.12.2024 23:59:58  Ошибка сохранение продажи в 1С00001\r\n"
                                                              "31.12.2024 23:59:58  Завершение работы сервера 1С\r\n"));
    QCOMPARE(bytes, expected);
}

void TrayShellTest::logThatCannotBeWritten()
{
    ShellWorld w;
    w.configure(0);
    w.set(QStringLiteral("log"), 1);
    auto form = w.formInTray();
    form->WorkDir = w.env.root() + QStringLiteral("/gone/");
    // Logs raises Error when the folder no longer exists.
    QVERIFY_THROWS_EXCEPTION(Error, form->Logs(QStringLiteral("line")));
    // A name taken by a folder cannot be opened for appending.
    form->WorkDir = w.work;
    QVERIFY(QFile::remove(w.work + QStringLiteral("dravenso.log")));
    QVERIFY(QDir(w.work).mkdir(QStringLiteral("dravenso.log")));
    QVERIFY_THROWS_EXCEPTION(Error, form->Logs(QStringLiteral("line")));
}

void TrayShellTest::closeWhenTheLogCannotBeWritten()
{
    ShellWorld w;
    w.configure(0);
    w.set(QStringLiteral("log"), 1);
    auto form = w.formInTray();
    form->WorkDir = w.env.root() + QStringLiteral("/gone/");
    QSignalSpy closed(form.get(), &TForm1::formClosed);
    // Even with the log failing, the close runs to the end: one error box, formClosed emitted and
    // the icon removed.
    form->N4Click();
    // The error shows, and the program ends all the same.
    QCOMPARE(closed.count(), 1);
    QCOMPARE(errorbox::shown().size(), 1);
    QVERIFY(!trayState(form.get()).present);
}

QTEST_MAIN(TrayShellTest)

#include "tst_trayshell.moc"
