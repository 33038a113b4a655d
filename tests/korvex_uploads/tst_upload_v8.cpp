// The 1C 8 upload: SaveKL per line, marks on result 0, the register rule,
// the log lines with the running total, and its failures.
#include "UploadWorld.h"

#include "CodePage.h"
#include "Regional.h"

#include <QFile>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// kDay is the date the expected SaveKL arguments and log lines spell as 15.03.2010; kNextDay gives
// the 16.03.2010 line in the running-total test.
const QDate kDay(2010, 3, 15);
const QDate kNextDay(2010, 3, 16);
// Fifty-one dashes, the separator line the log gets after each total, as the running-total test
// expects it.
const QString kDashes(51, QLatin1Char('-'));

} // namespace

class TestUploadV8 : public QObject {
    Q_OBJECT
private slots:
    void callsAndArguments();
    void closeInsideTheUpload();
    void resultRules_data();
    void resultRules();
    void marksOnlyLinesTakenOver();
    void markWaitsForTheCashiersLock_data();
    void markWaitsForTheCashiersLock();
    void registerRule_data();
    void registerRule();
    void logLineFormat_data();
    void logLineFormat();
    void logStampInRegionalFormats_data();
    void logStampInRegionalFormats();
    void runningTotalAcrossDatesAndRegisters();
    void dateOfOtherRegistersOnlyLogsNothing();

private:
    // Removes dravenso.log from the work folder, so that logMessages() afterwards holds only what
    // the upload under test wrote.
    static void clearLog(UploadWorld &w) { QFile::remove(w.workDir + QStringLiteral("dravenso.log")); }
};

void TestUploadV8::closeInsideTheUpload()
{
    // A close in the message-loop call after the first line's SaveKL: that
    // line is in 1C and marked, the next one is never sent.
    UploadWorld w(4);
    w.addStation(0, QStringLiteral("00003"));
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 10.5, 2, 10, QStringLiteral("00003")),
                   UploadWorld::line(kDay, QStringLiteral("7"), 3, 1, 0, QStringLiteral("00003"))});
    w.form->Timer1->start();

    // A zero-interval timer fires on every pass of the message loop the upload yields to. The
    // calls++ == 0 guard makes the close happen once, although the SaveKL count stays at 1 on
    // later passes.
    int calls = 0;
    QTimer loop;
    loop.setInterval(0);
    connect(&loop, &QTimer::timeout, w.form.get(), [&] {
        if (onec::callNames().count(QStringLiteral("SaveKL")) == 1 && calls++ == 0)
            w.form->close();
    });
    loop.start();
    w.upload();

    QVERIFY(w.form->FormClosed);
    // One saved line in the infobase shows the second SaveKL never ran after the close.
    QCOMPARE(onec::Infobase::open(w.infobaseDir).savedLines().size(), 1);
    QCOMPARE(w.marked(0), QList<qint64>{1});
    QVERIFY(!w.form->schedulerOn());
}

void TestUploadV8::callsAndArguments()
{
    UploadWorld w(4);
    w.addStation(0, QStringLiteral("00003"));
    w.set(QStringLiteral("Фирма0"), QStringLiteral("F7"));
    w.set(QStringLiteral("Склад0"), QStringLiteral("S9"));
    w.set(QStringLiteral("Имя0"), QStringLiteral("KASSA3"));
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 10.5, 2, 10, QStringLiteral("00003")),
                   UploadWorld::line(kDay, QStringLiteral("7"), 3, 1, 0, QStringLiteral("00003"))});

    // The recorder keeps one snapshot per message-loop pass during the upload; status, stopEnabled
    // and icon are read from them below.
    LoopRecorder loop(*w.form);
    w.upload();

    // The module object is fetched anew for every line.
    QCOMPARE(onec::callNames(), (QStringList{QStringLiteral("VelmoDovlen"), QStringLiteral("SaveKL"),
                                             QStringLiteral("VelmoDovlen"), QStringLiteral("SaveKL")}));
    const auto saved = onec::Infobase::open(w.infobaseDir).savedLines();
    QCOMPARE(saved.size(), 2);
    const QVariantList first = saved.first();
    // Eight arguments in this order: the date as dd.MM.yyyy, the Фирма0 and Склад0 settings, the
    // line's register, its code, then price, count and discount.
    QCOMPARE(first.size(), 8);
    QCOMPARE(first.at(0).toString(), QStringLiteral("15.03.2010"));
    QCOMPARE(first.at(1).toString(), QStringLiteral("F7"));
    QCOMPARE(first.at(2).toString(), QStringLiteral("S9"));
    QCOMPARE(first.at(3).toString(), QStringLiteral("00003"));
    QCOMPARE(first.at(4).toString(), QStringLiteral("123"));
    QCOMPARE(first.at(5).toDouble(), 10.5);
    QCOMPARE(first.at(6).toDouble(), 2.0);
    QCOMPARE(first.at(7).toDouble(), 10.0);
    // Both lines are marked because the default SaveKL result takes them over.
    QCOMPARE(w.marked(0), (QList<qint64>{1, 2}));

    // During the upload the status names the workstation by its Имя0 setting and the stop item is
    // off; by the second pass the tray shows ZICON1.
    QCOMPARE(loop.snapshots.first().status, QStringLiteral("Загрузка продаж из KASSA3"));
    QVERIFY(!loop.snapshots.first().stopEnabled);
    QCOMPARE(loop.snapshots.at(1).icon, QStringLiteral("ZICON1") + w.form->IconSuffix);
    // After a clean upload the form is back at rest: progress bar hidden and reset to 0, the ZICON
    // icon, scheduler and stop item on, the idle tip.
    QVERIFY(w.form->ProgressBar1->isHidden());
    QCOMPARE(w.form->ProgressBar1->value(), 0);
    QCOMPARE(w.form->TrayData.hIcon, QStringLiteral("ZICON") + w.form->IconSuffix);
    QVERIFY(w.form->schedulerOn());
    QVERIFY(w.form->stopItemEnabled());
    QCOMPARE(w.form->TrayData.tip(), TForm1::kIdleTip);
}

void TestUploadV8::resultRules_data()
{
    // The words "empty", "raise" and "missing" pick a setup in resultRules; any other text, such
    // as "нет", is handed to SaveKL as its result.
    QTest::addColumn<QString>("result"); // "raise": SaveKL raises
    QTest::addColumn<bool>("marked");
    QTest::addColumn<bool>("raises");

    QTest::newRow("0: taken over") << QStringLiteral("0") << true << false;
    QTest::newRow("1: not taken") << QStringLiteral("1") << false << false;
    // An empty variant is treated like 0, so both lines are marked.
    QTest::newRow("empty result counts as 0") << QStringLiteral("empty") << true << false;
    QTest::newRow("text 0") << QStringLiteral("text 0") << true << false;
    // Text that does not read as a number ends the upload with an OleError, like an error raised
    // inside 1C.
    QTest::newRow("text that is no number") << QStringLiteral("нет") << false << true;
    QTest::newRow("error inside 1C") << QStringLiteral("raise") << false << true;
    QTest::newRow("module missing") << QStringLiteral("missing") << false << true;
}

void TestUploadV8::resultRules()
{
    QFETCH(QString, result);
    QFETCH(bool, marked);
    QFETCH(bool, raises);

    UploadWorld w(4);
    w.addStation(0);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 1, 1), UploadWorld::line(kDay, QStringLiteral("7"), 1, 1)});
    // Maps the row's word onto the onec stub: a numeric result, an empty variant, the text "0", a
    // raising SaveKL or a missing module.
    if (result == QLatin1String("0"))
        onec::setSaveKLResult(0);
    else if (result == QLatin1String("1"))
        onec::setSaveKLResult(1);
    else if (result == QLatin1String("empty"))
        onec::setSaveKLResult(ole::Variant());
    else if (result == QLatin1String("text 0"))
        onec::setSaveKLResult(QStringLiteral("0"));
    else if (result == QLatin1String("raise"))
        onec::setSaveKLRaises(true);
    else if (result == QLatin1String("missing"))
        onec::setModuleMissing(true);
    else
        onec::setSaveKLResult(result);
    clearLog(w);

    bool raised = false;
    // Only ole::OleError is caught here; any other exception fails the test.
    try {
        w.upload();
    } catch (const ole::OleError &) {
        raised = true;
    }

    QCOMPARE(raised, raises);
    // All or nothing: when the first call raises, no line gets marked, not even the one before the
    // failure.
    QCOMPARE(w.marked(0), (marked ? QList<qint64>{1, 2} : QList<qint64>{}));
    if (raises) {
        // The upload ended at the first line, whose log line was written
        // before the call; the scheduler stays off.
        QCOMPARE(w.logMessages(), QStringList{QStringLiteral("15.03.2010=123;1*1-0%=1")});
        // Tip kExchangeTip and the ZICON1 icon stay as the upload set them, and the form is no
        // longer busy.
        QVERIFY(!w.form->schedulerOn());
        QVERIFY(!w.form->stopItemEnabled());
        QCOMPARE(w.form->TrayData.tip(), TForm1::kExchangeTip);
        QCOMPARE(w.form->TrayData.hIcon, QStringLiteral("ZICON1") + w.form->IconSuffix);
        QVERIFY(!w.form->busy());
    } else {
        QCOMPARE(w.logMessages().size(), 4); // two lines, the total, the separator
        // A clean upload turns the scheduler back on.
        QVERIFY(w.form->schedulerOn());
    }
}

void TestUploadV8::marksOnlyLinesTakenOver()
{
    UploadWorld w(4);
    w.addStation(0);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("1"), 1, 1), UploadWorld::line(kDay, QStringLiteral("2"), 1, 1),
                   UploadWorld::line(kDay, QStringLiteral("3"), 1, 1)});
    // Argument 4 is the line's code; the stub answers 5 for code "2" and 0 otherwise, so only a
    // nonzero result leaves a line unmarked.
    onec::setModuleFunction(QStringLiteral("SaveKL"), [](const ole::Args &args) {
        return ole::Variant(ole::arg(args, 4).toText() == QLatin1String("2") ? 5 : 0);
    });

    w.upload();
    QCOMPARE(w.marked(0), (QList<qint64>{1, 3}));

    // The line 1C refused comes again with the next upload.
    onec::setModuleFunction(QStringLiteral("SaveKL"), {});
    // An empty function restores the stub's default result, which takes lines over.
    w.upload();
    QCOMPARE(onec::callNames().count(QStringLiteral("SaveKL")), 1);
    QCOMPARE(w.marked(0), (QList<qint64>{1, 2, 3}));
}

void TestUploadV8::markWaitsForTheCashiersLock_data()
{
    QTest::addColumn<bool>("letGo"); // the cashier lets the lock go during the wait
    QTest::newRow("lock let go during the wait") << true;
    QTest::newRow("lock held past the wait") << false;
}

void TestUploadV8::markWaitsForTheCashiersLock()
{
    QFETCH(bool, letGo);
    UploadWorld w(4);
    const QString folder = w.addStation(0);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("1"), 1, 1), UploadWorld::line(kDay, QStringLiteral("2"), 1, 1)});
    // A write lock on the station's database, taken as BEGIN IMMEDIATE, stands for a cashier
    // working in it.
    auto lock = std::make_unique<DatabaseLock>(folder, QStringLiteral("BEGIN IMMEDIATE"));
    // With letGo, the lock is released after 3 pauses; with 0 it is held for the whole wait.
    MarkWait wait(w.env, lock, letGo ? 3 : 0);
    bool raised = false;
    try {
        w.upload();
    } catch (const ado::DbError &) {
        raised = true;
    }
    // The waiter is stopped and the lock dropped before checking, so nothing still holds the
    // database.
    wait.stop();
    lock.reset();

    // The message loop kept running while the mark waited for the lock.
    QVERIFY(wait.loopsWhileWaiting > 0);
    // Each pause counts 20, so 3 pauses give 60 when the lock is released; a held lock runs the
    // whole wait, 1500 pauses giving 30000.
    QCOMPARE(wait.pauses * 20, letGo ? 60 : 30000);
    // The lock is taken before the line goes to 1C: one not had ends the
    // upload with nothing sent.
    QCOMPARE(raised, !letGo);
    QCOMPARE(w.marked(0), letGo ? (QList<qint64>{1, 2}) : QList<qint64>{});
    // No SaveKL call at all when the lock is never had: the first line is stopped before it
    // reaches 1C.
    QCOMPARE(onec::callNames().count(QStringLiteral("SaveKL")), letGo ? 2 : 0);
}

void TestUploadV8::registerRule_data()
{
    // A null string leaves the register setting unset, which differs from an empty one.
    QTest::addColumn<QString>("kassa"); // null: not set
    QTest::addColumn<QList<qint64>>("taken");

    // By these rows, an unset or empty register, 00001 or 000000001 takes all three lines; 00002
    // takes only the line with that text; 0000001 takes none, not even the 000000001 line.
    QTest::newRow("missing") << QString() << QList<qint64>{1, 2, 3};
    QTest::newRow("empty") << QStringLiteral("") << QList<qint64>{1, 2, 3};
    QTest::newRow("00001") << QStringLiteral("00001") << QList<qint64>{1, 2, 3};
    QTest::newRow("000000001") << QStringLiteral("000000001") << QList<qint64>{1, 2, 3};
    QTest::newRow("00002") << QStringLiteral("00002") << QList<qint64>{2};
    QTest::newRow("0000001") << QStringLiteral("0000001") << QList<qint64>{};
}

void TestUploadV8::registerRule()
{
    QFETCH(QString, kassa);
    QFETCH(QList<qint64>, taken);

    UploadWorld w(4);
    // Each line carries its own register text, so which of them are marked shows the rule at work.
    w.addStation(0, kassa);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("1"), 1, 1, 0, QStringLiteral("00001")),
                   UploadWorld::line(kDay, QStringLiteral("2"), 1, 1, 0, QStringLiteral("00002")),
                   UploadWorld::line(kDay, QStringLiteral("3"), 1, 1, 0, QStringLiteral("000000001"))});

    w.upload();

    QCOMPARE(w.marked(0), taken);
    // The register argument reads "00001" when the value is missing.
    for (const QVariantList &saved : onec::Infobase::open(w.infobaseDir).savedLines())
        QCOMPARE(saved.at(3).toString(), kassa.isNull() ? QStringLiteral("00001") : kassa);
}

void TestUploadV8::logLineFormat_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("counts");
    QTest::addColumn<double>("discount");
    QTest::addColumn<QString>("line");

    // 10.5 × 2 = 21, less 10 % gives 18.9; numbers are written with a decimal comma.
    QTest::newRow("10.5 x 2 at 10 %") << 10.5 << 2.0 << 10.0 << QStringLiteral("15.03.2010=123;10,5*2-10%=18,9");
    // The price is shown to four places, 1,2346, and the sum 3 × 1.23456 = 3.70368 as 3,7037.
    QTest::newRow("ten-thousandths") << 1.23456 << 3.0 << 0.0 << QStringLiteral("15.03.2010=123;1,2346*3-0%=3,7037");
    // 100 × 1.5 = 150, less 12.5 % gives 131.25.
    QTest::newRow("fractional count and discount") << 100.0 << 1.5 << 12.5 << QStringLiteral("15.03.2010=123;100*1,5-12,5%=131,25");
}

void TestUploadV8::logLineFormat()
{
    QFETCH(double, price);
    QFETCH(double, counts);
    QFETCH(double, discount);
    QFETCH(QString, line);

    UploadWorld w(4);
    w.addStation(0);
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), price, counts, discount)});
    clearLog(w);

    w.upload();

    // The first message is the line itself; the total and the separator follow it.
    QCOMPARE(w.logMessages().first(), line);
}

void TestUploadV8::logStampInRegionalFormats_data()
{
    QTest::addColumn<QString>("dateFormat"); // as the C library's locale gives them
    QTest::addColumn<QString>("timeFormat");
    QTest::addColumn<QString>("stamp");

    // %T gives 11:29:27 for the fixed clock below.
    QTest::newRow("ru_RU") << "%d.%m.%Y" << "%T" << "15.03.2010 11:29:27";
    QTest::newRow("en_US") << "%m/%d/%Y" << "%r" << "03/15/2010 11:29:27 AM";
    // The en_GB time format yields "11:29:27 am", and its %y gives the two-digit year "10".
    QTest::newRow("en_GB") << "%d/%m/%y" << "%l:%M:%S %P %Z" << "15/03/10 11:29:27 am";
}

void TestUploadV8::logStampInRegionalFormats()
{
    QFETCH(QString, dateFormat);
    QFETCH(QString, timeFormat);
    QFETCH(QString, stamp);
    UploadWorld w(4);
    // The clock is fixed at 11:29:27 on kDay, so the stamp is known in advance.
    w.env.setNow(QDateTime(kDay, QTime(11, 29, 27)));
    // Date format, time format and the decimal comma, taken from the row's strftime patterns.
    regional::set({regional::fromStrftime(dateFormat), regional::fromStrftime(timeFormat), QLatin1Char(',')});
    clearLog(w);

    // Logs is called directly, with no upload, to see one line as the file receives it.
    w.form->Logs(QStringLiteral("Итог: 0"));

    QFile log(w.workDir + QStringLiteral("dravenso.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The file is in Windows-1251: the stamp, two spaces, the message, then CR LF.
    QCOMPARE(cp1251::decode(log.readAll()), stamp + QStringLiteral("  Итог: 0\r\n"));
}

void TestUploadV8::runningTotalAcrossDatesAndRegisters()
{
    UploadWorld w(4);
    w.addStation(0);
    // The second station's register 00002 matches its own line, so its line is taken too.
    w.addStation(1, QStringLiteral("00002"));
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("123"), 10.5, 2, 10),
                   UploadWorld::line(kNextDay, QStringLiteral("7"), 10, 3)});
    w.addLines(1, {UploadWorld::line(kDay, QStringLiteral("9"), 5, 1, 0, QStringLiteral("00002"))});
    // A line that 1C refuses still counts in the total.
    onec::setModuleFunction(QStringLiteral("SaveKL"), [](const ole::Args &args) {
        // Code "7" gets result 1 and stays unmarked.
        return ole::Variant(ole::arg(args, 4).toText() == QLatin1String("7") ? 1 : 0);
    });
    clearLog(w);

    w.upload();

    // Each date of each register writes its line, the running total and the dashes. The total is
    // never reset: 18,9, then 18,9 + 30 = 48,9, then 48,9 + 5 = 53,9, the refused 30 included.
    QCOMPARE(w.logMessages(),
             (QStringList{QStringLiteral("15.03.2010=123;10,5*2-10%=18,9"), QStringLiteral("Итог: 18,9"), kDashes,
                          QStringLiteral("16.03.2010=7;10*3-0%=30"), QStringLiteral("Итог: 48,9"), kDashes,
                          QStringLiteral("15.03.2010=9;5*1-0%=5"), QStringLiteral("Итог: 53,9"), kDashes}));
    QCOMPARE(w.marked(0), QList<qint64>{1});
    QCOMPARE(w.marked(1), QList<qint64>{1});
}

void TestUploadV8::dateOfOtherRegistersOnlyLogsNothing()
{
    UploadWorld w(4);
    // The station's register 00002 does not take a line of register 00001.
    w.addStation(0, QStringLiteral("00002"));
    w.addLines(0, {UploadWorld::line(kDay, QStringLiteral("1"), 1, 1, 0, QStringLiteral("00001"))});
    clearLog(w);

    LoopRecorder loop(*w.form);
    w.upload();

    // With no line to send there is no log line, no 1C call, no ZICON1 icon during the loop and no
    // mark.
    QCOMPARE(w.logMessages(), QStringList{});
    QCOMPARE(onec::callNames(), QStringList{});
    for (const LoopSnapshot &s : loop.snapshots)
        QVERIFY(s.icon != QStringLiteral("ZICON1") + w.form->IconSuffix);
    QCOMPARE(w.marked(0), QList<qint64>{});
}

QTEST_MAIN(TestUploadV8)
#include "tst_upload_v8.moc"
