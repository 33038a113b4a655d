// The panel's operations on the selected workstation, against workstation
// stand-ins listening in the test's own network namespace and workstation
// shares under the test's UNC root: status refresh by file and by datagram,
// automatic refresh, block, message, reports, power and the speed test.

#include "CodePage.h"
#include "CommandListener.h"
#include "ErrorBox.h"
#include "LinkLabel.h"
#include "PanelWorld.h"
#include "ScreenCursor.h"
#include "ShellDialogs.h"
#include "StationFolder.h"
#include "TWork.h"
#include "TestSupport.h"
#include "Workstation.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Link1 shows one of these two captions for the cashier's state. A refresh sets it from the
// record's flag, and Link1Click switches it from one to the other.
const QString kWorking = QStringLiteral("работает");
const QString kBlocked = QStringLiteral("заблокирован");
// Separates the fields of a datagram record, as record() joins them. The message datagram also
// puts it between its header and the text.
const QString kSep = QStringLiteral("\x08");
const QByteArray kEcho = QByteArrayLiteral("RAZE Lumidar-Conect");
// Every listener in this file is set up on this port through CommandPortOnWire.
constexpr int kPort = 80080;

// Builds a status reply in the layout the UDP refresh reads: "RAZE", then computer, cash, checks,
// cashier, flag and model, joined by kSep. In the rows, flag "1" shows kBlocked and "0" or "2"
// show kWorking. A cashier of "0" shows "не выбран".
QString record(const QString &computer, const QString &cash, const QString &checks, const QString &cashier,
               const QString &flag, const QString &model)
{
    return QStringList{QStringLiteral("RAZE"), computer, cash, checks, cashier, flag, model}.join(kSep);
}


} // namespace

// init builds a fresh PanelWorld and panel before each row, and cleanup drops them afterwards. No
// row sees another's tree, records, listeners or dialog handler.
class TestPanelRemote : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileRefresh_data();
    void fileRefresh();
    void fileRefreshOfTheRootWritesNothing();
    void udpRefresh_data();
    void udpRefresh();
    void udpRefreshFromAWorkstation();
    void udpRefreshOfTheRootAsksAnyway();
    void automaticRefresh_data();
    void automaticRefresh();
    void ticksDuringTheTimersOwnRefreshCount();
    void blockAndUnblock_data();
    void blockAndUnblock();
    void messageToTheCashier();
    void reports_data();
    void reports();
    void xReportDialog();
    void xReportQuestionAsShown_data();
    void xReportQuestionAsShown();
    void power_data();
    void power();
    void speedTest_data();
    void speedTest();
    void portThatIsNoNumber_data();
    void portThatIsNoNumber();
    void withoutSelectionNothingHappens();

private:
    // The tree as a scan leaves it: the root and one child per name.
    QTreeWidgetItem *makeTree(const QStringList &names);
    // Returns the i-th child of the panel's root. Call makeTree first so the root exists.
    QTreeWidgetItem *child(int i) const { return panel->Root()->child(i); }
    // Every panel operation acts on the current item. With the root current, a file-mode refresh
    // writes nothing, while a UDP refresh still sends its request.
    void select(QTreeWidgetItem *node) { panel->TreeView1->setCurrentItem(node); }
    // N1 and Socket1 are always set opposite each other. The check confirms that ControlMode()
    // follows N1, so true means the file-system mode.
    void setFileMode(bool on);
    QString share(const QString &computer) const { return world->shareFolder(computer); }
    // A workstation on the wire that leaves command files where they land.
    std::unique_ptr<station::CommandListener> listener(const QString &computer);
    // Reads the fields in the order cash, checks, cashier, block caption, model, as the rows of
    // the data functions list them.
    QStringList fields() const
    {
        return {panel->SummaK->text(), panel->CountK->text(), panel->Dovlen->text(), panel->Link1->text(),
                panel->KKT->text()};
    }
    // Uses the same order as fields(). A short list leaves the missing fields empty, because
    // value() returns an empty string past the end.
    void setFields(const QStringList &f)
    {
        panel->SummaK->setText(f.value(0));
        panel->CountK->setText(f.value(1));
        panel->Dovlen->setText(f.value(2));
        panel->Link1->setText(f.value(3));
        panel->KKT->setText(f.value(4));
    }

    // The world owns the environment that env points into. cleanup clears env before resetting the
    // world, so the pointer never outlives it.
    std::unique_ptr<PanelWorld> world;
    TestEnvironment *env = nullptr;
    std::unique_ptr<TWork> panel;
};

void TestPanelRemote::initTestCase()
{
    requireIsolatedNetwork();
}

// A new world and panel are built for each row, and the error boxes shown so far are cleared. The
// channel is then opened so UDP replies can reach the panel.
void TestPanelRemote::init()
{
    world = std::make_unique<PanelWorld>();
    env = &world->env();
    errorbox::clearShown();
    panel = world->makePanel();
    world->openChannel();
    // The ticks of the automatic refresh are driven by the tests.
    panel->UpdatAuty->stop();
    // Sets the time-out field to 1 for every row unless a row sets it again. speedTest shows that
    // TimeOut() follows this field.
    panel->SpinEdit1->setValue(1);
    // Drops whatever the setup itself recorded, so sleeps() and messageBoxes() hold only what the
    // row under test caused.
    env->clearRecords();
}

void TestPanelRemote::cleanup()
{
    // Drops the panel first, then resets the choice handler. Resetting it keeps a lambda that
    // captured a finished row's locals from being called later.
    panel.reset();
    shell::setChoiceHandler({});
    env = nullptr;
    world.reset();
}

// Builds a tree with the root marked by picture 2 and every child marked by picture 0. A UDP
// refresh that finds its record sets the selected child to 1, which the rows then read back.
QTreeWidgetItem *TestPanelRemote::makeTree(const QStringList &names)
{
    panel->TreeView1->clear();
    auto *root = new QTreeWidgetItem(panel->TreeView1, QStringList{TWork::kRootText});
    panel->SetPicture(root, 2);
    for (const QString &name : names)
        panel->SetPicture(new QTreeWidgetItem(root, QStringList{name}), 0);
    root->setExpanded(true);
    return root;
}

void TestPanelRemote::setFileMode(bool on)
{
    panel->N1->setChecked(on);
    panel->Socket1->setChecked(!on);
    QCOMPARE(panel->ControlMode(), on);
}

// The listener keeps hearing commands until the returned pointer goes out of scope at the end of
// the row.
std::unique_ptr<station::CommandListener> TestPanelRemote::listener(const QString &computer)
{
    auto l = std::make_unique<station::CommandListener>(computer);
    l->listen(CommandPortOnWire(kPort));
    return l;
}

// The status file of the share, read once per attempt of about 0.8 s.
void TestPanelRemote::fileRefresh_data()
{
    // If false, the share folder is never created, so the request file cannot be written there.
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("answerAtSleep"); // the workstation writes its line then; -1 never
    QTest::addColumn<QString>("line");
    // Counts the sleeps of 8 ms each. An attempt is 101 sleeps, about 808 ms, and ends in one read
    // of the file.
    QTest::addColumn<int>("sleeps");
    QTest::addColumn<QStringList>("shown");

    // The model has a tab, spaces, a control character and CR LF around it, and is shown trimmed
    // to "ФР-01 К". Flag 1 shows kBlocked.
    const QString line = QStringLiteral("RAZE|KASSA1|1500,00|12|Петрова А.|1|\t ФР-01 К \x01\r\n");
    const QStringList answer{QStringLiteral("1500,00"), QStringLiteral("12"), QStringLiteral("Петрова А."), kBlocked,
                             QStringLiteral("ФР-01 К")};
    // Even an answer written at sleep 50 waits for the full first attempt of 101 sleeps. An answer
    // at sleep 250 falls in the third attempt (sleeps 203 to 303), so 303 sleeps are made.
    QTest::newRow("answered at the first read") << true << 50 << line << 101 << answer;
    QTest::newRow("answered at the third read") << true << 250 << line << 303 << answer;
    // A cashier of "0" shows "не выбран" and flag 0 shows kWorking, replacing the kBlocked caption
    // that setFields put there.
    QTest::newRow("nobody logged in, not blocked")
        << true << 1 << QStringLiteral("RAZE|KASSA1|0,00|0|0|0|Model-5") << 101
        << QStringList{QStringLiteral("0,00"), QStringLiteral("0"), QStringLiteral("не выбран"), kWorking,
                       QStringLiteral("Model-5")};
    // Four attempts of 101 sleeps each, then "?" for cash and checks and "не определён" for the
    // model. Link1 is set back to kWorking.
    QTest::newRow("never answers")
        << true << -1 << QString() << 404
        << QStringList{QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("не выбран"), kWorking,
                       QStringLiteral("не определён")};
    // With no share, only one attempt runs, and even the cashier shows "?".
    QTest::newRow("share unreachable")
        << false << -1 << QString() << 101
        << QStringList{QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?"), kWorking,
                       QStringLiteral("не определён")};
}

// The fields are preset to "x" and kBlocked, so each expected value can only have come from the
// refresh.
void TestPanelRemote::fileRefresh()
{
    QFETCH(bool, reachable);
    QFETCH(int, answerAtSleep);
    QFETCH(QString, line);
    QFETCH(int, sleeps);
    QFETCH(QStringList, shown);

    if (reachable)
        station::createFolder(share(QStringLiteral("KASSA1")));
    const QString infoFile = share(QStringLiteral("KASSA1")) + QStringLiteral("/_info.nwr");
    setFileMode(true);
    makeTree({QStringLiteral("KASSA1")});
    select(child(0));
    setFields({QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), kBlocked, QStringLiteral("x")});

    // Runs at each sleep of the refresh. The first sleep checks that the empty request file is
    // already there. Every sleep checks the busy state. The chosen sleep writes the workstation's
    // line.
    int count = 0;
    bool writtenEmpty = true, busy = true;
    env->onSleep([&](int) {
        ++count;
        if (count == 1 && reachable)
            writtenEmpty = QFile::exists(infoFile) && QFileInfo(infoFile).size() == 0;
        busy = busy && screen::cursor() == Qt::BusyCursor && !panel->ToolButton4->isEnabled()
            && !panel->ProgressBar1->isHidden();
        if (count == answerAtSleep)
            writeBytes(infoFile, cp1251::encode(line));
    });
    panel->UpdateInfmin();

    // Every sleep of the file refresh is 8 ms long.
    QCOMPARE(env->sleeps(), QList<int>(sleeps, 8));
    QCOMPARE(fields(), shown);
    QVERIFY2(writtenEmpty, "the request file is written empty before the first wait");
    QVERIFY(busy);
    // After the refresh, the status file is gone, cmndF is empty, and the cursor, progress bar and
    // ToolButton4 are back to their idle state.
    QVERIFY(!QFile::exists(infoFile));
    QVERIFY(panel->cmndF.isEmpty());
    QCOMPARE(screen::cursor(), Qt::ArrowCursor);
    QVERIFY(panel->ProgressBar1->isHidden());
    QVERIFY(panel->ToolButton4->isEnabled());
}

// With the root selected in file mode, nothing sleeps and only the KASSA1 folder is under the UNC
// root. No request file is written anywhere.
void TestPanelRemote::fileRefreshOfTheRootWritesNothing()
{
    setFileMode(true);
    makeTree({QStringLiteral("KASSA1")});
    station::createFolder(share(QStringLiteral("KASSA1")));
    select(panel->Root());
    panel->UpdateInfmin();
    QVERIFY(env->sleeps().isEmpty());
    QCOMPARE(QDir(world->uncRoot()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("KASSA1")});
    QVERIFY(!QFile::exists(share(QStringLiteral("KASSA1")) + QStringLiteral("/_info.nwr")));
}

// LastReply as the channel left it; the refresh stops at the first poll
// that finds the selected name in it, else polls its whole budget.
void TestPanelRemote::udpRefresh_data()
{
    // The name of the second child, which is the node the refresh runs for.
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("lastReply");
    // Whether the refresh takes the record. A matching refresh also sets the selected node's
    // picture to 1.
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QStringList>("shown");

    const QStringList before{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), kBlocked,
                             QStringLiteral("d")};
    // Cashier "0" shows "не выбран" and flag 1 shows kBlocked.
    QTest::newRow("own record")
        << "KASSA1"
        << record(QStringLiteral("KASSA1"), QStringLiteral("1500,00"), QStringLiteral("12"), QStringLiteral("0"),
                  QStringLiteral("1"), QStringLiteral("Model-5"))
        << true
        << QStringList{QStringLiteral("1500,00"), QStringLiteral("12"), QStringLiteral("не выбран"), kBlocked,
                       QStringLiteral("Model-5")};
    // The match finds "KASSA1" inside "KASSA10", so the longer name's record is shown. The model's
    // leading spaces and trailing CR LF are trimmed.
    QTest::newRow("KASSA10 answers for KASSA1")
        << "KASSA1"
        << record(QStringLiteral("KASSA10"), QStringLiteral("7,50"), QStringLiteral("3"), QStringLiteral("Иванов"),
                  QStringLiteral("0"), QStringLiteral("  Штрих-М\r\n"))
        << true
        << QStringList{QStringLiteral("7,50"), QStringLiteral("3"), QStringLiteral("Иванов"), kWorking,
                       QStringLiteral("Штрих-М")};
    // A field after the model does not enter the model text, and flag 2 shows kWorking.
    QTest::newRow("report result after the device")
        << "KASSA1"
        << record(QStringLiteral("KASSA1"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("Я"),
                  QStringLiteral("2"), QStringLiteral("Model-5"))
               + kSep + QStringLiteral("report=0")
        << true
        << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("Я"), kWorking,
                       QStringLiteral("Model-5")};
    // The match is case-sensitive: "kassa1" does not find "KASSA1", so the fields stay as they
    // were.
    QTest::newRow("name differs in case") << "kassa1"
                                          << record(QStringLiteral("KASSA1"), QStringLiteral("1"), QStringLiteral("2"),
                                                    QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("M"))
                                          << false << before;
    QTest::newRow("another workstation's record")
        << "KASSA2"
        << record(QStringLiteral("KASSA1"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                  QStringLiteral("1"), QStringLiteral("M"))
        << false << before;
    // With no kept reply, the refresh polls its whole budget.
    QTest::newRow("nothing kept") << "KASSA1" << QString() << false << before;
}

// KASSA0 comes first so the selected node is child 1. A match must mark only that node and leave
// KASSA0 at picture 0.
void TestPanelRemote::udpRefresh()
{
    QFETCH(QString, selected);
    QFETCH(QString, lastReply);
    QFETCH(bool, matches);
    QFETCH(QStringList, shown);

    makeTree({QStringLiteral("KASSA0"), selected});
    select(child(1));
    setFields({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), kBlocked, QStringLiteral("d")});
    panel->LastReply = lastReply;

    PassCounter counter;
    panel->UpdateInfmin();

    QCOMPARE(fields(), shown);
    QCOMPARE(panel->Picture(child(1)), matches ? 1 : 0);
    QCOMPARE(panel->Picture(child(0)), 0);
    // PassCounter counts passes of the message loop. A match ends the refresh within two passes,
    // while a miss runs at least 1001 under the time-out of 1.
    if (matches)
        QVERIFY2(counter.passes <= 2, qPrintable(QString::number(counter.passes)));
    else
        QVERIFY2(counter.passes >= 1001, qPrintable(QString::number(counter.passes)));
}

// The time-out field is raised to 100 so the real reply from the listener has time to arrive. The
// listener hears one Info command, and the reply fills every field and marks the node.
void TestPanelRemote::udpRefreshFromAWorkstation()
{
    auto station = listener(QStringLiteral("KASSA1"));
    station::Status status;
    status.cash = QStringLiteral("250,00");
    status.checks = QStringLiteral("4");
    status.cashier = QStringLiteral("Сидорова");
    status.blocked = true;
    status.model = QStringLiteral("Model-5");
    station->setStatus(status);
    makeTree({QStringLiteral("KASSA1")});
    select(child(0));
    panel->SpinEdit1->setValue(100);

    panel->UpdateInfmin();

    QCOMPARE(station->words(QStringLiteral("KASSA1")), QStringList{QStringLiteral("Info")});
    QCOMPARE(fields(), (QStringList{QStringLiteral("250,00"), QStringLiteral("4"), QStringLiteral("Сидорова"),
                                    kBlocked, QStringLiteral("Model-5")}));
    QCOMPARE(panel->Picture(child(0)), 1);
}

// The datagram still goes out with the root selected. The fields and the root's picture 2 are left
// alone, because no record names the root.
void TestPanelRemote::udpRefreshOfTheRootAsksAnyway()
{
    auto station = listener(QStringLiteral("KASSA1"));
    makeTree({QStringLiteral("KASSA1")});
    select(panel->Root());
    setFields({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), kWorking, QStringLiteral("d")});
    panel->UpdateInfmin();
    QVERIFY(station->waitForDatagrams(1, 2000));
    QCOMPARE(station->datagrams(), QList<QByteArray>{cp1251::encode(QStringLiteral("Lumidar-Velmo Кассир-Info"))});
    QCOMPARE(fields(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), kWorking,
                                    QStringLiteral("d")}));
    QCOMPARE(panel->Picture(panel->Root()), 2);
}

// Ticks of the one-second timer; a refresh shows as a file-mode refresh of
// an unreachable share (one attempt of sleeps).
void TestPanelRemote::automaticRefresh_data()
{
    // Index is the ComboBox1 entry, refreshedAt lists the ticks at which a refresh ran, and
    // ticksAfter is AutoTicks after the last tick.
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("children");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QList<int>>("refreshedAt");
    QTest::addColumn<int>("ticksAfter"); // AutoTicks, which starts at 7 for rows that never count

    // Refreshes come 181 ticks apart here. After the one at 544, the 56 later ticks leave
    // AutoTicks at 57, one more than those ticks.
    QTest::newRow("index 2") << 2 << 1 << 600 << QList<int>{182, 363, 544} << 57;
    // Refreshes come 61 ticks apart for index 0: 62, 123, 184. After 184, sixteen ticks follow and
    // AutoTicks ends at 17.
    QTest::newRow("index 0") << 0 << 2 << 200 << QList<int>{62, 123, 184} << 17;
    QTest::newRow("index 4") << 4 << 1 << 400 << QList<int>{302} << 99;
    // With no entry chosen, every tick from the second one refreshes, and AutoTicks ends at 1.
    QTest::newRow("no entry chosen") << -1 << 1 << 5 << QList<int>{2, 3, 4, 5} << 1;
    // Index 5 and a tree with only the root never refresh, and AutoTicks keeps the 7 it was preset
    // to.
    QTest::newRow("index 5") << 5 << 1 << 400 << QList<int>{} << 7;
    QTest::newRow("the root alone") << 2 << 0 << 400 << QList<int>{} << 7;
}

void TestPanelRemote::automaticRefresh()
{
    QFETCH(int, index);
    QFETCH(int, children);
    QFETCH(int, ticks);
    QFETCH(QList<int>, refreshedAt);
    QFETCH(int, ticksAfter);

    setFileMode(true);
    QStringList names;
    for (int i = 0; i < children; ++i)
        names << QStringLiteral("KASSA%1").arg(i + 1);
    makeTree(names);
    select(children ? child(0) : panel->Root());
    panel->ComboBox1->setCurrentIndex(index);
    // Rows that expect refreshes start counting from 0. The others preset 7, so ticksAfter 7 shows
    // the ticks left the counter untouched.
    panel->AutoTicks = refreshedAt.isEmpty() ? 7 : 0;

    int tick = 0;
    QList<int> refreshes;
    // One refresh makes 101 sleeps, so the tick number is recorded only once for each refresh.
    env->onSleep([&](int) {
        if (refreshes.isEmpty() || refreshes.last() != tick)
            refreshes << tick;
    });
    for (tick = 1; tick <= ticks; ++tick)
        panel->UpdatAutyTimer();

    QCOMPARE(refreshes, refreshedAt);
    QCOMPARE(panel->AutoTicks, ticksAfter);
}

// The running timer: ticks that come while its own refresh waits are
// counted too, so the next refresh is not pushed back by the wait.
void TestPanelRemote::ticksDuringTheTimersOwnRefreshCount()
{
    // No share folder is created, so the refresh makes one attempt of 101 sleeps.
    setFileMode(true);
    makeTree({QStringLiteral("KASSA1")}); // share unreachable: one attempt
    select(child(0));
    panel->ComboBox1->setCurrentIndex(4);
    // Index 4 first refreshes at tick 302 counting from 0, so starting at 301 the first real tick
    // refreshes.
    panel->AutoTicks = 301;

    int steps = 0;
    int ticksAtEnd = -1;
    // Each sleep lets 8 ms of real time pass while the timer runs every 10 ms. At the 101st sleep
    // the count is taken and the timer is stopped, so no second refresh starts.
    env->onSleep([&](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(8)); // real time passes
        if (++steps == 101) {
            ticksAtEnd = panel->AutoTicks;
            panel->UpdatAuty->stop();
        }
    });
    panel->UpdatAuty->setInterval(10);
    panel->UpdatAuty->start();

    QTRY_VERIFY_WITH_TIMEOUT(ticksAtEnd >= 0, 10000);
    // At least three ticks must have been counted while the refresh's 101 sleeps went on.
    QVERIFY2(ticksAtEnd >= 3, qPrintable(QString::number(ticksAtEnd)));
    QCOMPARE(env->sleeps().size(), 101); // one refresh only
}

void TestPanelRemote::blockAndUnblock_data()
{
    QTest::addColumn<bool>("fileMode");
    QTest::newRow("UDP") << false;
    QTest::newRow("file system") << true;
}

// Link1Click switches the caption each time it is called. In file mode it leaves an empty
// _stop.nwr, then _start.nwr, in the share and sends nothing. Over UDP it sends Stop, then Start.
// Neither way sleeps.
void TestPanelRemote::blockAndUnblock()
{
    QFETCH(bool, fileMode);
    auto station = listener(QStringLiteral("KASSA1"));
    station::createFolder(share(QStringLiteral("KASSA1")));
    setFileMode(fileMode);
    makeTree({QStringLiteral("KASSA1")});
    select(child(0));
    panel->Link1->setText(kWorking);
    const QString stopFile = share(QStringLiteral("KASSA1")) + QStringLiteral("/_stop.nwr");
    const QString startFile = share(QStringLiteral("KASSA1")) + QStringLiteral("/_start.nwr");

    panel->Link1Click();
    QCOMPARE(panel->Link1->text(), kBlocked);
    QCOMPARE(QFile::exists(stopFile), fileMode);
    QVERIFY(!QFile::exists(startFile));
    panel->Link1Click();
    QCOMPARE(panel->Link1->text(), kWorking);
    QCOMPARE(QFile::exists(startFile), fileMode);

    if (fileMode) {
        QCOMPARE(QFileInfo(stopFile).size(), 0);
        QCOMPARE(QFileInfo(startFile).size(), 0);
        QVERIFY(!station->waitForDatagrams(1, 100));
    } else {
        QVERIFY(station->waitForDatagrams(2, 2000));
        QCOMPARE(station->words(QStringLiteral("KASSA1")), (QStringList{QStringLiteral("Stop"), QStringLiteral("Start")}));
    }
    QVERIFY(env->sleeps().isEmpty());
}

// Button2 is enabled only while Edit3 holds text. Edit3 keeps at most 99 characters, so the 98 'ж'
// and "!" stay and the extra word is dropped.
void TestPanelRemote::messageToTheCashier()
{
    auto station = listener(QStringLiteral("KASSA1"));
    makeTree({QStringLiteral("KASSA1")});
    select(child(0));

    panel->Edit3->clear();
    QVERIFY(!panel->Button2->isEnabled());
    const QString text = QString(98, QChar(u'ж')) + QStringLiteral("!");
    panel->Edit3->setText(text + QStringLiteral("лишнее")); // the edit keeps 99
    QCOMPARE(panel->Edit3->text(), text);
    QVERIFY(panel->Button2->isEnabled());

    // The datagram is the header naming KASSA1, then kSep, then the text, all encoded in CP1251.
    // Edit3 keeps the text after sending.
    panel->Button2->click();
    QVERIFY(station->waitForDatagrams(1, 2000));
    QCOMPARE(station->datagrams().value(0), cp1251::encode(QStringLiteral("Lumidar-KASSA1-MSG\x08") + text));
    QCOMPARE(station->commands().value(0).text, text);
    QCOMPARE(panel->Edit3->text(), text);

    panel->Edit3->clear();
    QVERIFY(!panel->Button2->isEnabled());
}

// X and Z: stop (datagram), half a second, the report by mode, start again
// (datagram) when the cashier was working. Over UDP the workstation answers
// the report command, and its result box ends the hourglass.
void TestPanelRemote::reports_data()
{
    // "X" goes through Link4Click, "Z" through Link5Click.
    QTest::addColumn<QString>("report"); // "X" or "Z"
    // The list entry chosen in the X question. 0 sends Xreport2 or writes _xreport.nwr, and 1
    // sends Xreport7 or writes _xreport1.nwr.
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("fileMode");
    QTest::addColumn<QString>("caption");
    // The commands KASSA1 hears, in order. With a blocked cashier, no Start follows the report.
    QTest::addColumn<QStringList>("words");
    // The one .nwr file expected in the share afterwards. The empty string means none.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("captionAfter");
    QTest::addColumn<int>("reportResult"); // the workstation's; -1: it does not answer
    QTest::addColumn<QStringList>("resultBox"); // text and caption; empty: none
    QTest::addColumn<int>("cursorAfter");

    const int hourglass = Qt::WaitCursor;
    const int normal = Qt::ArrowCursor;
    const QString none;
    // The box shown for result 0, naming the model from the workstation's status.
    const QStringList printed{"Отчёт на аппарате: Model-5 успешно выведен!", "Печать отчёта"};
    QTest::newRow("X by departments, working cashier")
        << "X" << 1 << mb::IDYES << false << kWorking << QStringList{"Stop", "Xreport7", "Start"} << none << kWorking
        << 0 << printed << normal;
    QTest::newRow("X total, working cashier, out of paper")
        << "X" << 0 << mb::IDYES << false << kWorking << QStringList{"Stop", "Xreport2", "Start"} << none << kWorking
        << 1
        << QStringList{"В аппарате: Model-5 закончилась чековая лента, вставьте новую и повторите попытку!",
                       "Печать отчёта"}
        << normal;
    QTest::newRow("X by departments, blocked cashier")
        << "X" << 1 << mb::IDYES << false << kBlocked << QStringList{"Stop", "Xreport7"} << none << kBlocked << 0
        << printed << normal;
    // The listener is named KASSA9 in this row, so nobody answers as KASSA1 and the wait cursor is
    // never taken back.
    QTest::newRow("X, no answer: the hourglass stays")
        << "X" << 0 << mb::IDYES << false << kWorking << QStringList{"Stop", "Xreport2", "Start"} << none << kWorking
        << -1 << QStringList{} << hourglass;
    QTest::newRow("X total, file system")
        << "X" << 0 << mb::IDYES << true << kWorking << QStringList{"Stop", "Start"} << "_xreport.nwr" << kWorking
        << 0 << QStringList{} << normal;
    QTest::newRow("X by departments, file system, blocked")
        << "X" << 1 << mb::IDYES << true << kBlocked << QStringList{"Stop"} << "_xreport1.nwr" << kBlocked << 0
        << QStringList{} << normal;
    QTest::newRow("X answered No") << "X" << 1 << mb::IDNO << false << kWorking << QStringList{} << none << kWorking
                                   << 0 << QStringList{} << normal;
    QTest::newRow("Z, working cashier, no shift open")
        << "Z" << 0 << mb::IDYES << false << kWorking << QStringList{"Stop", "Zreport", "Start"} << none << kWorking
        << 2 << QStringList{"В аппарате: Model-5 не открыта смена!", "Ошибка печати Z-отчёта"} << normal;
    QTest::newRow("Z, file system") << "Z" << 0 << mb::IDYES << true << kWorking << QStringList{"Stop", "Start"}
                                    << "_zreport.nwr" << kWorking << 0 << QStringList{} << normal;
    QTest::newRow("Z answered No") << "Z" << 0 << mb::IDNO << true << kWorking << QStringList{} << none << kWorking
                                   << 0 << QStringList{} << normal;
}

void TestPanelRemote::reports()
{
    QFETCH(QString, report);
    QFETCH(int, variant);
    QFETCH(int, answer);
    QFETCH(bool, fileMode);
    QFETCH(QString, caption);
    QFETCH(QStringList, words);
    QFETCH(QString, file);
    QFETCH(QString, captionAfter);
    QFETCH(int, reportResult);
    QFETCH(QStringList, resultBox);
    QFETCH(int, cursorAfter);

    // A workstation of another name hears every command and answers none.
    auto station = listener(reportResult < 0 ? QStringLiteral("KASSA9") : QStringLiteral("KASSA1"));
    // A result of -1 is stored as 0, because the KASSA9 listener answers nothing anyway.
    station::Status status = station->status();
    status.reportResult = qMax(reportResult, 0);
    station->setStatus(status);
    station::createFolder(share(QStringLiteral("KASSA1")));
    setFileMode(fileMode);
    makeTree({QStringLiteral("KASSA1")});
    select(child(0));
    panel->Link1->setText(caption);

    // The X question goes through the choice handler, which picks the list entry and the button.
    // The Z question is a message box, answered by answerMessageBoxes.
    shell::setChoiceHandler([&](const shell::ChoiceCall &, int *chosen) {
        *chosen = variant;
        return answer;
    });
    env->answerMessageBoxes({answer});

    // At the half-second pause only the stop has gone out; during the file
    // wait the report file is there, and only the Z report disables the window.
    int heardAtPause = -1;
    bool fileDuringWait = true, enabledDuringWait = true, hourglass = true;
    env->onSleep([&](int ms) {
        // The 500 ms sleep is the half-second pause after Stop. The 99 ms sleeps are the file
        // wait, 101 of them in file mode.
        if (ms == 500) {
            station->waitForDatagrams(1, 2000);
            heardAtPause = int(station->datagrams().size());
        } else if (ms == 99) {
            fileDuringWait = fileDuringWait && QFile::exists(share(QStringLiteral("KASSA1")) + QLatin1Char('/') + file);
            enabledDuringWait = enabledDuringWait && panel->isEnabled();
        }
        hourglass = hourglass && screen::cursor() == Qt::WaitCursor;
    });

    if (report == QLatin1String("X"))
        panel->Link4Click();
    else
        panel->Link5Click();

    // When the answer is No, nothing sleeps and no datagram goes out.
    if (words.isEmpty()) {
        QVERIFY(env->sleeps().isEmpty());
        QVERIFY(!station->waitForDatagrams(1, 100));
    } else {
        // Exactly one datagram at the pause proves that Stop went out before it and the report
        // command after it.
        QVERIFY(station->waitForDatagrams(int(words.size()), 2000));
        QCOMPARE(heardAtPause, 1);
        QList<int> sleeps{500};
        if (fileMode)
            sleeps += QList<int>(101, 99);
        QCOMPARE(env->sleeps(), sleeps);
        QVERIFY(hourglass);
    }
    // Waits briefly for one datagram more than expected, so any extra command would show up in
    // words.
    station->waitForDatagrams(int(words.size()) + 1, 50); // nothing more comes
    QCOMPARE(station->words(QStringLiteral("KASSA1")), words);
    if (fileMode && !file.isEmpty()) {
        QVERIFY(fileDuringWait);
        QCOMPARE(enabledDuringWait, report == QLatin1String("X"));
    }
    // Stop and Start go by datagram even in file mode, so the report file is the only .nwr left in
    // the share.
    const QStringList written = QDir(share(QStringLiteral("KASSA1"))).entryList({QStringLiteral("*.nwr")});
    QCOMPARE(written, file.isEmpty() ? QStringList() : QStringList{file});
    QCOMPARE(panel->Link1->text(), captionAfter);
    // The question, then the result box once the answer came.
    if (resultBox.isEmpty()) {
        // Without a result box, only the Z question counts as a message box. The X question is a
        // choice call.
        QCOMPARE(env->messageBoxes().size(), report == QLatin1String("Z") ? 1 : 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(env->messageBoxes().size(), report == QLatin1String("Z") ? 2 : 1, 3000);
        const seams::MessageBoxCall &box = env->messageBoxes().last();
        QCOMPARE(box.text, resultBox.at(0));
        QCOMPARE(box.caption, resultBox.at(1));
        QCOMPARE(box.flags, mb::OK | mb::ICONINFORMATION);
    }
    // Every row ends with the window enabled, the progress bar hidden and ToolButton4 enabled.
    // Only the cursor depends on the answer.
    QCOMPARE(int(screen::cursor()), cursorAfter);
    QVERIFY(panel->isEnabled());
    QVERIFY(panel->ProgressBar1->isHidden());
    QVERIFY(panel->ToolButton4->isEnabled());
}

// Both questions are answered No. X makes exactly one choice call with its list at 10,100, 197
// wide, in a box 155 high. Z shows only its message box.
void TestPanelRemote::xReportDialog()
{
    makeTree({QStringLiteral("KASSA1")});
    select(child(0));
    QList<shell::ChoiceCall> calls;
    shell::setChoiceHandler([&](const shell::ChoiceCall &call, int *) {
        calls << call;
        return mb::IDNO;
    });
    env->answerMessageBoxes({mb::IDNO});
    panel->Link4Click();
    panel->Link5Click();

    QCOMPARE(calls.size(), 1);
    const shell::ChoiceCall &x = calls.first();
    QCOMPARE(x.owner, static_cast<QWidget *>(panel.get()));
    QCOMPARE(x.text, QStringLiteral("Вывести на печать Х-отчёт?\rВыберите вариант отчёта!"));
    QCOMPARE(x.caption, QStringLiteral("Х-отчёт"));
    QCOMPARE(x.flags, mb::YESNO | mb::ICONQUESTION);
    QCOMPARE(x.height, 155);
    QCOMPARE(x.items, (QStringList{QStringLiteral("Общий итоговый"), QStringLiteral("По отделам")}));
    QCOMPARE(x.left, 10);
    QCOMPARE(x.top, 100);
    QCOMPARE(x.width, 197);

    QCOMPARE(env->messageBoxes().size(), 1);
    const seams::MessageBoxCall &z = env->messageBoxes().first();
    QCOMPARE(z.owner, static_cast<QWidget *>(panel.get()));
    QCOMPARE(z.text, QStringLiteral("Закрыть смену и вывести Z-отчёт?"));
    QCOMPARE(z.caption, QStringLiteral("Z-отчёт"));
    QCOMPARE(z.flags, mb::YESNO | mb::ICONQUESTION);
}

// The question itself, as the user meets it: its size, the list's place and
// the answer it gives back.
void TestPanelRemote::xReportQuestionAsShown_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("Общий итоговый, Да") << 0 << true << QStringList{"Stop", "Xreport2", "Start"};
    QTest::newRow("По отделам, Да") << 1 << true << QStringList{"Stop", "Xreport7", "Start"};
    QTest::newRow("По отделам, Нет") << 1 << false << QStringList{};
}

// No choice handler is set here, so Link4Click shows a real modal dialog. The zero-delay timer
// runs once that dialog's loop has started.
void TestPanelRemote::xReportQuestionAsShown()
{
    QFETCH(int, variant);
    QFETCH(bool, yes);
    QFETCH(QStringList, words);
    auto station = listener(QStringLiteral("KASSA1"));
    makeTree({QStringLiteral("KASSA1")});
    select(child(0));
    panel->show();

    QRect dialogRect, listRect;
    QString title;
    QStringList items;
    int shownVariant = -1;
    int buttons = 0;
    // Reads the title, size, list place, list entries and starting entry. It then picks the
    // variant and clicks the first button for Yes or the second for No. With no modal widget,
    // everything stays empty and the checks fail.
    QTimer::singleShot(0, this, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        title = dialog->windowTitle();
        dialogRect = dialog->rect();
        if (auto *list = dialog->findChild<QComboBox *>()) {
            listRect = list->geometry();
            for (int i = 0; i < list->count(); ++i)
                items << list->itemText(i);
            shownVariant = list->currentIndex();
            list->setCurrentIndex(variant);
        }
        // Yes, then No.
        const auto found = dialog->findChildren<QPushButton *>();
        buttons = int(found.size());
        if (found.size() == 2)
            found.at(yes ? 0 : 1)->click();
        else
            dialog->close();
    });
    panel->Link4Click();

    QCOMPARE(title, QStringLiteral("Х-отчёт"));
    QCOMPARE(dialogRect.height(), 155);
    QCOMPARE(listRect.topLeft(), QPoint(10, 100));
    QCOMPARE(listRect.width(), 197);
    QVERIFY(dialogRect.contains(listRect));
    QCOMPARE(items, (QStringList{QStringLiteral("Общий итоговый"), QStringLiteral("По отделам")}));
    // The list starts on the first entry, "Общий итоговый".
    QCOMPARE(shownVariant, 0);
    QCOMPARE(buttons, 2);
    station->waitForDatagrams(int(words.size()) + 1, 100);
    QCOMPARE(station->words(QStringLiteral("KASSA1")), words);
}

void TestPanelRemote::power_data()
{
    QTest::addColumn<bool>("restart");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("words");

    // The question names the selected computer after the colon. A Yes sends the power command,
    // then Info.
    QTest::newRow("power off") << false << mb::IDYES << QStringLiteral("Выключить удалённый компьютер:KASSA1?")
                               << QStringList{"PovOFF", "Info"};
    QTest::newRow("restart") << true << mb::IDYES << QStringLiteral("Перезагрузить удалённый компьютер:KASSA1?")
                             << QStringList{"PovReset", "Info"};
    QTest::newRow("power off answered No")
        << false << mb::IDNO << QStringLiteral("Выключить удалённый компьютер:KASSA1?") << QStringList{};
}

// The tree holds an extra node that only a rescan from the manual list "KASSA1|KASSA1" can remove.
// A child count of 1 therefore proves the rescan ran.
void TestPanelRemote::power()
{
    QFETCH(bool, restart);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, words);

    auto station = listener(QStringLiteral("KASSA1"));
    // The rescan after the command rebuilds the tree from the manual list.
    panel->RadioButton4->setChecked(true);
    panel->Edit2->setText(QStringLiteral("WORKGROUP"));
    panel->listKomp = QStringList{QStringLiteral("KASSA1|KASSA1")};
    makeTree({QStringLiteral("KASSA1"), QStringLiteral("ЛИШНИЙ")});
    select(child(0));
    env->answerMessageBoxes({answer});
    bool hourglass = true;
    // The single 3000 ms wait after the command must run under the wait cursor.
    env->onSleep([&](int) { hourglass = hourglass && screen::cursor() == Qt::WaitCursor; });

    if (restart)
        panel->N18Click();
    else
        panel->N17Click();

    QCOMPARE(env->messageBoxes().size(), 1);
    QCOMPARE(env->messageBoxes().first().text, question);
    QCOMPARE(env->messageBoxes().first().caption, QStringLiteral("Удалённый компьютер"));
    QCOMPARE(env->messageBoxes().first().flags, mb::YESNO | mb::ICONQUESTION);
    // Waits for at least one datagram, and only briefly when none is expected, so No rows prove
    // silence without a long wait.
    station->waitForDatagrams(qMax(1, int(words.size())), words.isEmpty() ? 100 : 2000);
    QCOMPARE(station->words(QStringLiteral("KASSA1")), words);
    if (words.isEmpty()) {
        QVERIFY(env->sleeps().isEmpty());
        QCOMPARE(panel->Root()->childCount(), 2);
    } else {
        QCOMPARE(env->sleeps(), QList<int>{3000});
        QVERIFY(hourglass);
        QCOMPARE(panel->Root()->childCount(), 1); // rescanned
    }
    QCOMPARE(screen::cursor(), Qt::ArrowCursor);
}

// The echo arrives at a chosen poll of the message loop (counted from 0) or
// from a workstation stand-in on the wire.
void TestPanelRemote::speedTest_data()
{
    // workstation means a listener named KASSA1 sends the echo. Otherwise the echo is planted at a
    // chosen poll.
    QTest::addColumn<bool>("workstation");
    // The poll index at which the echo is planted into LastReply.
    QTest::addColumn<int>("echoAtPoll"); // -1: none
    QTest::addColumn<QString>("lastReplyBefore");
    // The time-out field's value afterwards. It stays 7 when no echo comes.
    QTest::addColumn<int>("timeOutAfter");
    QTest::addColumn<QString>("box");

    const QString found = QStringLiteral("Скорость обмена данными определена: %1 с.");
    const QString none = QStringLiteral("Скорость не определена, нет активных подключений!");
    QTest::newRow("workstation echoes") << true << -1 << QString() << 2 << found.arg(2);
    QTest::newRow("echo at the first poll") << false << 0 << QString() << 2 << found.arg(2);
    QTest::newRow("echo at poll 1500") << false << 1500 << QString() << 2 << found.arg(2);
    QTest::newRow("echo at poll 54500") << false << 54500 << QString() << 54 << found.arg(54);
    QTest::newRow("no echo") << false << -1 << QString() << 7 << none;
    // An echo already in LastReply before the test starts is not taken as this test's answer.
    QTest::newRow("echo of an earlier test is not taken") << false << -1 << QString::fromLatin1(kEcho) << 7 << none;
}

// The panel is shown and active so that the focus check on SpinEdit1 can pass. List starts at
// entry 2 and KASSA1 is selected.
void TestPanelRemote::speedTest()
{
    QFETCH(bool, workstation);
    QFETCH(int, echoAtPoll);
    QFETCH(QString, lastReplyBefore);
    QFETCH(int, timeOutAfter);
    QFETCH(QString, box);

    std::unique_ptr<station::CommandListener> station;
    if (workstation)
        station = listener(QStringLiteral("KASSA1"));
    makeTree({QStringLiteral("KASSA1")});
    select(child(0));
    panel->List->setCurrentIndex(2);
    panel->SpinEdit1->setValue(7);
    panel->LastReply = lastReplyBefore;
    panel->show();
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));

    bool hourglass = false;
    // The message box must appear while the wait cursor is still set.
    env->onMessageBox([&](const seams::MessageBoxCall &) { hourglass = screen::cursor() == Qt::WaitCursor; });
    PassCounter counter;
    counter.at = echoAtPoll + 1; // the poll with index i runs pass i + 1
    // At the chosen pass, the hook plants the echo into LastReply.
    counter.hook = [&] { panel->LastReply = QString::fromLatin1(kEcho); };
    panel->OpredSkClick();

    QCOMPARE(panel->SpinEdit1->value(), timeOutAfter);
    QCOMPARE(panel->TimeOut(), timeOutAfter);
    QCOMPARE(env->messageBoxes().size(), 1);
    QCOMPARE(env->messageBoxes().first().text, box);
    QCOMPARE(env->messageBoxes().first().caption, QStringLiteral("Определение скорости сети"));
    QCOMPARE(env->messageBoxes().first().flags, mb::OK | mb::ICONQUESTION);
    QCOMPARE(env->messageBoxes().first().owner, static_cast<QWidget *>(panel.get()));
    QVERIFY(hourglass);
    QCOMPARE(screen::cursor(), Qt::ArrowCursor);
    const bool echoed = box != QStringLiteral("Скорость не определена, нет активных подключений!");
    // After an echo, List goes back to entry 0, the root is selected and the time-out field has
    // focus. Without an echo, List and the selection are left as they were after at least 100001
    // passes.
    if (echoed) {
        QCOMPARE(panel->List->currentIndex(), 0);
        QCOMPARE(panel->Selected(), panel->Root());
        QVERIFY(panel->SpinEdit1->hasFocus());
    } else {
        QCOMPARE(panel->List->currentIndex(), 2);
        QCOMPARE(panel->Selected(), child(0));
        QVERIFY(counter.passes >= 100001);
    }
    // The listener hears the request datagram as the first one it receives.
    if (station)
        QCOMPARE(station->datagrams().value(0), QByteArrayLiteral("Lumidar-Conect"));
}

// The unguarded sends end their operation at a port text that is no number,
// in the default error box; the link keeps its caption, the cursor is back.
void TestPanelRemote::portThatIsNoNumber_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("block") << "block";
    QTest::newRow("unblock") << "unblock";
    QTest::newRow("message") << "message";
    QTest::newRow("speed test") << "speed";
}

// The port text "abc" is not a number. Each operation ends in exactly one error box, with the
// caption, cursor and time-out field as they were.
void TestPanelRemote::portThatIsNoNumber()
{
    QFETCH(QString, operation);
    makeTree({QStringLiteral("KASSA1")});
    select(child(0));
    panel->Edit1->setText(QStringLiteral("abc"));
    panel->Edit3->setText(QStringLiteral("привет"));
    panel->Link1->setText(operation == QLatin1String("unblock") ? kBlocked : kWorking);
    const QString caption = panel->Link1->text();
    panel->SpinEdit1->setValue(7);

    // The message uses Button2, the speed test triggers the OpredSk action, and block or unblock
    // come from Link1's clicked signal.
    if (operation == QLatin1String("message"))
        panel->Button2->click();
    else if (operation == QLatin1String("speed"))
        panel->OpredSk->trigger();
    else
        emit panel->Link1->clicked();

    QCOMPARE(errorbox::shown().size(), 1);
    QCOMPARE(panel->Link1->text(), caption);
    QCOMPARE(screen::cursor(), Qt::ArrowCursor);
    QCOMPARE(panel->SpinEdit1->value(), 7);
}

// With the tree cleared, nothing is selected. Every question is prepared to answer Yes, so only
// the missing selection keeps these calls from sending, asking or sleeping.
void TestPanelRemote::withoutSelectionNothingHappens()
{
    auto station = listener(QStringLiteral("KASSA1"));
    panel->TreeView1->clear();
    panel->Link1->setText(kWorking);
    panel->Edit3->setText(QStringLiteral("x"));
    env->answerMessageBoxes({mb::IDYES, mb::IDYES, mb::IDYES});
    shell::setChoiceHandler([](const shell::ChoiceCall &, int *) { return mb::IDYES; });

    panel->UpdateInfmin();
    panel->Link1Click();
    panel->Button2Click();
    panel->Link4Click();
    panel->Link5Click();
    panel->N17Click();
    panel->N18Click();

    // No datagram, message box or sleep comes from any of the calls, and the caption and cursor
    // are unchanged.
    QVERIFY(!station->waitForDatagrams(1, 100));
    QVERIFY(env->messageBoxes().isEmpty());
    QVERIFY(env->sleeps().isEmpty());
    QCOMPARE(panel->Link1->text(), kWorking);
    QCOMPARE(screen::cursor(), Qt::ArrowCursor);
}

QTEST_MAIN(TestPanelRemote)
#include "tst_panelremote.moc"
